"""Transcripts as training text: numbers, symbols and letters spelled as the
speaker says them."""

from am_train import am_real_data, am_text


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


def test_speakable_sets_letter_names_apart():
    cases = {"A B C": "A, B, C", "letter A now": "letter A, now", "press A": "press A",
             "turn on the light": "turn on the light"}
    assert {t: am_text.speakable(t) for t in cases} == cases
