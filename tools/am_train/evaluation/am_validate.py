"""Grammar sentence accuracy of the bundled model on held-out voices: random
sentences of a command grammar spoken by the held-out voices (espeak-ng
en-gb-x-rp with its variants, flite rms), clean and under one change at a
time (white noise at 10 dB SNR, band limit 300-3400 Hz, tempo 0.9 and 1.1,
a tight cut, reverberation, loud and clipped, babble of 3-6 of the other
sentences at 10 dB SNR, a radio channel), recognised through the engine
(oxa_demo) with the network that en_resources makes of the grammar. Prints
one row per condition.

Then short commands through the grammar compiler (the path of
scripts/recognize.sh): letter names, one-word commands and "a"/"an" before
one of 57 animal names, padded with 0.3 s of silence, cut tight at the
first and last sound, cut tight under one of noise, telephone band,
reverberation or clipping, and padded under babble of the grammar's other
sentences at 10 dB SNR or through a radio channel; one row per grammar and
condition. As
scripts/recognize.sh does, oxa_demo pads loud edges with silence
(--pad-edges) unless --no-pad-edges is given. Short words
and tight cuts are where a recording leaves the grammar path few frames."""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import wave

import numpy as np

from ..common import am_engine
from ..sources import am_synth

CONDITIONS = ["clean", "noise 10 dB", "band 300-3400 Hz", "tempo 0.9", "tempo 1.1", "tight cut",
              "reverberation", "loud, clipped", "babble 10 dB", "radio channel"]
SHORT_CONDITIONS = ["padded 0.3 s", "tight cut", "tight cut, degraded", "babble 10 dB",
                    "radio channel"]
# These draw from a generator of their own, so that the other conditions'
# audio does not depend on them.
OWN_RANDOM = {"babble 10 dB", "radio channel"}
LETTERS = "abcdefghijklmnopqrstuvwxy"  # Z: "zed" in the British voice, "zee" in the dictionary
COMMANDS = """yes no stop go left right up down help cancel on off open close start back next
play pause one two three four five six seven eight nine ten zero""".split()
ANIMALS = """frog tiger elephant hen cat dog horse cow pig sheep goat duck goose mouse rat rabbit
fox wolf bear lion zebra giraffe monkey donkey camel deer owl eagle snake lizard turtle whale
shark dolphin seal otter badger beaver squirrel hedgehog mole bat spider bee ant butterfly moth
crab lobster octopus penguin parrot swan pigeon crow robin sparrow""".split()


def grammar_sentences(path, count, rng):
    arcs = {}
    for line in open(path):
        f = line.split()
        if len(f) == 3 and f[0].isdigit():
            arcs.setdefault(int(f[0]), []).append((int(f[1]), f[2].lower()))
    out = []
    for _ in range(count):
        node, words = 0, []
        while node in arcs:
            node, w = rng.choice(arcs[node])
            words.append(w)
        out.append(" ".join(words))
    return out


def held_out_speech(texts, rng):
    """[(voice, (samples, rate))] of `texts` said in turn by the held-out
    voices: espeak-ng en-gb-x-rp with one of its first 14 variants, flite
    rms (held_out_utterance)."""
    return [(("espeak", "flite")[i % 2], held_out_utterance(i, t, rng))
            for i, t in enumerate(texts)]


def short_grammars():
    """[(title, grammar text, [(sentence, as said)])] of the short commands."""
    animals = [("an " if w[0] in "aeiou" else "a ") + w for w in ANIMALS]
    return [
        ("letter names", am_engine.engine_grammar(LETTERS),
         [(c, c.upper()) for c in LETTERS]),
        ("one-word commands", am_engine.engine_grammar(COMMANDS), [(w, w) for w in COMMANDS]),
        # Lines, not a slot: a slot grammar's result holds the slot's word
        # alone, and this row reads both words.
        ("a/an and 57 animals", "#FSA 1.0;\n0\t1\ta\n0\t1\tan\n%s;\n" % "".join(
            "1\t2\t%s\n" % w for w in ANIMALS), [(s, s) for s in animals]),
    ]


def held_out_utterance(i, text, rng):
    """(samples, rate) of `text` said by a held-out voice: espeak-ng's for
    an even `i` (a variant drawn with `rng`), flite's for an odd one."""
    with tempfile.TemporaryDirectory() as tmp:
        if i % 2 == 0:
            variant = rng.choice(am_synth.ESPEAK_VARIANTS[:14])
            return am_synth.espeak(text, am_synth.ESPEAK_HELD_OUT[0], variant, rng, tmp)
        return am_synth.flite(text, am_synth.FLITE_HELD_OUT[0], rng, tmp)


def condition(x, rate, name, rng, pad=3200, talkers=()):
    """One utterance under a condition; `talkers` (am_synth.babble_pool) are
    the other speech that babble mixes."""
    speed = {"tempo 0.9": 0.9, "tempo 1.1": 1.1}.get(name, 1.0)
    x = am_synth.resample(x, rate * speed, am_synth.RATE)
    if name.startswith("band"):
        x = am_synth.band_pass(x, 300, 3400)
    if name.startswith("reverberation"):
        x = am_synth.reverb(x, rng)
    x = x - np.mean(x)
    if name.startswith("tight cut"):
        x = am_synth.tight(x)
    else:
        x = np.concatenate([np.zeros(pad), x, np.zeros(pad)])
    if name == "radio channel":
        x = am_synth.radio(x, rng)
    level = -6 if name.startswith("loud") else -20
    x *= 32768.0 * 10 ** (level / 20) / np.sqrt(np.mean(x ** 2) + 1e-9)
    gen = np.random.default_rng(rng.randint(0, 2**31))
    if name.startswith("noise"):
        x = am_synth.add_noise(x, gen.standard_normal(len(x)), float(name.split()[1]))
    else:
        if name.startswith("babble"):
            x = am_synth.add_noise(x, am_synth.babble(len(x), talkers, rng),
                                   float(name.split()[1]))
        x += gen.standard_normal(len(x)) * 2.0
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def short_condition(x, rate, name, rng, talkers):
    """The conditions of the short commands; the degraded tight cut takes
    one of noise at 15 dB SNR, telephone band, reverberation or clipping;
    babble and the radio channel are padded as "padded 0.3 s"."""
    if name == "padded 0.3 s":
        return condition(x, rate, "clean", rng, pad=4800)
    if name in OWN_RANDOM:
        return condition(x, rate, name, rng, pad=4800, talkers=talkers)
    if name == "tight cut":
        return condition(x, rate, "tight cut", rng)
    x = am_synth.resample(x, rate, am_synth.RATE)
    change = rng.choice(["noise 15 dB", "band 300-3400 Hz", "reverberation", "loud, clipped"])
    y = condition(am_synth.tight(x - np.mean(x)), am_synth.RATE, change, rng, pad=0)
    return am_synth.tight(y) if change == "reverberation" else y


def print_row(labels, right):
    """A table row: the labels, each held-out voice's right/total and the
    share right of both."""
    e, f = right["espeak"], right["flite"]
    print("| %s | %d/%d | %d/%d | %.0f%% |" % (" | ".join(labels), e[0], e[1], f[0], f[1],
                                               100.0 * (e[0] + f[0]) / (e[1] + f[1])),
          flush=True)


def save_wav(path, pcm):
    """int16 samples as the wav file `path` (16 kHz mono), written whole or
    not at all."""
    with wave.open(path + ".tmp", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(am_synth.RATE)
        w.writeframes(np.asarray(pcm, dtype=np.int16).tobytes())
    os.replace(path + ".tmp", path)
    return path


def write_wav(work, pcm):
    """int16 samples as work/a.wav (16 kHz mono); returns its path."""
    return save_wav(os.path.join(work, "a.wav"), pcm)


def recognise(demo, work, model, network, pcm):
    return am_engine.network_engine(demo, work, model, network, write_wav(work, pcm))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--oxa-demo", required=True)
    ap.add_argument("--en-resources", required=True)
    ap.add_argument("--dict", default=am_synth.am_lexicon.DICT_PATHS[0])
    ap.add_argument("--units", help="the model's context-dependent units (its .units file): "
                    "the sentences go through the grammar compiler, which puts every phone in "
                    "context, instead of the network, which has context-independent phones")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=4747)
    ap.add_argument("--short-count", type=int, default=30,
                    help="sentences of each short command grammar")
    ap.add_argument("--list", action="store_true", help="the wrong results, on standard error")
    ap.add_argument("--cmn-type", type=int,
                    help="the engine's wfea_param_cmn_type instead of en_resources' own")
    ap.add_argument("--no-pad-edges", action="store_true",
                    help="short commands without scripts/recognize.sh's silence at loud edges")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    with tempfile.TemporaryDirectory() as work:
        network = os.path.join(work, "network.bin")
        lexicon = os.path.join(work, "lexicon.bin")
        if a.units:
            am_engine.lexicon(a.en_resources, a.dict, lexicon, a.units)
        else:
            subprocess.run([a.en_resources, "--dict", a.dict, "--graph", a.grammar, "--network",
                            network], check=True)
        with open(os.path.join(work, "oxa.cfg"), "w") as f:
            f.write(am_engine.engine_config(a.en_resources, a.cmn_type, bool(a.units), a.units))
        texts = grammar_sentences(a.grammar, a.count, rng)
        audio = held_out_speech(texts, rng)
        own = random.Random(a.seed + 1)
        pool = am_synth.babble_pool([clip for _, clip in audio])
        print("| condition | espeak-ng en-gb-x-rp | flite rms | all |")
        print("| --- | --- | --- | --- |")
        for name in CONDITIONS:
            right = {"espeak": [0, 0], "flite": [0, 0]}
            for i, (t, (voice, (x, rate))) in enumerate(zip(texts, audio)):
                pcm = condition(x, rate, name, own if name in OWN_RANDOM else rng,
                                talkers=am_synth.others(pool, texts, i))
                if a.units:
                    got = am_engine.engine(a.oxa_demo, work, a.model, lexicon, a.grammar,
                                           write_wav(work, pcm), pad_edges=False)
                else:
                    got = recognise(a.oxa_demo, work, a.model, network, pcm)
                right[voice][0] += got == t
                right[voice][1] += 1
                if a.list and got != t:
                    print("%s: %s %r -> %r" % (name, voice, t, got), file=sys.stderr)
            print_row([name], right)
        print()
        short_commands(a, work, rng, own)


def short_commands(a, work, rng, own):
    """The short commands' table: each grammar's sentences spoken by the
    held-out voices in turn, recognised through the grammar compiler; `own`
    the generator of OWN_RANDOM's conditions."""
    lexicon = os.path.join(work, "lexicon.bin")
    am_engine.lexicon(a.en_resources, a.dict, lexicon, a.units)
    with open(os.path.join(work, "oxa.cfg"), "w") as f:
        f.write(am_engine.engine_config(a.en_resources, a.cmn_type, units=a.units))
    print("| short commands (grammar compiler) | condition | espeak-ng en-gb-x-rp | flite rms "
          "| all |")
    print("| --- | --- | --- | --- | --- |")
    for title, grammar, sentences in short_grammars():
        path = os.path.join(work, "short.fsa")
        with open(path, "w") as f:
            f.write(grammar)
        chosen = [rng.choice(sentences) for _ in range(a.short_count)]
        audio = held_out_speech([am_synth.am_text.speakable(said) for _, said in chosen], rng)
        pool = am_synth.babble_pool([clip for _, clip in audio])
        for name in SHORT_CONDITIONS:
            right = {"espeak": [0, 0], "flite": [0, 0]}
            for i, ((want, _), (voice, (x, rate))) in enumerate(zip(chosen, audio)):
                pcm = short_condition(x, rate, name, own if name in OWN_RANDOM else rng,
                                      am_synth.others(pool, chosen, i))
                wav = write_wav(work, pcm)
                got = am_engine.engine(a.oxa_demo, work, a.model, lexicon, path, wav,
                                       not a.no_pad_edges)
                right[voice][0] += got == want
                right[voice][1] += 1
                if a.list and got != want:
                    print("%s, %s: %s %r -> %r" % (title, name, voice, want, got),
                          file=sys.stderr)
            print_row([title, name], right)


if __name__ == "__main__":
    main()
