"""Command sentences for training: generic English commands made from a
hand-written vocabulary of everyday words (verbs, objects, numbers, colours,
units, directions, places), with a share of free word sequences so that the
model learns phones rather than sentence patterns. The vocabulary covers
every one of the 39 phones of the dictionary, the rare ones (ZH, OY, CH, JH,
TH, DH) with many words each."""

import random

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


def free_sequence(rng):
    """A free sequence of vocabulary words (no sentence pattern)."""
    return " ".join(rng.choice(ALL_WORDS) for _ in range(rng.randint(2, 7)))


def sentence(rng, free_share=0.3):
    if rng.random() < free_share:
        return free_sequence(rng)
    return rng.choice(TEMPLATES)(rng)


def sentences(count, seed):
    rng = random.Random(seed)
    return [sentence(rng) for _ in range(count)]
