"""The phone set and the dictionary's pronunciations as output units."""

import os
import re

from am_train.common import am_lexicon
from am_train.sources import am_text

EN_RESOURCES = os.path.join(os.path.dirname(__file__), "..", "..", "en_resources")


def test_phones_are_the_english_resources_phones():
    """Output unit i is phone i in the model and in the engine's resources
    (en_resources' kPhones), the blank the unit after the last phone."""
    source = open(os.path.join(EN_RESOURCES, "en_resources.cc"), encoding="utf-8").read()
    table = re.search(r"kPhones\[kPhoneCount\]\s*=\s*\{(.*?)\};", source, re.S).group(1)
    assert re.findall(r'"([^"]*)"', table) == [p.lower() for p in am_lexicon.PHONES]
    header = open(os.path.join(EN_RESOURCES, "en_resources.h"), encoding="utf-8").read()
    count = int(re.search(r"constexpr int kPhoneCount = (\d+);", header).group(1))
    assert am_lexicon.BLANK == count == len(am_lexicon.PHONES)
    assert am_lexicon.OUTPUTS == count + 1


def test_letter_names_are_spelled_with_the_phone_set():
    assert sorted(am_text.LETTER_NAMES) == [chr(c) for c in range(ord("A"), ord("Z") + 1)]
    for name in am_text.LETTER_NAMES.values():
        assert all(p in am_lexicon.PHONE_INDEX for p in name.split()), name


def test_load_keeps_every_pronunciation_without_stress(tmp_path):
    path = tmp_path / "words.dict"
    path.write_text("hello HH AH0 L OW1\n"
                    "hello(2) HH EH2 L OW1\n"
                    "\n"
                    "Read R IY1 D\n"
                    "read(2) R EH1 D\n"
                    "a AH0\n"
                    "a(2) EY1\n"
                    "loch L AA1 X\n"  # a phone outside the set: left out
                    "lone\n", encoding="utf-8")
    assert am_lexicon.load(str(path)) == {
        "hello": [["HH", "AH", "L", "OW"], ["HH", "EH", "L", "OW"]],
        "read": [["R", "IY", "D"], ["R", "EH", "D"]],
        "a": [["AH"], ["EY"]],
    }


def test_sentence_phones():
    lexicon = {"hello": [["HH", "AH", "L", "OW"], ["HH", "EH", "L", "OW"]], "a": [["AH"], ["EY"]]}
    names = am_text.LETTER_NAMES
    cases = [
        # text, letter names, british voice, phones (None: a word outside the dictionary)
        ("hello a", None, False, "HH AH L OW AH"),
        ("Hello", None, False, "HH AH L OW"),
        ("A", None, False, "AH"),  # no letter names: the word "a"
        ("A B hello", names, False, "EY B IY HH AH L OW"),
        ("Z", names, False, "Z IY"),
        ("Z", names, True, "Z EH D"),
        ("hello world", None, False, None),
        ("", None, False, ""),
    ]
    for text, letters, british, want in cases:
        got = am_lexicon.sentence_phones(text, lexicon, letters, british)
        expect = None if want is None else [am_lexicon.PHONE_INDEX[p] for p in want.split()]
        assert got == expect, text
