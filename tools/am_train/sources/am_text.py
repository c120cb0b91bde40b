"""Sentences for training: generic English commands made from a
hand-written vocabulary of everyday words (verbs, objects, numbers, colours,
units, directions, places), free word sequences, and general English from
Debian's text packages: sentences of the fortunes files and words of the
word lists (wamerican, wbritish), as one- and two-word utterances and short
runs; letter names spelled out and numbers. The vocabulary covers every one
of the 39 phones of the dictionary, the rare ones (ZH, OY, CH, JH, TH, DH)
with many words each.

A sentence is a list of words; a word spoken as a letter name is written
as its capital letter (see LETTER_NAMES), every other word in lower case."""

import glob
import os
import random
import re

VERBS = """turn switch open close start stop play pause move lift lower raise set
change check show find bring take put push pull hold drop pick give send call
read write watch look listen wait follow join enjoy repeat cancel remember
measure choose charge clean wash cook heat boil pour fill empty count add
mix cut fold carry throw catch jump reach touch rotate point go come run walk
turn speak record save delete load share print scan copy
bring sing hang look cook push pull shut finish""".split()

OBJECTS = """light lights lamp door window garage kitchen television radio music
song video picture photo camera phone computer screen table chair bed box
bag bottle cup glass plate spoon knife fork bowl water coffee tea milk juice
cheese bread butter sugar salt pepper orange apple banana lemon cherry
toy ball book page letter message email alarm clock timer oven fridge
heater fan curtain blind garden gate bridge village church school office
house room bathroom bedroom hallway stairs floor wall ceiling roof car truck
bike train engine motor wheel robot arm hand gripper sensor battery charger
voice noise point coin oil soil treasure vision measure leisure beige
channel volume temperature pressure energy machine vehicle target object
jacket shoes watch ring chain jewel edge badge cabbage sandwich lunch
dinner breakfast kettle drawer shelf cabinet mirror towel soap
king string spring swing wing ring song wood foot hook cushion woman
shower shirt shop fish dish brush sugar""".split()

COLOURS = """red green blue yellow orange purple pink brown black white grey
gold silver beige violet""".split()

NUMBERS = """zero one two three four five six seven eight nine ten eleven twelve
thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty thirty
forty fifty sixty seventy eighty ninety hundred thousand first second third
fourth fifth sixth seventh eighth ninth tenth half quarter""".split()

UNITS = """degrees percent meters centimeters millimeters inches feet miles
kilometers seconds minutes hours days weeks months years kilograms grams
pounds ounces liters steps times points levels""".split()

DIRECTIONS = """left right up down forward backward north south east west
inside outside above below behind ahead around through together there here
back away home""".split()

PLACES = """kitchen garage bathroom bedroom garden office hallway station
village church school table door window shelf corner entrance""".split()

ADJECTIVES = """big small large little hot cold warm cool fast slow loud quiet
bright dark high low full empty clean usual casual thick thin other next
last early late new old soft hard long
strong wrong young good full""".split()

FUNCTION = """the a this that these those my your our their all some every
each both please now then again then just also only very too""".split()

TIME = """today tonight tomorrow now later soon morning evening monday
tuesday wednesday thursday friday saturday sunday january june july
august""".split()

ALL_WORDS = sorted(set(VERBS + OBJECTS + COLOURS + NUMBERS + UNITS + DIRECTIONS + PLACES
                       + ADJECTIVES + FUNCTION + TIME))


def _pick(rng, words):
    return rng.choice(words)


def _number(rng):
    n = rng.random()
    if n < 0.5:
        return _pick(rng, NUMBERS)
    if n < 0.8:
        return _pick(rng, ["twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                            "ninety"]) + " " + _pick(rng, NUMBERS[1:10])
    return _pick(rng, NUMBERS[1:10]) + " " + _pick(rng, ["hundred", "thousand"])


def _noun_phrase(rng):
    parts = [_pick(rng, ["the", "the", "a", "this", "that", "my", "your", "our", "every"])]
    if rng.random() < 0.35:
        parts.append(_pick(rng, COLOURS))
    elif rng.random() < 0.3:
        parts.append(_pick(rng, ADJECTIVES))
    parts.append(_pick(rng, OBJECTS))
    return " ".join(parts)


TEMPLATES = [
    lambda r: f"{_pick(r, VERBS)} {_noun_phrase(r)}",
    lambda r: f"{_pick(r, ['turn', 'switch'])} {_pick(r, ['on', 'off'])} {_noun_phrase(r)}",
    lambda r: f"{_pick(r, VERBS)} {_noun_phrase(r)} in the {_pick(r, PLACES)}",
    lambda r: f"set the {_pick(r, OBJECTS)} to {_number(r)} {_pick(r, UNITS)}",
    lambda r: f"move {_pick(r, DIRECTIONS)} {_number(r)} {_pick(r, UNITS)}",
    lambda r: f"{_pick(r, ['go', 'walk', 'run', 'move', 'drive'])} to the {_pick(r, PLACES)}",
    lambda r: f"{_pick(r, VERBS)} {_noun_phrase(r)} {_pick(r, DIRECTIONS)}",
    lambda r: f"please {_pick(r, VERBS)} {_noun_phrase(r)} {_pick(r, TIME)}",
    lambda r: f"{_pick(r, ['put', 'place', 'drop', 'move'])} {_noun_phrase(r)} "
              f"{_pick(r, ['on', 'under', 'behind', 'near', 'beside'])} {_noun_phrase(r)}",
    lambda r: f"{_pick(r, ['raise', 'lower', 'change'])} the {_pick(r, ['volume', 'temperature', 'light', 'speed', 'pressure'])} "
              f"by {_number(r)} {_pick(r, UNITS)}",
    lambda r: f"{_pick(r, ['wait', 'pause', 'stop'])} for {_number(r)} {_pick(r, ['seconds', 'minutes', 'hours'])}",
    lambda r: f"{_pick(r, ['call', 'send a message to', 'remember'])} {_pick(r, TIME)} at {_pick(r, NUMBERS[1:13])}",
    lambda r: f"{_pick(r, ['choose', 'pick', 'show'])} the {_pick(r, NUMBERS[-12:-2])} {_pick(r, OBJECTS)}",
]


# Letter names: the pronunciation a voice gives a capital letter said alone.
# Z is "zee" in American voices and "zed" in British ones (am_lexicon).
LETTER_NAMES = {
    "A": "EY", "B": "B IY", "C": "S IY", "D": "D IY", "E": "IY", "F": "EH F", "G": "JH IY",
    "H": "EY CH", "I": "AY", "J": "JH EY", "K": "K EY", "L": "EH L", "M": "EH M", "N": "EH N",
    "O": "OW", "P": "P IY", "Q": "K Y UW", "R": "AA R", "S": "EH S", "T": "T IY", "U": "Y UW",
    "V": "V IY", "W": "D AH B AH L Y UW", "X": "EH K S", "Y": "W AY", "Z": "Z IY"}

FORTUNE_DIRS = ["/usr/share/games/fortunes"]
WORD_LISTS = ["/usr/share/dict/american-english", "/usr/share/dict/british-english"]


class GeneralText:
    """Sentences of the fortunes files (cut at punctuation into runs of 1 to
    12 words) and words of the word lists, keeping only those whose every
    word the dictionary holds. Empty when the packages are not installed."""

    def __init__(self, lexicon):
        self.sentences, words = [], set()
        for d in FORTUNE_DIRS:
            for path in sorted(glob.glob(os.path.join(d, "*"))):
                if "." in os.path.basename(path) or not os.path.isfile(path):
                    continue
                text = open(path, encoding="utf-8", errors="replace").read()
                for piece in re.split(r"[.,;:!?()\"\n%]+|--|\s-\s", text):
                    ws = re.findall(r"[A-Za-z']+", piece)
                    ws = [w.lower().strip("'") for w in ws]
                    if 1 <= len(ws) <= 12 and all(w and w in lexicon for w in ws):
                        self.sentences.append(" ".join(ws))
        for path in WORD_LISTS:
            if os.path.exists(path):
                for line in open(path, encoding="utf-8", errors="replace"):
                    w = line.strip()
                    if re.fullmatch(r"[a-z]+", w) and w in lexicon:
                        words.add(w)
        self.sentences = sorted(set(self.sentences))
        self.words = sorted(words)


def speakable(text):
    """The text a voice is given: letter names apart by commas, so that a
    voice says "A" as the letter, not the article."""
    words = text.split()
    out = []
    for i, w in enumerate(words):
        letter = len(w) == 1 and w.isupper()
        out.append(w + ("," if letter and i + 1 < len(words) else ""))
    return " ".join(out)


def spelled(rng):
    """One to five letter names, sometimes with a word around them."""
    letters = [rng.choice(sorted(LETTER_NAMES)) for _ in range(rng.choice([1, 1, 2, 3, 4, 5]))]
    r = rng.random()
    if r < 0.15:
        return "letter " + " ".join(letters)
    if r < 0.25:
        return " ".join(letters) + " " + _pick(rng, NUMBERS[:10])
    return " ".join(letters)


def digits(rng):
    return " ".join(_pick(rng, ["zero", "oh", "one", "two", "three", "four", "five", "six",
                                "seven", "eight", "nine"]) for _ in range(rng.randint(1, 6)))


def free_sequence(rng):
    """A free sequence of vocabulary words (no sentence pattern)."""
    return " ".join(rng.choice(ALL_WORDS) for _ in range(rng.randint(2, 7)))


def command(rng):
    """An everyday command: one of the sentence patterns."""
    return rng.choice(TEMPLATES)(rng)


def sentence(rng, general=None):
    """One training sentence: commands 30%, free vocabulary sequences 12%,
    letter names 10%, numbers 8%, and with the general text fortunes
    sentences 20%, one or two words of the word lists 14%, short runs of
    them 6% (their shares go to the commands without it)."""
    r = rng.random()
    if r < 0.12:
        return free_sequence(rng)
    if r < 0.22:
        return spelled(rng)
    if r < 0.30:
        return digits(rng) if rng.random() < 0.5 else _number(rng)
    if general and general.sentences and r < 0.50:
        return rng.choice(general.sentences)
    if general and general.words and r < 0.64:
        return " ".join(rng.choice(general.words) for _ in range(rng.choice([1, 1, 2])))
    if general and general.words and r < 0.70:
        return " ".join(rng.choice(general.words + ALL_WORDS) for _ in range(rng.randint(3, 6)))
    if r < 0.36:
        return _pick(rng, ALL_WORDS)
    return command(rng)


def sentences(count, seed, lexicon=None):
    rng = random.Random(seed)
    general = GeneralText(lexicon) if lexicon is not None else None
    return [sentence(rng, general) for _ in range(count)]
