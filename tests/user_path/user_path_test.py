#!/usr/bin/env python3
"""A new user's path: scripts/recognize.sh, scripts/demo.sh and oxa_demo.

1. A table of bad inputs, each with the exit status and the message expected.
2. Audio the scripts convert or read raw, the rejection threshold, and a
   stream of two utterances cut apart by voice activity.
3. The documents: the shell blocks (```sh) of docs/engine.md and of the
   README's section "Recognising speech" are run in order, and each output
   block (```text) right after one must be what it printed, line by line
   ("..." stands for any text within a line); the example program shown in
   docs/engine.md is tools/oxa_example/oxa_example.cc; models/en/README.md
   gives the same lexicon command; models/en/oxa.cfg is what
   `en_resources --oxa-cfg fsa` prints, comments and the result separator
   added.

Runs in a scratch tree that links the source's scripts and models/en and the
build tree as build/release, so the commands read as the documents write
them. Usage: user_path_test.py SOURCE_DIR BUILD_DIR. Exit 77 (skipped) when
espeak-ng, sox or the pronunciation dictionary is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def run(cmd, cwd, shell=False):
    """Exit status and standard output and error, interleaved as written."""
    p = subprocess.run(cmd, cwd=cwd, shell=shell, executable="/bin/bash" if shell else None,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def fenced_blocks(path, section=None):
    """(info string, text) of each fenced block of a Markdown file, within the
    level-2 section `section` when given."""
    blocks, inside, text, info = [], section is None, None, None
    for line in open(path, encoding="utf-8").read().split("\n"):
        if section is not None and line.startswith("## ") and text is None:
            inside = line[3:] == section
        if not inside:
            continue
        if text is None and line.startswith("```"):
            info, text = line[3:].strip(), []
        elif text is not None and line.startswith("```"):
            blocks.append((info, "\n".join(text) + "\n"))
            text = None
        elif text is not None:
            text.append(line)
    return blocks


def line_matches(want, got):
    """`want` with "..." standing for any text; trailing blanks ignored."""
    pattern = ".*".join(re.escape(piece) for piece in want.rstrip().split("..."))
    return re.fullmatch(pattern, got.rstrip()) is not None


def run_blocks(blocks, cwd, scratch, where):
    """Runs each sh block; compares the text block that follows it."""
    ran = 0
    for i, (info, text) in enumerate(blocks):
        if info != "sh":
            continue
        ran += 1
        _, out = run(text, cwd, shell=True)
        out = out.replace(scratch + "/", "")
        if i + 1 < len(blocks) and blocks[i + 1][0] == "text":
            want = blocks[i + 1][1].rstrip("\n").split("\n")
            got = out.rstrip("\n").split("\n")
            same = len(want) == len(got) and all(map(line_matches, want, got))
            check(same, "%s: the output of\n%s\nis not the one shown:\n%s" % (where, text, out))
    return ran


def main(source, build):
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print("skipped: no " + tool)
            return 77
    if not os.path.exists(DICT):
        print("skipped: no pronunciation dictionary " + DICT)
        return 77
    scratch = tempfile.mkdtemp(prefix="user_path_test_")
    try:
        return in_scratch(source, build, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def in_scratch(source, build, t):
    os.makedirs(t + "/models/en")
    os.makedirs(t + "/build")
    os.symlink(source + "/scripts", t + "/scripts")
    os.symlink(build, t + "/build/release")
    for f in ("en-am.bin", "oxa.cfg", "commands.fsa", "en-vad.bin", "Kestrum.cfg"):
        os.symlink(source + "/models/en/" + f, t + "/models/en/" + f)
    os.environ["OXA_BUILD_DIR"] = t + "/build/release"

    # The documents of a library user first: they write the lexicon, which
    # recognize.sh then finds in its work directory instead of writing it again.
    engine_md = fenced_blocks(source + "/docs/engine.md")
    check(run_blocks(engine_md, t, t, "docs/engine.md") >= 3, "docs/engine.md runs its commands")
    example = open(source + "/tools/oxa_example/oxa_example.cc", encoding="utf-8").read()
    check([text for info, text in engine_md if info == "cpp"] == [example],
          "docs/engine.md shows tools/oxa_example/oxa_example.cc as it is")
    lexicon_cmd = [text for info, text in engine_md if info == "sh"][0]
    check([text for info, text in fenced_blocks(source + "/models/en/README.md") if info == "sh"]
          == [lexicon_cmd], "models/en/README.md gives the lexicon command of docs/engine.md")
    os.makedirs(build + "/recognize", exist_ok=True)
    shutil.copy(t + "/models/en/lexicon.bin", build + "/recognize/lexicon.bin")
    _, printed = run([build + "/tools/en_resources/en_resources", "--oxa-cfg", "fsa"], t)
    cfg = open(source + "/models/en/oxa.cfg", encoding="utf-8").read().split("\n")
    separator = 'woxa_param_result_separator = " "'
    check(separator in cfg and cfg.index("[oxa]") < cfg.index(separator) < cfg.index("[dec]"),
          "models/en/oxa.cfg has " + separator + " in [oxa]")
    check([line for line in cfg if line and not line.startswith("#") and line != separator]
          == printed.rstrip("\n").split("\n"),
          "models/en/oxa.cfg is what en_resources --oxa-cfg fsa prints, and the separator")

    # The README's commands and what they print.
    readme = fenced_blocks(source + "/README.md", "Recognising speech")
    check(run_blocks(readme, t, t, "README.md") >= 4, "README.md runs its commands")

    # Inputs: speech of a sentence of the demo grammar as WAV files of two
    # kinds and raw, a directory, an empty file, bytes that are no WAV,
    # grammars with faults.
    speech = "speech.wav"
    run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts.wav", "turn on the kitchen light"], t)
    run(["sox", "-q", "tts.wav", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
         speech], t)
    run(["sox", "-q", "tts.wav", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point",
         "st.wav"], t)
    run(["sox", "-q", speech, "-t", "raw", "speech.pcm"], t)
    # Two sentences a second apart, for voice activity.
    run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts2.wav", "close the garage door"], t)
    run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "gap.wav", "trim", "0", "1"], t)
    run(["sox", "-q", "tts.wav", "gap.wav", "tts2.wav", "-r", "16000", "-c", "1", "-b", "16",
         "-e", "signed-integer", "stream.wav", "pad", "0.5", "1"], t)
    # One-word commands cut at their first and last sound, as push-to-talk
    # recordings come.
    for word in ("play", "pause"):
        run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts-%s.wav" % word, word], t)
        run(["sox", "-q", "tts-%s.wav" % word, "-r", "16000", "-c", "1", "-b", "16", "-e",
             "signed-integer", "tight-%s.wav" % word, "silence", "1", "0.005", "2%", "reverse",
             "silence", "1", "0.005", "2%", "reverse"], t)
    os.makedirs(t + "/dir")
    open(t + "/empty.wav", "w").close()
    with open(t + "/x.mp3", "wb") as f:
        f.write(b"ID3\x03\x00" + bytes(range(256)) * 8)
    grammars = {
        "empty.fsa": "",
        "blanks.fsa": "#FSA 1.0;\n0\t1\tturn\n1 2 on\n;\n",
        "unknown.fsa": "#FSA 1.0;\n0\t1\t<a>\n1\t2\tflibbertigibbetx\n;\n<a>:light|qqzx room;\n",
        "noline.fsa": "#FSA 1.0;\n<a>:light;\n",
        "wrong.fsa": "#FSA 1.0;\n0\t1\tturn\n2\t3\ton\n;\n",
        "short.fsa": "#FSA 1.0;\n" + "".join("0\t1\t%s\n" % w for w in
                                             ("yes", "no", "stop", "go", "pause", "play")) + ";\n",
    }
    for name, text in grammars.items():
        with open(t + "/" + name, "w") as f:
            f.write(text)
    os.makedirs(t + "/work", exist_ok=True)
    shutil.copy(source + "/models/en/oxa.cfg", t + "/work/oxa.cfg")
    demo = ["build/release/tools/oxa_demo/oxa_demo", "-w", "work"]
    res = ["-r", "MLP_XN:1:models/en/en-am.bin", "-r", "WFST:2:models/en/lexicon.bin",
           "-r", "FSA:3:models/en/commands.fsa:WFST:2"]
    rec = ["scripts/recognize.sh"]
    g = "models/en/commands.fsa"
    cases = [
        (demo, 2, "usage: oxa_demo -w WORKDIR"),
        (demo + res + ["nope.wav"], 2, "oxa_demo: nope.wav: No such file or directory"),
        (demo + res + ["dir"], 2, "oxa_demo: dir is a directory, not a file"),
        (demo + res + ["empty.wav"], 2, "oxa_demo: empty.wav is empty"),
        (demo + res + ["x.mp3"], 2,
         "oxa_demo: x.mp3 is not a WAV file (no RIFF/WAVE header); raw 16 kHz mono 16-bit PCM "
         "is read with --raw or from a name ending in .raw or .pcm"),
        (demo + res + ["st.wav"], 2,
         "oxa_demo: st.wav holds 44100 Hz, 2 channels, 32-bit float; oxa_demo needs 16000 Hz, "
         "1 channel, 16-bit integer PCM"),
        (demo + ["-r", "FSA:3:nope.fsa:WFST:2", speech], 2,
         "oxa_demo: resource FSA:3: nope.fsa: No such file or directory"),
        (["build/release/tools/oxa_demo/oxa_demo", "-w", "nowhere"] + res + [speech], 2,
         "oxa_demo: the work directory nowhere is not a directory"),
        (demo + [speech], 2, "oxa_demo: no resources given (-r): nothing to recognise with"),
        (rec, 2, "usage: scripts/recognize.sh"),
        (rec + ["--threshold", "high", g, speech], 2,
         "recognize: --threshold takes a whole number, not \"high\""),
        (rec + ["nope.fsa", speech], 2, "recognize: grammar nope.fsa: no such file"),
        (rec + ["dir", speech], 2, "recognize: grammar dir is a directory, not a file"),
        (rec + ["empty.fsa", speech], 2, "recognize: grammar empty.fsa is empty"),
        (rec + ["blanks.fsa", speech], 2,
         "recognize: grammar blanks.fsa line 3: fields separated by blanks; a net line reads "
         "FROM<TAB>TO<TAB>WORD: \"1 2 on\""),
        (rec + [speech, g], 2,
         "recognize: grammar %s is not a grammar text (it holds binary data; the grammar comes "
         "before the audio)" % speech),
        (rec + ["noline.fsa", speech], 2,
         "recognize: grammar noline.fsa has no net line (FROM<TAB>TO<TAB>WORD)"),
        (rec + ["unknown.fsa", speech], 2,
         "recognize: grammar unknown.fsa: not in the pronunciation dictionary: flibbertigibbetx "
         "qqzx"),
        (rec + [g, "nope.wav"], 2, "recognize: audio nope.wav: no such file"),
        (rec + [g, "dir"], 2, "recognize: audio dir is a directory, not a file"),
        (rec + [g, "empty.wav"], 2, "recognize: audio empty.wav is empty"),
        (rec + [g, "x.mp3"], 2, "oxa_demo: x.mp3 is not a WAV file"),
        (rec + ["wrong.fsa", speech], 1,
         "oxa_demo: first ERROR line in build/release/recognize/oxa.log: buildFsaNet | grammar "
         "line 3: node 2 is never reached from node 0"),
        # Converted; raw by its name; a threshold above the sentence's score.
        (rec + [g, "st.wav"], 0,
         ("recognize: st.wav holds 44100 Hz, 2 channels, 32-bit float: converted to 16000 Hz, "
          "1 channel, 16-bit integer PCM with sox\n", "\nturn on the kitchen light\n")),
        (rec + ["--threshold", "1000000", g, "speech.pcm"], 0,
         "recognize: nothing matched: the best sentence \"turn on the kitchen light\" scores"),
        # Tight cuts: the edges get silence.
        (rec + ["short.fsa", "tight-play.wav"], 0, "\nplay\n"),
        (rec + ["short.fsa", "tight-pause.wav"], 0, "\npause\n"),
        # Voice activity: each utterance of the stream on its own line.
        (rec + ["--vad", g, "stream.wav"], 0,
         ("added MLP_VAD 4 (", "\n[vad #1] ",
          "\nturn on the kitchen light\nclose the garage door\n")),
    ]
    for cmd, status, messages in cases:
        got_status, out = run(cmd, t)
        what = " ".join(cmd)
        check(got_status == status, "%s: exit status %d, not %d\n%s" % (what, got_status, status, out))
        for message in messages if isinstance(messages, tuple) else (messages,):
            check(message in out, "%s: no \"%s\" in\n%s" % (what, message, out))
        if status == 2:
            check(out.count("\n") == 1, "%s: one line, not\n%s" % (what, out))
    if failures:
        print("%d failure(s)" % len(failures), file=sys.stderr)
        return 1
    print("passed: %d cases, docs/engine.md, README.md" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
