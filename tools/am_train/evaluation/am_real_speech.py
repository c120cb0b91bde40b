"""Real recordings beside PocketSphinx: the English recordings of Debian's
klettres-data (letter names A-Z and short words, each said by a person, in
an American (en) and a British (en_GB) set; never used in training) are
recognised through the engine's public interface (oxa_demo, the grammar
compiler and grammar decoder, as scripts/recognize.sh does) and by
PocketSphinx (pocketsphinx_continuous -jsgf, Debian's pocketsphinx and
pocketsphinx-en-us) with the same grammars in the same run: one grammar of
all 26 letters, one of all the words. A file is right when the result is
its own word. Prints one row per set and grammar, and with --list every
file's results.

Words are the names of klettres' sound files that the pronunciation
dictionary holds; "ch" and "th" are sounds, not words, and are left out.

With --other, recordings of other speakers from other packages instead,
the set that chooses between trained models (klettres only reports): the
spoken descriptions of tuxpaint-stamps-default ("a wombat", "an otter",
"two wild boars": one grammar of all of them) and the spoken object names
of ktuberling-data (one grammar of all the names). Neither is used in
training.

am_real_data.py --source recordings turns all of these recordings
(recordings and other_recordings) into training data, for one final run
once the model is chosen: the sets then validate nothing."""

import argparse
import glob
import os
import re
import subprocess
import tempfile
from collections import Counter

from ..common import am_engine, am_lexicon

KLETTRES = "/usr/share/klettres"
SETS = ["en", "en_GB"]
NOT_WORDS = {"ch", "th"}
PS_MODEL = "/usr/share/pocketsphinx/model/en-us/en-us"
TUXPAINT = "/usr/share/tuxpaint/stamps"
KTUBERLING = "/usr/share/ktuberling/sounds/en"
# ktuberling's sound names that are not written as said.
KTUBERLING_SAID = {"palmtree": "palm tree", "fallingstar": "falling star", "sphynx": "sphinx",
                   "broccolli": "broccoli"}


def recordings(lexicon, dropped=None):
    """(set, kind, word, ogg path) of every usable recording; the files left
    out are counted in `dropped` (a Counter of ("klettres", reason)) if
    given."""
    dropped = Counter() if dropped is None else dropped
    out = []
    for s in SETS:
        for kind in ["alpha", "syllab"]:
            for path in sorted(glob.glob(os.path.join(KLETTRES, s, kind, "*.ogg"))):
                word = os.path.splitext(os.path.basename(path))[0].lower()
                if kind == "syllab" and word in NOT_WORDS:
                    dropped["klettres", "a sound, not a word"] += 1
                elif kind == "syllab" and word not in lexicon:
                    dropped["klettres", "not in the dictionary"] += 1
                else:
                    out.append((s, "letters" if kind == "alpha" else "words", word, path))
    return out


def other_recordings(lexicon, dropped=None):
    """(set, kind, sentence, ogg path) of the other packages' recordings
    whose every word the dictionary holds; the files left out are counted
    in `dropped` (a Counter of (set, reason)) if given."""
    dropped = Counter() if dropped is None else dropped
    out = []
    for path in sorted(glob.glob(os.path.join(TUXPAINT, "**", "*_desc.ogg"), recursive=True)):
        txt = path[:-len("_desc.ogg")] + ".txt"
        words = []
        if os.path.exists(txt):
            words = re.findall(r"[A-Za-z']+", open(txt, encoding="utf-8").readline().lower())
        if not words:
            dropped["tuxpaint", "no text"] += 1
        elif not all(w in lexicon for w in words):
            dropped["tuxpaint", "not in the dictionary"] += 1
        else:
            out.append(("tuxpaint", "descriptions", " ".join(words), path))
    for path in sorted(glob.glob(os.path.join(KTUBERLING, "*.ogg"))):
        name = os.path.splitext(os.path.basename(path))[0].split("_")[-1]
        said = KTUBERLING_SAID.get(name, name)
        if all(w in lexicon for w in said.split()):
            out.append(("ktuberling", "names", said, path))
        else:
            dropped["ktuberling", "not in the dictionary"] += 1
    return out


def jsgf_grammar(sentences):
    return "#JSGF V1.0;\ngrammar g;\npublic <s> = %s;\n" % " | ".join(sentences)


def write_grammars(work, name, sentences):
    """The engine's grammar (work/NAME.fsa) and PocketSphinx's (work/NAME.jsgf)
    of the same sentences; returns their paths."""
    g, j = os.path.join(work, name + ".fsa"), os.path.join(work, name + ".jsgf")
    with open(g, "w") as f:
        f.write(am_engine.engine_grammar(sentences))
    with open(j, "w") as f:
        f.write(jsgf_grammar(sentences))
    return g, j


def to_wav(path, wav):
    """The recording `path` as a 16 kHz mono 16-bit wav file."""
    subprocess.run(["sox", "-R", "-q", path, "-r", "16000", "-c", "1", "-b", "16", "-e",
                    "signed-integer", wav], check=True)


def row_name(s, kind):
    """The table row of a set's recordings of one kind."""
    return "%s, %s grammar (%s)" % (kind, kind, s)


def pocketsphinx(dict_path, jsgf, wav):
    out = subprocess.run(["pocketsphinx_continuous", "-hmm", PS_MODEL, "-dict", dict_path,
                          "-jsgf", jsgf, "-infile", wav, "-logfn", os.devnull],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout.decode("utf-8", "replace")
    return " ".join(out.split())


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--model", required=True)
    ap.add_argument("--oxa-demo", required=True)
    ap.add_argument("--en-resources", required=True)
    ap.add_argument("--dict", default=am_lexicon.DICT_PATHS[0])
    ap.add_argument("--units", help="the model's context-dependent units (its .units file)")
    ap.add_argument("--list", action="store_true", help="every file's results")
    ap.add_argument("--cmn-type", type=int,
                    help="the engine's wfea_param_cmn_type instead of en_resources' own")
    ap.add_argument("--other", action="store_true",
                    help="the other packages' recordings (tuxpaint, ktuberling)")
    a = ap.parse_args()
    lexicon = am_lexicon.load(a.dict)
    if a.other:
        if not os.path.isdir(TUXPAINT) or not os.path.isdir(KTUBERLING):
            raise SystemExit("no recordings: install tuxpaint-stamps-default and ktuberling-data")
        files, title = other_recordings(lexicon), "recordings (tuxpaint, ktuberling)"
    else:
        if not os.path.isdir(KLETTRES):
            raise SystemExit("no recordings: install klettres-data")
        files, title = recordings(lexicon), "recordings (klettres-data)"
    have_ps = os.path.isdir(PS_MODEL) and subprocess.run(
        ["which", "pocketsphinx_continuous"], stdout=subprocess.DEVNULL).returncode == 0
    rows = {}
    with tempfile.TemporaryDirectory() as work:
        lex = os.path.join(work, "lexicon.bin")
        am_engine.lexicon(a.en_resources, a.dict, lex, a.units)
        with open(os.path.join(work, "oxa.cfg"), "w") as f:
            f.write(am_engine.engine_config(a.en_resources, a.cmn_type, units=a.units))
        grammars = {}
        for kind in sorted({k for _, k, _, _ in files}):
            sentences = sorted({said for _, k, said, _ in files if k == kind})
            grammars[kind] = write_grammars(work, kind, sentences)
        for s, kind, word, path in files:
            wav = os.path.join(work, "a.wav")
            to_wav(path, wav)
            got = am_engine.engine(a.oxa_demo, work, a.model, lex, grammars[kind][0], wav)
            ps = pocketsphinx(a.dict, grammars[kind][1], wav) if have_ps else ""
            r = rows.setdefault((s, kind), [0, 0, 0])
            r[0] += 1
            r[1] += got == word
            r[2] += ps == word
            if a.list:
                print("%s/%s %-8s engine %-10r PocketSphinx %r" % (s, kind, word, got, ps))
    print("| %s | files | engine right | PocketSphinx right |" % title)
    print("| --- | --- | --- | --- |")
    total = [0, 0, 0]
    for (s, kind), r in sorted(rows.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        print("| %s | %d | %d | %s |" % (row_name(s, kind), r[0], r[1],
                                         r[2] if have_ps else "-"))
        total = [t + v for t, v in zip(total, r)]
    print("| all | %d | %d (%.0f%%) | %s |" % (
        total[0], total[1], 100.0 * total[1] / max(total[0], 1),
        "%d (%.0f%%)" % (total[2], 100.0 * total[2] / max(total[0], 1)) if have_ps else "-"))


if __name__ == "__main__":
    main()
