"""Other languages' phones as the English phone set, or as the shared set
of their own units."""

import shutil
import subprocess

import pytest

from am_train.common import am_lexicon
from am_train.sources import am_ipa, am_real_data

# A few sentences per language, with digits and a word espeak-ng reads in
# English; every phone espeak-ng spells them with must be in the table.
SENTENCES = {
    "es": ["Mañana llamaré a la oficina a las 9 y media.",
           "El perro de Guillermo ladra; ¿hay jugo de naranja?",
           "Buenos días, señora: su pedido número 245 ya está listo."],
    "fr": ["Un bon vin blanc, s'il vous plaît, et deux cafés.",
           "Le garçon a mangé 17 œufs en juin, à Montréal.",
           "Entrez votre password Asterisk, puis appuyez sur 1."],
    "it": ["Gli gnocchi della nonna sono buonissimi, diceva Giuseppe.",
           "Prego digitare il numero 38 seguito dal tasto cancelletto.",
           "Lo zio ha fatto una pizza con la zucchina e il prosciutto."],
    "ru": ["Съешь же ещё этих мягких французских булок, да выпей чаю.",
           "Позвоните мне завтра в 10 часов, пожалуйста.",
           "Щука и ёжик живут в большом лесу у реки."],
}


def test_table_holds_model_phones():
    for tab in [am_ipa.IPA] + list(am_ipa.LANGUAGE_IPA.values()):
        for ipa, phones in tab.items():
            assert phones and all(p in am_lexicon.PHONE_INDEX for p in phones.split()), ipa


def test_to_phones():
    cases = [
        # language, espeak-ng IPA, English phones, phones outside the table
        ("es", "m_a_ɲ_ˈa_n_a", "M AA N Y AA N AA", []),
        ("es", "ˈaɪ x_ˈu_ɣ_o", "AY HH UW G OW", []),
        ("it", "k_a_n_tʃ_e_l_l_ˈe_tː_o", "K AA N CH EY L EY T OW", []),  # geminates
        ("it", "b_o_l_ˈo_ɲ_ɲ_a", "B OW L OW N Y AA", []),
        ("it", "p__r_ˈɛ_ɡ_o d̪_i_", "P R EH G OW D IY", []),  # empty parts, dental mark
        ("fr", "m_ˈy ʒ_y_ˈɛ̃", "M UW ZH UW EH N", []),
        ("ru", "m_ˈy tʲ_ˈe_ɭʲ_ɪ", "M IH T EH L IH", []),  # ы, е, palatalised
        ("fr", "b_l_ˈɑ̃ n_ˈɔ̃", "B L AA N OW N", []),  # N N across the words: one
        ("fr", "v_o_t_ʁ (en)_p_ˈa_s_w_ɜː_d_(fr)", "V OW T R P AA S W ER D", []),
        ("ru", "q_ˈa ɐ q", "AA AH", ["q", "q"]),
        ("ru", "", "", []),
    ]
    for lang, ipa, want, unmapped in cases:
        assert am_ipa.to_phones(ipa, lang) == (want.split(), unmapped), (lang, ipa)


def test_shared_units():
    units = set(am_ipa.SHARED_UNITS)
    assert len(units) == len(am_ipa.SHARED_UNITS) and not units & set(am_lexicon.PHONES)
    for lang in list(am_ipa.LANGUAGE_SHARED) + ["es"]:
        tab = am_ipa.table(lang, shared=True)
        assert set(tab) == set(am_ipa.table(lang)), lang  # the same phones are read
        assert all(v and set(v.split()) <= units for v in tab.values()), lang
    cases = [
        ("fr", "m_ˈy ʒ_y_ˈɛ̃", "m y ʒ y ɛ̃"),
        ("fr", "l_ə- m_a-", "l ə m a"),  # reduced vowels merged
        ("ru", "m_ˈy tʲ_ˈe_ɭʲ_ɪ", "m ɨ t e ɭ ɪ"),  # ы is not the French y
        ("it", "k_a_n_tʃ_e_l_l_ˈe", "k a n tʃ e l e"),
        ("es", "ˈaɪ x_ˈu", "aɪ x u"),
    ]
    for lang, ipa, want in cases:
        assert am_ipa.to_phones(ipa, lang, shared=True) == (want.split(), []), (lang, ipa)


def has_voice(voice):
    return shutil.which("espeak-ng") and subprocess.run(
        ["espeak-ng", "-q", "-v", voice, "--ipa"], input="a", capture_output=True,
        text=True).returncode == 0


@pytest.mark.parametrize("lang", sorted(SENTENCES))
def test_table_covers_espeak_phones(lang):
    voice = am_real_data.LANGUAGES[lang][1]
    if not has_voice(voice):
        pytest.skip("espeak-ng or its voice %s is not installed" % voice)
    texts = SENTENCES[lang]
    ipa = am_ipa.espeak_ipa(texts, voice)
    # one call for all, as many parts as texts: the same as one call each
    assert ipa == [am_ipa.espeak_ipa([t], voice)[0] for t in texts]
    assert am_ipa.espeak_ipa(texts, voice, batch=2) == ipa
    for text, spelled in zip(texts, ipa):
        for shared in [False, True]:
            phones, unmapped = am_ipa.to_phones(spelled, lang, shared)
            assert phones and not unmapped, (text, spelled, unmapped)
