"""The bundled English resources of the acoustic model, made with the
project's network writer (tools/wfst_writer) from the pronunciation
dictionary: one "WFST" container with the word table (every dictionary word
with all its pronunciations, after the words "-", "<s>" and "</s>"), the
triphone table and the triphone-to-state map.

The model is context independent: the triphone table holds the silence
phone "sil", the CTC blank "blank" and one entry sil-P+sil per phone, which
the grammar compiler takes for a phone in any context; the state map sends
each of them to its centre phone's output unit, and "sil" and "blank" to
the blank output (the last unit), which the decoder's per-node silence arcs
read. One HMM state per triphone (the decoder's default)."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import am_lexicon  # noqa: E402


def tables(lexicon):
    phones = [p.lower() for p in am_lexicon.PHONES]
    triphones = ["-", "sil", "blank"] + ["sil-%s+sil" % p for p in phones]
    # One state per triphone id (from 1): sil and blank read the blank unit.
    state_map = [am_lexicon.BLANK, am_lexicon.BLANK] + list(range(len(phones)))
    words = ["-", "<s>", "</s>"]
    for w in sorted(lexicon):
        if len(w.encode()) > 100 or w in ("-", "<s>", "</s>"):
            continue
        prons = lexicon[w][:8]
        words.append(w + " " + " | ".join(" ".join(p.lower() for p in pron) for pron in prons))
    return triphones, state_map, words


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--wfst-writer", required=True)
    ap.add_argument("--out", required=True, help="the container file to write")
    ap.add_argument("--dict", help="the pronunciation dictionary (CMUdict format)")
    a = ap.parse_args()
    triphones, state_map, words = tables(am_lexicon.load(a.dict))
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for name, lines in [("triphones", triphones), ("words", words),
                            ("map", [str(v) for v in state_map])]:
            paths[name] = os.path.join(tmp, name + ".txt")
            with open(paths[name], "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        subprocess.run([a.wfst_writer, "-o", a.out, "--words", paths["words"], "--triphones",
                        paths["triphones"], "--state-map", paths["map"]], check=True)
    print("%s: %d words, %d phones" % (a.out, len(words) - 3, len(am_lexicon.PHONES)))


if __name__ == "__main__":
    main()
