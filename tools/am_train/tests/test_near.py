"""Near-alike words and the grammars that offer them."""

import random

import pytest

from am_train.common import am_engine
from am_train.evaluation import am_near, am_reject

P = str.split
LEXICON = {
    "triple": [P("T R IH P AH L")],
    "tribble": [P("T R IH B AH L")],
    "ripple": [P("R IH P AH L")],
    "tripled": [P("T R IH P AH L D")],
    "treble": [P("T R EH B AH L")],
    "double": [P("D AH B AH L")],
    # Homophones: the same first pronunciation, and a second one the same.
    "tripple": [P("T R IH P AH L")],
    "trypel": [P("T R AY P AH L"), P("T R IH P AH L")],
    # Two phones shorter: out of the range however near.
    "trip": [P("T R IH P")],
    # Near, but not in the vocabulary below.
    "triples": [P("T R IH P AH L Z")],
    "iced": [P("AY S T")],
    "eyes": [P("AY Z")],
    "nice": [P("N AY S")],
    "ice": [P("AY S")],
}
VOCABULARY = set(LEXICON) - {"triples"}


@pytest.mark.parametrize("word, n, want", [
    # Distance 1 before 2 before 4; at distance 1 the same phone count
    # first, then alphabetical order.
    ("triple", 4, ["tribble", "ripple", "tripled", "treble"]),
    ("triple", 9, ["tribble", "ripple", "tripled", "treble", "double"]),
    ("triple", 1, ["tribble"]),
    ("triple", 0, []),
    ("iced", 3, ["ice", "nice", "eyes"]),
    ("ice", 4, ["eyes", "iced", "nice"]),
    # A word the lexicon does not spell.
    ("zzz", 4, []),
])
def test_near_alike(word, n, want):
    assert am_near.near_alike(word, LEXICON, VOCABULARY, n) == want
    # The vocabulary's order does not matter.
    assert am_near.near_alike(word, LEXICON, sorted(VOCABULARY, reverse=True), n) == want


def test_near_alike_is_the_brute_force_choice():
    # Oracle: every word of the vocabulary scored one by one with the plain
    # edit distance, over a random lexicon with many ties.
    rng = random.Random(5)
    phones = P("AA B K S T IY")
    lexicon = {}
    for i in range(300):
        lexicon["w%03d" % i] = [[rng.choice(phones) for _ in range(rng.randint(1, 5))]
                                for _ in range(rng.choice([1, 1, 2]))]
    vocabulary = set(rng.sample(sorted(lexicon), 250))
    index = am_near.NearIndex(lexicon, vocabulary)
    for word in sorted(lexicon)[:40]:
        pron = lexicon[word][0]
        same = {tuple(p) for p in lexicon[word]}
        want = sorted((am_near.phone_distance(pron, lexicon[w][0]),
                       abs(len(lexicon[w][0]) - len(pron)), w) for w in vocabulary
                      if w != word and abs(len(lexicon[w][0]) - len(pron)) <= 1 and
                      not same & {tuple(p) for p in lexicon[w]})
        assert index.near(word, 5) == [w for _, _, w in want[:5]], word


@pytest.mark.parametrize("a, b, d", [
    ("", "", 0), ("A", "", 1), ("K IH T AH N", "S IH T IH NG", 3), ("A B", "B A", 2),
    ("T R IH P AH L", "D AH B AH L", 4),
])
def test_phone_distance(a, b, d):
    assert am_near.phone_distance(P(a), P(b)) == am_near.phone_distance(P(b), P(a)) == d


def test_word_list(tmp_path):
    path = tmp_path / "words"
    path.write_text("apple\nApple\nboston\nBoston\ndon't\nzebra's\nnaïve\nx\n\n")
    assert am_near.word_list(str(path)) == {"apple", "boston", "x"}


def test_choice_grammars(tmp_path):
    places = [["a", "the"], ["triple", "double", "tripled"], ["shot"]]
    text = am_near.choice_grammar(places)
    assert text == ("#FSA 1.0;\n0\t2\ta\n0\t2\tthe\n2\t3\ttriple\n2\t3\tdouble\n2\t3\ttripled\n"
                    "3\t1\tshot\n;\n")
    path = tmp_path / "g.fsa"
    path.write_text(text)
    # Its sentences are every choice of one word per place.
    assert am_reject.grammar_language(am_reject.grammar_arcs(str(path))) == {
        "%s %s shot" % (x, y) for x in places[0] for y in places[1]}
    assert am_near.choice_jsgf(places) == (
        "#JSGF V1.0;\ngrammar g;\npublic <s> = ( a | the ) ( triple | double | tripled ) "
        "( shot );\n")
    # Without alternatives it is the one sentence's grammar of the other sets.
    for sentence in ("stop", "turn on the light"):
        assert am_near.choice_grammar([[w] for w in sentence.split()]) == \
            am_engine.engine_grammar([sentence])
    g, j = am_near.write_choice_grammars(str(tmp_path), "near-1", places)
    assert open(g).read() == text and open(j).read() == am_near.choice_jsgf(places)


def test_choices():
    index = am_near.NearIndex(LEXICON, VOCABULARY)
    assert am_near.choices("triple iced", index, 2) == [["triple", "tribble", "ripple"],
                                                        ["iced", "ice", "nice"]]
