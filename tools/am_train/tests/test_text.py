"""Transcripts as training text: numbers, symbols and letters spelled as the
speaker says them."""

import gzip

from am_train.common import am_lexicon
from am_train.evaluation import am_real_speech
from am_train.sources import am_real_data, am_text


def test_number_words():
    cases = {0: "zero", 7: "seven", 13: "thirteen", 20: "twenty", 42: "forty two",
             100: "one hundred", 105: "one hundred five", 999: "nine hundred ninety nine",
             1000: "one thousand", 2024: "two thousand twenty four",
             9999: "nine thousand nine hundred ninety nine"}
    assert {n: am_real_data.number_words(n) for n in cases} == cases


def test_normalise():
    lexicon = {"press", "for", "sales", "dial", "pound", "five", "or", "star", "the", "office",
               "twenty", "one", "i", "am", "it's", "here", "room", "forty", "two", "at",
               "percent", "plus", "and"}
    cases = [
        # prompt name, transcript, training text (None: left out)
        ("letters/a", "a", "A"),
        ("letters/b", " b ", "B"),
        ("digits/1", "1", "one"),
        ("vm-press", "Press 1 for [pause] sales.", "press one for sales"),
        ("x", "Dial #5 or *", "dial pound five or star"),
        ("x", "5% & 2+1 @", "five percent and two plus one at"),
        ("x", "the U.S.A. office", "the U S A office"),
        ("x", "twenty-one", "twenty one"),
        ("x", "I am 'here'", "i am here"),
        ("x", "It's room 42B", "it's room forty two B"),
        ("x", "press the unknown word", None),
        ("x", "[silence]", None),
    ]
    for name, text, want in cases:
        assert am_real_data.normalise(name, text, lexicon) == want, text


def test_clean_text():
    cases = [
        # transcript of another language, text espeak-ng reads (None: left out)
        ("Gracias", "Gracias"),
        ("[ tono de error ]", None),
        ("(beep)", None),
        ("<beep ascending>", None),
        ("...", None),
        ("", None),
        ("Voce disattivata. (You are now muted.)", "Voce disattivata."),
        ("La conferenza  inizierà (enfatico) ora", "La conferenza inizierà ora"),
        ("...per uscire dal menu.", "...per uscire dal menu."),
        ("Entrada incorrecta. Buzon?", "Entrada incorrecta. Buzon?"),
        ("En que carpeta desea guardar el mensaje ?", "En que carpeta desea guardar el mensaje ?"),
        ("La chiamata non pu? essere completata", None),  # a lost letter
        ("La conferenza ? piena.", None),
    ]
    for text, want in cases:
        assert am_real_data.clean_text(text) == want, text


def test_transcripts_match_recordings(tmp_path, monkeypatch):
    sounds = tmp_path / "sounds"
    for name in ["Hello", "digits/1", "digits/10", "silence/1", "Unlisted"]:
        (sounds / "it_IT_m_Carlo" / (name + ".g722")).parent.mkdir(parents=True, exist_ok=True)
        (sounds / "it_IT_m_Carlo" / (name + ".g722")).write_bytes(b"")
    with gzip.open(tmp_path / "core-sounds-it.txt.gz", "wt", encoding="utf-8") as f:
        f.write("\ufeff; Core Asterisk Sounds: in Italian\n\n"
                "hello: Ciao: a tutti\n"  # another case than the file's name
                "digits/1: uno\n"
                "digits/10: dieci\n"
                "digits/10: uno\n"  # listed twice: which is right?
                "silence/1: un secondo di silenzio\n"
                "missing: Manca\n")
    monkeypatch.setattr(am_real_data, "SOUNDS", str(sounds))
    monkeypatch.setattr(am_real_data, "TRANSCRIPTS", str(tmp_path / "core-sounds-{0}.txt.gz"))
    listed, dropped = am_real_data.transcripts("it")
    folder = str(sounds / "it_IT_m_Carlo")
    assert listed == [("hello", folder + "/Hello.g722", "Ciao: a tutti"),
                      ("digits/1", folder + "/digits/1.g722", "uno")]
    assert dropped == {"listed with two transcripts": 2, "no recording": 1}


def test_speakable_sets_letter_names_apart():
    cases = {"A B C": "A, B, C", "letter A now": "letter A, now", "press A": "press A",
             "turn on the light": "turn on the light"}
    assert {t: am_text.speakable(t) for t in cases} == cases


def test_kajongg_clips_and_their_texts(tmp_path):
    cases = {"b1": "bamboo one", "c9": "character nine", "s5": "circle five", "we": "east",
             "dr": "red dragon", "mahjongg": "mah jong", "nochoice": "no choice",
             "violatesoriginalcall": "violates original call", "db": None, "b0": None,
             "s10": None, "x1": None, "md5sum": None}
    assert {s: am_real_data.kajongg_text(s) for s in cases} == cases
    files = {"female1": ["b1.ogg", "b6.ogg", "db.ogg", "md5sum", "COPYRIGHT"],
             "male2": ["kong.ogg", "chow.ogg", "dg.ogg"]}
    for speaker, names in files.items():
        (tmp_path / speaker).mkdir()
        for n in names:
            (tmp_path / speaker / n).write_bytes(b"")
    lexicon = {"bamboo", "one", "chow", "green"}  # no "dragon"
    kept, dropped = am_real_data.kajongg_prompts(lexicon, str(tmp_path))
    assert kept == [(str(tmp_path / "female1" / "b1.ogg"), "bamboo one"),
                    (str(tmp_path / "male2" / "chow.ogg"), "chow")]
    # b6 of female1 and kong of male2 are unconfirmed; female2 and male1 have no folder.
    assert dropped == {"not confirmed": 2, "words not known": 1, "not in the dictionary": 1}


def test_validation_recordings_and_their_phones(tmp_path, monkeypatch):
    files = {"klettres/en/alpha/A.ogg": None, "klettres/en/alpha/Z.ogg": None,
             "klettres/en_GB/alpha/z.ogg": None, "klettres/en/syllab/dog.ogg": None,
             "klettres/en/syllab/ch.ogg": None,  # a sound
             "klettres/en_GB/syllab/qwx.ogg": None,  # not in the dictionary
             "tux/animals/wombat_desc.ogg": None, "tux/animals/wombat.txt": "A wombat.\nMore.\n",
             "tux/animals/wombat.ogg": None,  # the stamp's sound effect, not speech
             "tux/animals/otter_desc.ogg": None,  # no text
             "tux/misc/yeti_desc.ogg": None, "tux/misc/yeti.txt": "A yeti",
             "ktub/tree_palmtree.ogg": None, "ktub/hat_unicorn.ogg": None}
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text or "")
    monkeypatch.setattr(am_real_speech, "KLETTRES", str(tmp_path / "klettres"))
    monkeypatch.setattr(am_real_speech, "TUXPAINT", str(tmp_path / "tux"))
    monkeypatch.setattr(am_real_speech, "KTUBERLING", str(tmp_path / "ktub"))
    lexicon = {"a": [["AH"], ["EY"]], "z": [["Z", "IY"]], "dog": [["D", "AO", "G"]],
               "wombat": [["W", "AA", "M", "B", "AE", "T"]], "palm": [["P", "AA", "M"]],
               "tree": [["T", "R", "IY"]]}
    items, dropped = am_real_data.recording_prompts(lexicon)
    got = [(path[len(str(tmp_path)) + 1:], text, " ".join(am_lexicon.PHONES[u] for u in units),
            voice) for path, text, units, voice in items]
    assert got == [
        # Letters are letter names, Z "zed" in the British set; a word is the dictionary's.
        ("klettres/en/alpha/A.ogg", "A", "EY", "real:klettres"),
        ("klettres/en/alpha/Z.ogg", "Z", "Z IY", "real:klettres"),
        ("klettres/en/syllab/dog.ogg", "dog", "D AO G", "real:klettres"),
        ("klettres/en_GB/alpha/z.ogg", "Z", "Z EH D", "real:klettres"),
        ("tux/animals/wombat_desc.ogg", "a wombat", "AH W AA M B AE T", "real:tuxpaint"),
        ("ktub/tree_palmtree.ogg", "palm tree", "P AA M T R IY", "real:ktuberling")]
    assert dropped == {("klettres", "a sound, not a word"): 1,
                       ("klettres", "not in the dictionary"): 1, ("tuxpaint", "no text"): 1,
                       ("tuxpaint", "not in the dictionary"): 1,
                       ("ktuberling", "not in the dictionary"): 1}
    # The validation tool measures the very same files and sentences.
    measured = [(p, w) for _, _, w, p in am_real_speech.recordings(lexicon) +
                am_real_speech.other_recordings(lexicon)]
    assert [(p, t.lower()) for p, t, _, _ in items] == measured
