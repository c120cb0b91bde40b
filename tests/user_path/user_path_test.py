#!/usr/bin/env python3
"""A new user's path: scripts/recognize.sh, scripts/demo.sh and oxa_demo.

1. A table of bad inputs, each with the exit status and the message expected.
2. Audio the scripts convert or read raw (other WAV kinds, WAV files written
   to a pipe, MP3 and FLAC), the rejection threshold, slot grammars, streams
   of two utterances cut apart by voice activity and of three, one of which
   matches nothing (one line each, an empty one), a work directory or build
   tree that cannot be written, and runs of recognize.sh at the same time.
3. The documents: the shell blocks (```sh) of docs/engine.md and of the
   README's section "Recognising speech" are run in order, and each output
   block (```text) right after one must be what it printed, line by line
   ("..." stands for any text within a line); the example program shown in
   docs/engine.md is tools/oxa_example/oxa_example.cc, its update cycle
   tools/oxa_example/update_cycle.h; models/en/README.md
   gives the same lexicon command; models/en/oxa.cfg is what
   `en_resources --oxa-cfg fsa` prints, comments, the result separator, the
   slot setting and the rejection threshold added; every program the pages run from the release tree
   is one that recognize.sh builds or the page builds first; the README's
   "What does not work yet" is short and quotes the figures of
   models/en/RECIPE.md.
4. scripts/test.sh's ros2 leg configures a tree other than the README's
   build/ros2 (seen through a stand-in cmake that records its arguments).
5. Installing the build tree: a complete prefix, or, for a tree that lacks
   what it installs, a refusal before anything is copied; the libraries the
   runtime needs named in docs/engine.md, no absolute source path in the
   library, plain paths from pkg-config.
6. The first demo shows its build's progress as it goes (a stand-in cmake).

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


def dictionary_words(count):
    """The first `count` words of the pronunciation dictionary."""
    words = []
    for line in open(DICT, encoding="utf-8", errors="replace"):
        word = line.split(" ", 1)[0]
        if re.fullmatch("[a-z]+", word) and (not words or words[-1] != word):
            words.append(word)
            if len(words) == count:
                break
    return words


def check_concurrent_runs(t):
    """recognize.sh runs at the same time, in one work directory that none has
    used before (so each may write the lexicon): each gets its own answer."""
    env = dict(os.environ, OXA_WORK_DIR=t + "/together")
    runs = [(["models/en/commands.fsa", "speech.wav"], "turn on the kitchen light"),
            (["short.fsa", "tight-play.wav"], "play"),
            (["slots.fsa", "speech.wav"], "turn on the kitchen light"),
            (["short.fsa", "tight-pause.wav"], "pause")]
    for _ in range(2):
        procs = [(subprocess.Popen(["scripts/recognize.sh"] + args, cwd=t, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT), want)
                 for args, want in runs]
        for p, want in procs:
            out = p.communicate()[0].decode("utf-8", "replace")
            check(p.returncode == 0 and "\n" + want + "\n" in out,
                  "recognize.sh at the same time as others: exit status %d, not \"%s\":\n%s"
                  % (p.returncode, want, out))


def check_built_programs(source, engine_md):
    """Every program docs/engine.md runs from build/release is one that
    recognize.sh builds there, or one the page builds before it runs it."""
    script = open(source + "/scripts/recognize.sh", encoding="utf-8").read()
    built = set(re.search(r"--target ([\w ]+)", script).group(1).split())
    check({"oxa_demo", "en_resources"} <= built, "recognize.sh builds oxa_demo and en_resources")
    for info, text in engine_md:
        if info != "sh":
            continue
        for target in re.findall(r"cmake --build build/release --target ([\w ]+)", text):
            built |= set(target.split())
        for tool in re.findall(r"build/release/tools/(\w+)/\1", text):
            check(tool in built, "docs/engine.md runs build/release/tools/%s/%s, which neither "
                  "recognize.sh nor the page builds before" % (tool, tool))


def check_not_done(source):
    """The README's "What does not work yet" says only that, briefly, and its
    figures are those of models/en/RECIPE.md."""
    readme = open(source + "/README.md", encoding="utf-8").read()
    section = readme.split("\n## What does not work yet\n", 1)[1].split("\n## ", 1)[0].strip()
    lines = section.split("\n")
    check(len(lines) <= 16, "README: \"What does not work yet\" holds %d lines" % len(lines))
    check("In place today" not in section and "being built" not in section,
          "README: \"What does not work yet\" lists what works")
    recipe = open(source + "/models/en/RECIPE.md", encoding="utf-8").read()
    rows = re.findall(r"^\| all \| (\d+) \| (\d+) \(\d+%\) \| (\d+) \(\d+%\) \|$", recipe, re.M)
    check(len(rows) == 2, "models/en/RECIPE.md has its two \"all\" rows")
    flat = " ".join(lines)
    for files, engine, pocketsphinx in rows:
        check(re.search(r"\b%s of (\S+ )?%s\b" % (engine, files), flat) is not None
              and re.search(r"PocketSphinx %s\b" % pocketsphinx, flat) is not None,
              "README: \"What does not work yet\" quotes %s of %s (PocketSphinx %s)"
              % (engine, files, pocketsphinx))


def check_concurrent_demos(t):
    """demo.sh runs at the same time, in one work directory: each recognises
    its own sentence."""
    env = dict(os.environ, OXA_WORK_DIR=t + "/demos")
    sentences = ["turn on the kitchen light", "close the garage door", "open the bedroom window",
                 "turn off the radio"]
    procs = [(subprocess.Popen(["scripts/demo.sh", s], cwd=t, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT), s) for s in sentences]
    for p, s in procs:
        out = p.communicate()[0].decode("utf-8", "replace")
        check(p.returncode == 0 and "\n%s\ndemo: recognised the sentence\n" % s in out,
              "demo.sh \"%s\" at the same time as others: exit status %d\n%s"
              % (s, p.returncode, out))


def check_install(source, build, t):
    """The tree recognize.sh builds installs: it builds the lexicon too. The
    README's install command lays out a complete prefix; a tree without the
    lexicon (its install script copied with the lexicon's path changed) is
    refused before anything is copied, naming what to build."""
    script = open(source + "/scripts/recognize.sh", encoding="utf-8").read()
    targets = re.search(r"--target ([\w ]+)", script).group(1).split()
    check("en_lexicon" in targets, "recognize.sh does not build the lexicon the tree installs")
    status, out = run(["cmake", "--install", build, "--prefix", t + "/prefix"], t)
    check(status == 0 and os.path.isfile(t + "/prefix/share/w_oxa/en/lexicon.bin")
          and os.path.exists(t + "/prefix/lib/libw_oxa.so.1"),
          "cmake --install: exit status %d or no complete prefix\n%s" % (status, out))
    # The libraries libw_oxa needs beside the C and C++ runtimes (and a
    # sanitizer's) are named for the runtime component; the library holds no
    # absolute path of the sources; pkg-config gives the installed tree's
    # paths, and once the tree is moved the moved tree's, with and without
    # --define-prefix; and the libraries for a static link.
    library = os.path.realpath(t + "/prefix/lib/libw_oxa.so.1")
    _, dynamic = run(["readelf", "-d", library], t)
    needed = [n for n in re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
              if not re.match(r"(ld-linux|lib(stdc\+\+|m|gcc_s|c|pthread|dl|[at]san|ubsan))[.-]", n)]
    engine_md = open(source + "/docs/engine.md", encoding="utf-8").read()
    row = re.search(r"^\| `runtime` \|.*$", engine_md, re.M)
    check(needed != [] and row is not None and all("`%s`" % n in row.group(0) for n in needed),
          "docs/engine.md: the runtime component does not name %s" % needed)
    # AddressSanitizer's descriptions of global variables keep the path the
    # compiler was given, mapped or not: the check holds for other builds.
    image = open(library, "rb").read()
    paths = re.findall(rb"\x00(/[^\x00]*/source/[^\x00]+)\x00", image)
    check(paths == [] or b"__asan_register_globals" in image,
          "libw_oxa holds absolute source paths: %s" % paths[:3])
    env = dict(os.environ, PKG_CONFIG_PATH=t + "/prefix/lib/pkgconfig")
    static = subprocess.run(["pkg-config", "--static", "--libs", "w_oxa"], env=env,
                            stdout=subprocess.PIPE).stdout.decode().split()
    check({"-lsnappy", "-lspeexdsp"} <= set(static),
          "pkg-config: no -lsnappy -lspeexdsp in %s" % static)

    def libdir(tree, *options):
        env["PKG_CONFIG_PATH"] = t + "/" + tree + "/lib/pkgconfig"
        out = subprocess.run(["pkg-config", *options, "--variable=libdir", "w_oxa"], env=env,
                             stdout=subprocess.PIPE).stdout.decode().strip()
        return os.path.normpath(out) if out else out

    check(libdir("prefix") == t + "/prefix/lib",
          "pkg-config: libdir %s, not %s/prefix/lib" % (libdir("prefix"), t))
    os.rename(t + "/prefix", t + "/moved")
    for options in [(), ("--define-prefix",)]:
        check(libdir("moved", *options) == t + "/moved/lib",
              "pkg-config %s in a moved tree: libdir %s" % (" ".join(options),
                                                           libdir("moved", *options)))
    lexicon = build + "/models/en/lexicon.bin"
    partial = open(build + "/cmake_install.cmake", encoding="utf-8").read()
    check(lexicon in partial, "the install script names " + lexicon)
    with open(t + "/partial.cmake", "w") as f:
        f.write(partial.replace(lexicon, t + "/no/lexicon.bin"))
    status, out = run(["cmake", "-DCMAKE_INSTALL_PREFIX=" + t + "/partial", "-P", "partial.cmake"],
                      t)
    said = " ".join(out.split())
    check(status != 0 and not os.path.exists(t + "/partial")
          and "no/lexicon.bin; nothing was installed" in said
          and "--target w_oxa en_lexicon" in said,
          "installing a tree without the lexicon: exit status %d, copied %s\n%s"
          % (status, os.listdir(t + "/partial") if os.path.exists(t + "/partial") else [], out))


def check_build_progress(t):
    """The first demo shows its build's progress as it goes: in a tree of its
    own (nothing built, no OXA_BUILD_DIR), a stand-in cmake reports step 1
    of 2, then waits until the test has seen that progress on demo.sh's
    output, and fails the build."""
    p = t + "/fresh"
    os.makedirs(p + "/build/release")
    os.symlink(t + "/scripts", p + "/scripts")
    os.symlink(t + "/models", p + "/models")
    with open(p + "/build/release/build.ninja", "w") as f:
        f.write("build en_lexicon: phony\n")
    os.makedirs(p + "/bin")
    with open(p + "/bin/cmake", "w") as f:
        f.write("#!/bin/sh\necho '[1/2] Building CXX object a.o'\ni=0\n"
                "while [ ! -e %s/go ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n"
                "[ -e %s/go ] || echo 'no progress seen'\n"
                "echo '[2/2] Linking CXX executable oxa_demo'\nexit 1\n" % (p, p))
    os.chmod(p + "/bin/cmake", 0o755)
    env = {k: v for k, v in os.environ.items() if k != "OXA_BUILD_DIR"}
    env["PATH"] = p + "/bin:" + env["PATH"]
    proc = subprocess.Popen(["scripts/demo.sh"], cwd=p, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    out = ""
    for line in proc.stdout:
        out += line.decode("utf-8", "replace")
        if line.startswith(b"recognize: building: 50% of 2 steps"):
            open(p + "/go", "w").close()
    proc.wait()
    check(proc.returncode == 1 and "no progress seen" not in out
          and "recognize: the build failed" in out,
          "demo.sh's first build: exit status %d, its progress not shown as it went\n%s"
          % (proc.returncode, out))


def check_ros2_tree(source, t):
    """scripts/test.sh ros2 configures a tree of its own, not the README's
    build/ros2: a stand-in cmake records its arguments and fails, which ends
    the leg."""
    readme = open(source + "/README.md", encoding="utf-8").read()
    tree = re.search(r"cmake -G Ninja -S ros2 -B (\S+) ", readme).group(1)
    os.makedirs(t + "/fakebin")
    with open(t + "/fakebin/cmake", "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >>%s/cmake-calls\nexit 1\n" % t)
    os.chmod(t + "/fakebin/cmake", 0o755)
    env = dict(os.environ, PATH=t + "/fakebin:" + os.environ["PATH"])
    subprocess.run(["scripts/test.sh", "ros2"], cwd=t, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    calls = open(t + "/cmake-calls").read() if os.path.exists(t + "/cmake-calls") else ""
    trees = re.findall(r"-S \S+/ros2 -B (\S+)", calls)
    check(trees != [], "scripts/test.sh ros2 configured no tree:\n" + calls)
    check(os.path.join(t, tree) not in trees,
          "scripts/test.sh ros2 configures the README's tree %s: %s" % (tree, trees))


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
        for d in ("ro-work", "ro-build"):
            if os.path.isdir(os.path.join(scratch, d)):
                os.chmod(os.path.join(scratch, d), 0o755)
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
    cycle = open(source + "/tools/oxa_example/update_cycle.h", encoding="utf-8").read()
    check([text for info, text in engine_md if info == "cpp"] == [example, cycle],
          "docs/engine.md shows tools/oxa_example/oxa_example.cc and update_cycle.h as they are")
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
    # Slot grammars return the whole sentence with its slot names.
    slots = "wdec_param_fsa_slot_nbest = 0"
    check(slots in cfg and cfg.index("[dec]") < cfg.index(slots) < cfg.index("[fea]"),
          "models/en/oxa.cfg has " + slots + " in [dec]")
    # The rejection measured for the bundled model (a threshold that follows
    # the noise), a user's setting the tools leave out (they measure the
    # decoder's results).
    reject = [line for line in cfg if line.startswith("woxa_param_reject_")]
    check(sorted(line.split(" = ")[0] for line in reject) ==
          ["woxa_param_reject_noise_drop", "woxa_param_reject_score"] and
          all(int(line.split(" = ")[1]) > 0 and
              cfg.index("[oxa]") < cfg.index(line) < cfg.index("[dec]") for line in reject),
          "models/en/oxa.cfg has the rejection that follows the noise in [oxa]")
    # The confidence it reads: the worst word's, in [dec].
    unit = "wdec_param_confidence_unit = 1"
    check(unit in cfg and cfg.index("[dec]") < cfg.index(unit) < cfg.index("[fea]"),
          "models/en/oxa.cfg has " + unit + " in [dec]")
    reject.append(unit)
    # The warp lanes' rescue measured for the bundled model, in [oxa], and
    # their warp in hertz, in [fea]: settings the tools leave out too.
    lanes = [line for line in cfg if line.startswith(("woxa_param_warp_", "wfea_param_warp_"))]
    check(sorted(line.split(" = ")[0] for line in lanes) ==
          ["wfea_param_warp_type", "woxa_param_warp_choice", "woxa_param_warp_factors",
           "woxa_param_warp_rescue"] and
          all(cfg.index("[oxa]") < cfg.index(line) < cfg.index("[dec]") for line in lanes
              if line.startswith("woxa_")) and
          cfg.index("[fea]") < cfg.index("wfea_param_warp_type = 1") < cfg.index("[mlp]"),
          "models/en/oxa.cfg has the warp lanes' rescue in [oxa] and their warp in [fea]")
    check([line for line in cfg
           if line and not line.startswith("#") and line not in [separator, slots] + reject + lanes]
          == printed.rstrip("\n").split("\n"),
          "models/en/oxa.cfg is what en_resources --oxa-cfg fsa prints, the separator, the "
          "slot setting, the rejection threshold and the warp lanes")
    check_built_programs(source, engine_md)
    check_not_done(source)
    check_install(source, build, t)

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
    # The same with a sentence between them that matches nothing.
    run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts-miss.wav", "my grandmother sells apples"], t)
    run(["sox", "-q", "tts.wav", "gap.wav", "tts-miss.wav", "gap.wav", "tts2.wav", "-r", "16000",
         "-c", "1", "-b", "16", "-e", "signed-integer", "stream-miss.wav", "pad", "0.5", "1"], t)
    # One-word commands cut at their first and last sound, as push-to-talk
    # recordings come.
    for word in ("play", "pause"):
        run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts-%s.wav" % word, word], t)
        run(["sox", "-q", "tts-%s.wav" % word, "-r", "16000", "-c", "1", "-b", "16", "-e",
             "signed-integer", "tight-%s.wav" % word, "silence", "1", "0.005", "2%", "reverse",
             "silence", "1", "0.005", "2%", "reverse"], t)
    # A WAV file written to a pipe, whose sizes say nothing: 0xFFFFFFFF as
    # ffmpeg leaves them, sox's own mark; MP3 and FLAC; a recording of 62 s.
    wav = open(t + "/" + speech, "rb").read()
    data = wav.index(b"data")
    with open(t + "/pipe-ff.wav", "wb") as f:
        f.write(wav[:4] + b"\xff" * 4 + wav[8:data + 4] + b"\xff" * 4 + wav[data + 8:])
    run("cat speech.pcm | sox -q -t raw -r 16000 -c 1 -b 16 -e signed-integer - -t wav - "
        "| cat >pipe-sox.wav", t, shell=True)
    for kind in ("mp3", "flac"):
        run(["sox", "-q", "tts.wav", "speech." + kind], t)
    # MP3 named without its extension; a name starting with "-".
    shutil.copy(t + "/speech.mp3", t + "/speech-mp3")
    shutil.copy(t + "/" + speech, t + "/-speech.wav")
    # Resource files of 4 GiB and of 4 GiB + 409 bytes, past the engine's
    # 32-bit resource length (sparse: nothing is written).
    for name, size in (("huge.bin", 1 << 32), ("huger.bin", (1 << 32) + 409)):
        with open(t + "/" + name, "wb") as f:
            f.truncate(size)
    run(["sox", "-q", speech, "long.wav", "pad", "0", "60"], t)
    # The stream of two sentences after 10 s of silence, as FLAC of 15 s:
    # 480 KiB as 16 kHz WAV, the sentences in its last 160 KiB.
    run(["sox", "-q", "stream.wav", "stream-long.flac", "pad", "10", "0"], t)
    # A WAV file cut short: its header promises a second more than it holds.
    with open(t + "/cut.wav", "wb") as f:
        size = int.from_bytes(wav[data + 4:data + 8], "little") + 32000
        f.write(wav[:data + 4] + size.to_bytes(4, "little") + wav[data + 8:])
    # A slot word spelt with an apostrophe.
    run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts-clock.wav",
         "set the alarm for ten o'clock"], t)
    run(["sox", "-q", "tts-clock.wav", "-r", "16000", "-c", "1", "-b", "16", "-e",
         "signed-integer", "clock.wav"], t)
    # Two slot words that sound the same tie: "right" and "write".
    run(["espeak-ng", "-v", "en-gb-x-rp", "-w", "tts-right.wav", "turn right"], t)
    run(["sox", "-q", "tts-right.wav", "-r", "16000", "-c", "1", "-b", "16", "-e",
         "signed-integer", "right.wav"], t)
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
        "spaced.fsa": "#FSA 1.0;\n0\t1\tturn on\n1\t2\tthe heater\n;\n",
        "short.fsa": "#FSA 1.0;\n" + "".join("0\t1\t%s\n" % w for w in
                                             ("yes", "no", "stop", "go", "pause", "play")) + ";\n",
        "slots.fsa": "#FSA 1.0;\n0\t1\tturn\n1\t2\ton\n1\t2\toff\n2\t3\tthe\n3\t4\t<place>\n"
                     "4\t5\t<device>\n;\n<place>:kitchen|bedroom;\n<device>:light|door;\n",
        "clock.fsa": "#FSA 1.0;\n0\t1\tset\n1\t2\tthe\n2\t3\talarm\n3\t4\tfor\n4\t5\t<time>\n"
                     ";\n<time>:nine o'clock|ten o'clock|eleven o'clock|noon;\n",
        "homophones.fsa": "#FSA 1.0;\n0\t1\tturn\n1\t2\t<way>\n;\n<way>:right|write|left;\n",
        "big.fsa": "#FSA 1.0;\n0\t1\tcall\n1\t2\t<name>\n;\n<name>:%s;\n" % "|".join(
            dictionary_words(10001)),
    }
    for name, text in grammars.items():
        with open(t + "/" + name, "w") as f:
            f.write(text)
    # The demo grammar saved with a byte-order mark, as some editors save.
    with open(t + "/bom.fsa", "wb") as f:
        f.write(b"\xef\xbb\xbf" + open(source + "/models/en/commands.fsa", "rb").read())
    # Raw audio whose first byte is zero; a work directory whose shared files
    # are links to a user's files and directory, with a stale log beside.
    with open(t + "/zero.raw", "wb") as f:
        f.write(b"\0\0" + open(t + "/speech.pcm", "rb").read())
    os.makedirs(t + "/mine")
    for name in ("oxa.log", "lexicon.bin"):
        with open(t + "/mine/" + name, "w") as f:
            f.write("mine\n")
    os.makedirs(t + "/linked/recognize")
    for name, to in (("oxa.log", "mine"), ("grammar.checked", "mine"),
                     ("lexicon.bin", "mine/lexicon.bin")):
        os.symlink(t + "/" + to, t + "/linked/recognize/" + name)
    os.makedirs(t + "/stale/recognize")
    with open(t + "/stale/recognize/oxa.log", "w") as f:
        f.write("an older run's log\n")
    with open(t + "/said.txt", "w") as f:
        f.write("close the garage door\n")
    os.makedirs(t + "/kept/demo")
    open(t + "/kept/demo/important.txt", "w").close()
    os.makedirs(t + "/work", exist_ok=True)
    shutil.copy(source + "/models/en/oxa.cfg", t + "/work/oxa.cfg")
    # What cannot be written: a work directory, a build tree. Root writes
    # anywhere unless it gives up its right to (setpriv, util-linux).
    os.makedirs(t + "/ro-work")
    shutil.copy(source + "/models/en/oxa.cfg", t + "/ro-work/oxa.cfg")
    os.makedirs(t + "/ro-build")
    os.symlink(build + "/tools", t + "/ro-build/tools")
    for d in ("ro-work", "ro-build"):
        os.chmod(t + "/" + d, 0o555)
    as_user = []
    if os.geteuid() == 0:
        as_user = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"]
        if run(as_user + ["sh", "-c", "touch ro-work/x"], t)[0] == 0:
            as_user = None
            print("note: root keeps writing where it may not: the read-only cases are left out")
    demo = ["build/release/tools/oxa_demo/oxa_demo", "-w", "work"]
    res = ["-r", "MLP_XN:1:models/en/en-am.bin", "-r", "WFST:2:models/en/lexicon.bin",
           "-r", "FSA:3:models/en/commands.fsa:WFST:2"]
    rec = ["scripts/recognize.sh"]
    english = ["-p", "woxa_param_language_type=1", "-p", "woxa_param_character_encoding=utf-8"]
    g = "models/en/commands.fsa"

    def homophones(what, out):
        # "right" and "write" sound the same: the slot word carries both, the
        # one the search kept first (an exact tie: either may be), and the
        # last line is that first one.
        m = re.search(r'"w":"([a-z%]+)","slot":"way"', out)
        words = m.group(1).split("%%") if m else []
        check(sorted(words) == ["right", "write"],
              "%s: no slot word right%%%%write (in either order) in\n%s" % (what, out))
        check(bool(words) and out.rstrip("\n").split("\n")[-1] == words[0],
              "%s: the last line is not the slot word's first alternative in\n%s" % (what, out))

    def in_order(*wanted, has=()):
        # Lines that come in this order, others between them or not, and the
        # texts `has` anywhere.
        def check_lines(what, out):
            for text in has:
                check(text in out, "%s: no \"%s\" in\n%s" % (what, text, out))
            lines = out.split("\n")
            at = 0
            for want in wanted:
                while at < len(lines) and lines[at] != want:
                    at += 1
                check(at < len(lines), "%s: no line \"%s\" after those before in\n%s"
                      % (what, want, out))
                at += 1
        return check_lines

    def sentence_lines(*wanted, has=()):
        # The lines that are neither texts nor messages are these, in this
        # order (an empty one among them too), and the texts `has` anywhere.
        def check_sentences(what, out):
            for text in has:
                check(text in out, "%s: no \"%s\" in\n%s" % (what, text, out))
            lines = [line for line in out.rstrip("\n").split("\n")
                     if not re.match(r"\[|added |oxa_demo: |recognize: ", line)]
            check(lines == list(wanted), "%s: sentence lines %r, not %r, in\n%s"
                  % (what, lines, list(wanted), out))
        return check_sentences

    def no_null_byte(what, out):
        check(out.endswith("\nturn on the kitchen light\n") and "null byte" not in out,
              "%s: not the sentence alone, without a shell warning, in\n%s" % (what, out))

    def links_replaced(what, out):
        # The links are replaced by the run's files; what they led to stays.
        check(out.endswith("\nturn on the kitchen light\n"), "%s: not recognised\n%s" % (what, out))
        r = t + "/linked/recognize/"
        check(not any(os.path.islink(r + n) for n in ("oxa.log", "grammar.checked", "lexicon.bin"))
              and sorted(os.listdir(t + "/mine")) == ["lexicon.bin", "oxa.log"]
              and all(open(t + "/mine/" + n).read() == "mine\n" for n in os.listdir(t + "/mine")),
              "%s: followed a link in the work directory" % what)

    def own_log(what, out):
        check(out.endswith("\nturn on the kitchen light\n")
              and "older" not in open(t + "/stale/recognize/oxa.log").read(),
              "%s: an older run's oxa.log is left in place\n%s" % (what, out))

    def said_not_read(what, out):
        # Spoken as written, not as espeak-ng's option to read a file.
        check(out.startswith('input: "-fsaid.txt" spoken by') and "garage" not in out,
              "%s: the sentence is read as an option\n%s" % (what, out))

    def kept(what, out):
        check("demo: recognised the sentence" in out and
              os.path.exists(t + "/kept/demo/important.txt") and
              os.path.exists(t + "/kept/demo/speech.wav"),
              "%s: removed a file of demo/, or no demo/speech.wav\n%s" % (what, out))

    # A full work file system: writes beyond the limit fail (ulimit -f, in
    # KiB, with the signal it raises ignored).
    def full(kib, command):
        return ["bash", "-c", "ulimit -f %d; trap '' XFSZ; exec %s" % (kib, command)]

    cannot_write = ("recognize: cannot write in %s/recognize, where each run keeps its work "
                    "files (oxa.cfg, the grammar, the lexicon, oxa.log)")

    def whole(*has, told=False):
        # The texts `has`, and no warning of audio cut short or more than
        # its header states (nothing is), unless `told`; no name of a path
        # the caller never gave.
        def check_whole(what, out):
            for text in has:
                check(text in out, "%s: no \"%s\" in\n%s" % (what, text, out))
            check(told or ("cut short" not in out and "more than its header" not in out),
                  "%s: a warning of audio cut short or longer than stated:\n%s" % (what, out))
            check("/dev/stdin" in what or "/dev/stdin" not in out,
                  "%s: a message names /dev/stdin, which the caller never gave:\n%s" % (what, out))
        return check_whole

    def streamed_whole(what, out):
        in_order("turn on the kitchen light", "close the garage door",
                 has=("converted to 16000 Hz",))(what, out)
        check("cut short" not in out, "%s: the audio was cut short on its way:\n%s" % (what, out))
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
        # Resource ids are the engine's, 0 to the largest signed 32-bit
        # number: others are refused before the engine runs, not wrapped
        # onto an id in range or left for the engine to refuse.
        (demo + ["-r", "MLP_XN:4294967297:models/en/en-am.bin", speech], 2,
         "oxa_demo: -r MLP_XN:4294967297:models/en/en-am.bin: the id \"4294967297\" is not a "
         "whole number from 0 to 2147483647"),
        (demo + ["-r", "MLP_XN:-2147483649:models/en/en-am.bin", speech], 2,
         "the id \"-2147483649\" is not a whole number from 0 to 2147483647"),
        (demo + ["-r", "MLP_XN:-1:models/en/en-am.bin", speech], 2,
         "oxa_demo: -r MLP_XN:-1:models/en/en-am.bin: the id \"-1\" is not a whole number from 0 "
         "to 2147483647"),
        (demo + res[:4] + ["-r", "FSA:3:models/en/commands.fsa:WFST:4294967298", speech], 2,
         "oxa_demo: -r FSA:3:models/en/commands.fsa:WFST:4294967298: the dependency's id "
         "\"4294967298\" is not a whole number from 0 to 2147483647"),
        (demo + res[:4] + ["-r", "FSA:3:models/en/commands.fsa:WFST:-2", speech], 2,
         "the dependency's id \"-2\" is not a whole number from 0 to 2147483647"),
        # A resource file past the engine's 32-bit length is refused, not
        # taken as its size's low 32 bits.
        (demo + ["-r", "MLP_XN:1:huger.bin", speech], 2,
         "oxa_demo: resource MLP_XN:1: huger.bin holds 4294967705 bytes; the engine takes a "
         "resource of at most 4294967295 bytes"),
        (demo + res[:4] + ["-r", "FSA:3:huge.bin:WFST:2", speech], 2,
         "oxa_demo: resource FSA:3: huge.bin holds 4294967296 bytes; the engine takes a "
         "resource of at most 4294967295 bytes"),
        # "--" ends the options: the names after it may start with "-".
        (demo + res + english + ["--", "-speech.wav"], 0, "\nturn on the kitchen light\n"),
        (rec + ["--", g, "-speech.wav"], 0, "\nturn on the kitchen light\n"),
        (["scripts/demo.sh", "--", "--help"], 0,
         ('input: "--help" spoken by', 'demo: nothing matched "--help"')),
        # A resource added twice, a setting's value that is no number: the
        # codes' meanings.
        (demo + res + ["-r", "FSA:3:models/en/commands.fsa:WFST:2", speech], 1,
         "oxa_demo: wOxaResourceAdd FSA:3 failed: 15017 (resources: a resource of that type and "
         "id is already loaded)"),
        (demo + res + ["-p", "wfea_param_cmn_type=abc", speech], 1,
         "oxa_demo: wOxaSetParameter wfea_param_cmn_type failed: 11013 (features: an unknown "
         "parameter, or a value not of its kind)"),
        (demo + res + ["-f", "readable,foo", speech], 2,
         "oxa_demo: -f readable,foo: no result format \"foo\" (formats: readable, plain, htk, "
         "vad, pgs, intent)"),
        (demo[:1] + ["--help"], 0,
         ("usage: oxa_demo -w WORKDIR", "\n  -f FORMATS ", "\n  --pad-edges=noise\n")),
        (rec + ["--help"], 0, ("usage: scripts/recognize.sh", "\nGRAMMAR is a grammar text")),
        (rec, 2, "usage: scripts/recognize.sh"),
        (rec + ["--threshold", "high", g, speech], 2,
         "recognize: --threshold takes a whole number of at most 18 digits, not \"high\""),
        (rec + ["--threshold", "99999999999999999999", g, speech], 2,
         "recognize: --threshold takes a whole number of at most 18 digits, not "
         "\"99999999999999999999\""),
        (rec + ["--threshold", "1.5", g, speech], 2,
         "recognize: --threshold takes a whole number of at most 18 digits, not \"1.5\""),
        (rec + ["nope.fsa", speech], 2, "recognize: grammar nope.fsa: no such file"),
        (rec + ["dir", speech], 2, "recognize: grammar dir is a directory, not a file"),
        (rec + ["empty.fsa", speech], 2, "recognize: grammar empty.fsa is empty"),
        (rec + ["blanks.fsa", speech], 2,
         "recognize: grammar blanks.fsa line 3: fields separated by blanks; a net line reads "
         "FROM<TAB>TO<TAB>WORD: \"1 2 on\""),
        (rec + ["spaced.fsa", speech], 2,
         "recognize: grammar spaced.fsa line 2: the word \"turn on\" holds a blank; a net line "
         "holds one word: give each word a line of its own, or make them a slot word "
         "(<NAME>:turn on;)"),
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
        # A grammar after a byte-order mark is read without it.
        (rec + ["bom.fsa", speech], 0, "\nturn on the kitchen light\n"),
        (rec + ["wrong.fsa", speech], 1,
         "oxa_demo: first ERROR line in build/release/recognize/oxa.log: buildFsaNet | grammar "
         "line 3: node 2 is never reached from node 0"),
        # Paths in messages as the caller can use them, from another directory.
        (["bash", "-c", "cd dir && ../scripts/recognize.sh ../wrong.fsa ../speech.wav"], 1,
         ("oxa_demo: first ERROR line in %s/build/release/recognize/oxa.log: " % t,
          "recognize: the engine failed (log: %s/build/release/recognize/oxa.log)" % t)),
        # A work path holding ":", which resource arguments split on; links
        # in place of the shared files; a run's log replaces an older one
        # even when empty; raw audio starting with a zero byte.
        (["env", "OXA_WORK_DIR=work:dir"] + rec + [g, speech], 0, "\nturn on the kitchen light\n"),
        (["env", "OXA_WORK_DIR=linked"] + rec + [g, speech], 0, links_replaced),
        (["env", "OXA_WORK_DIR=stale"] + rec + [g, speech], 0, own_log),
        (rec + [g, "zero.raw"], 0, no_null_byte),
        # A WAV file or FLAC read from a pipe.
        (["bash", "-c", "sox speech.wav -t wav - | scripts/recognize.sh %s /dev/stdin" % g], 0,
         "\nturn on the kitchen light\n"),
        (["bash", "-c", "scripts/recognize.sh %s <(cat speech.flac)" % g], 0,
         "\nturn on the kitchen light\n"),
        # A full work file system: the one message, exit status 1.
        # (Audio from a pipe is copied into the work directory; converted
        # audio is not: it streams into oxa_demo.)
        (full(8, "scripts/recognize.sh %s <(cat st.wav)" % g), 1, cannot_write % "build/release"),
        (full(100, "env OXA_WORK_DIR=full scripts/recognize.sh %s %s" % (g, speech)), 1,
         cannot_write % "full"),
        (full(8, "env OXA_WORK_DIR=dfull scripts/demo.sh"), 1,
         "demo: cannot write in dfull/demo, where the spoken sentence goes: make it writable, or "
         "name another directory with OXA_WORK_DIR"),
        # Converted audio streams into oxa_demo through a pipe: more of it
        # than the work file system holds is recognised, none of it cut
        # short by a write that failed on the way (the sentences come after
        # the first 400 KiB).
        (full(400, "scripts/recognize.sh --vad %s stream-long.flac" % g), 0, streamed_whole),
        # demo.sh: a sentence starting with "-" is spoken; an existing demo/
        # keeps its files.
        (["scripts/demo.sh", "--version"], 0,
         ('input: "--version" spoken by', 'demo: nothing matched "--version"')),
        # ... but --help is the usage, as for recognize.sh.
        (["scripts/demo.sh", "--help"], 0,
         lambda what, out: check(out.startswith("usage: scripts/demo.sh") and
                                 "\nSENTENCE: what to say" in out and "input:" not in out,
                                 "%s: not the usage alone:\n%s" % (what, out))),
        (["scripts/demo.sh", "-fsaid.txt"], 0, said_not_read),
        (["env", "OXA_WORK_DIR=kept", "scripts/demo.sh"], 0, kept),
        # Converted; raw by its name; a threshold above the sentence's score.
        (rec + [g, "st.wav"], 0,
         ("recognize: st.wav holds 44100 Hz, 2 channels, 32-bit float: converted to 16000 Hz, "
          "1 channel, 16-bit integer PCM with sox\n", "\nturn on the kitchen light\n")),
        (rec + ["--threshold", "1000000", g, "speech.pcm"], 0,
         "recognize: nothing matched: the best sentence \"turn on the kitchen light\" scores"),
        # Tight cuts: the edges get silence.
        (rec + ["short.fsa", "tight-play.wav"], 0, "\nplay\n"),
        (rec + ["short.fsa", "tight-pause.wav"], 0, "\npause\n"),
        # oxa_demo's pad modes: noise like the edge's, silence by its name;
        # a mode it does not have is refused. The noise pad leaves the tight
        # word's confidence near the bundled rejection threshold (sox's
        # dither makes each run's audio differ a little), so the pad is
        # checked with rejection off.
        (demo + res[:4] + ["-r", "FSA:3:short.fsa:WFST:2"] + english
         + ["-p", "woxa_param_reject_score=0", "--pad-edges=noise", "tight-play.wav"], 0,
         "\nplay\n"),
        (demo + res[:4] + ["-r", "FSA:3:short.fsa:WFST:2"] + english
         + ["--pad-edges=silence", "tight-pause.wav"], 0, "\npause\n"),
        (demo + res + ["--pad-edges=loud", speech], 2,
         "oxa_demo: --pad-edges=loud: no pad mode \"loud\" (modes: silence, noise)"),
        (demo + res + ["--pad-edges=", speech], 2,
         "oxa_demo: --pad-edges=: no pad mode \"\" (modes: silence, noise)"),
        # Voice activity: each utterance's texts, then its sentence on a line
        # of its own.
        (rec + ["--vad", g, "stream.wav"], 0,
         in_order("turn on the kitchen light", "close the garage door",
                  has=("added MLP_VAD 4 (", "\n[vad #1] "))),
        # One line for every utterance: an empty one, in its place, for the
        # utterance that matched nothing.
        (rec + ["--vad", g, "stream-miss.wav"], 0,
         sentence_lines("turn on the kitchen light", "", "close the garage door",
                        has=("oxa_demo: utterance 2: nothing matched\n",))),
        # Without --vad, more speech after a pause gets a hint.
        (rec + [g, "stream.wav"], 0,
         "recognize: stream.wav holds 2 stretches of speech apart by pauses: without --vad it is "
         "one utterance, of which one sentence comes back; --vad recognises each"),
        # WAV files written to a pipe are read to their end; MP3 and FLAC
        # are converted; a recording over 60 s needs --vad.
        (demo + res + english + ["pipe-ff.wav"], 0, "\nturn on the kitchen light\n"),
        (rec + [g, "pipe-sox.wav"], 0, "\nturn on the kitchen light\n"),
        # A WAV file cut short is read as far as it goes, with a warning.
        (rec + [g, "cut.wav"], 0,
         ("oxa_demo: warning: cut.wav is cut short: its header promises ",
          " bytes of audio, the file holds ", "\nturn on the kitchen light\n")),
        (rec + [g, "speech.mp3"], 0,
         whole("recognize: speech.mp3 holds MP3 audio, 22050 Hz, 1 channel: converted to 16000 "
               "Hz, 1 channel, 16-bit integer PCM with sox\n", "\nturn on the kitchen light\n")),
        (rec + ["--vad", g, "speech.mp3"], 0,
         whole("recognize: speech.mp3 holds MP3 audio", "\nturn on the kitchen light\n")),
        # Audio from standard input, "-" or /dev/stdin: MP3 as from a file
        # (sox tells it only by its name), a WAV file whose header states a
        # length shorter than what follows.
        (["bash", "-c", "cat speech.mp3 | scripts/recognize.sh %s /dev/stdin" % g], 0,
         whole("recognize: /dev/stdin holds MP3 audio", "\nturn on the kitchen light\n")),
        (["bash", "-c", "cat speech.mp3 | scripts/recognize.sh --vad %s -" % g], 0,
         whole("recognize: standard input holds MP3 audio", "\nturn on the kitchen light\n")),
        (["bash", "-c", "scripts/recognize.sh %s - <speech.wav" % g], 0,
         whole("\nturn on the kitchen light\n")),
        # Audio is told by its bytes, whatever its name: MP3 on standard
        # input from a file, or named without .mp3.
        (["bash", "-c", "scripts/recognize.sh %s - <speech.mp3" % g], 0,
         whole("recognize: standard input holds MP3 audio, 22050 Hz, 1 channel: converted",
               "\nturn on the kitchen light\n")),
        (rec + [g, "speech-mp3"], 0,
         whole("recognize: speech-mp3 holds MP3 audio, 22050 Hz, 1 channel: converted",
               "\nturn on the kitchen light\n")),
        (rec + ["--vad", g, "speech-mp3"], 0,
         whole("recognize: speech-mp3 holds MP3 audio", "\nturn on the kitchen light\n")),
        (["bash", "-c", "cat speech.wav speech.pcm | scripts/recognize.sh --vad %s /dev/stdin" % g],
         0, whole("oxa_demo: warning: /dev/stdin holds more than its header states: its %d bytes "
                  "of audio are read, the %d bytes after them are not"
                  % (len(wav) - data - 8, len(wav) - data - 8), "\nturn on the kitchen light\n",
                  told=True)),
        (rec + [g, "speech.flac"], 0,
         ("recognize: speech.flac holds FLAC audio, 22050 Hz, 1 channel: converted to 16000 Hz, "
          "1 channel, 16-bit integer PCM with sox\n", "\nturn on the kitchen light\n")),
        (rec + [g, "long.wav"], 2,
         ("recognize: long.wav lasts 61.", " s; without --vad it is one utterance, of at most "
          "60 s: --vad cuts a longer recording into utterances")),
        # Slots: the whole sentence, slot words with their slot's name; words
        # that tie come as alternatives, of which the sentence takes the best;
        # a slot of more than 10000 words is refused.
        (rec + ["slots.fsa", speech], 0,
         ('"w":"kitchen","slot":"place"', "\nturn on the kitchen light\n")),
        (demo + res[:4] + ["-r", "FSA:3:homophones.fsa:WFST:2", "-p",
                           "wdec_param_fsa_slot_nbest=1", "-f", "readable,htk"] + english
         + ["right.wav"], 0, homophones),
        # A slot word with an apostrophe comes back as written.
        (rec + ["clock.fsa", "clock.wav"], 0, "\nset the alarm for ten o'clock\n"),
        (rec + ["big.fsa", speech], 2,
         "recognize: grammar big.fsa: slot <name> has 10001 words; a slot holds at most 10000 (the engine refuses the grammar, 15211)"),
    ]
    if as_user is not None:
        own = "OXA_WORK_DIR=" + t + "/own"
        cases += [
            (as_user + demo[:1] + ["-w", "ro-work"] + res + [speech], 2,
             "oxa_demo: the work directory ro-work is not writable: the engine writes its log, "
             "oxa.log, there"),
            (as_user + ["env", "OXA_BUILD_DIR=ro-build"] + rec + [g, speech], 1,
             "recognize: cannot write in ro-build/recognize, where each run keeps its work files "
             "(oxa.cfg, the grammar, the lexicon, oxa.log): make it writable, or name another "
             "directory with OXA_WORK_DIR"),
            (as_user + ["env", "OXA_BUILD_DIR=ro-build", own] + rec + [g, speech], 0,
             "\nturn on the kitchen light\n"),
            (as_user + ["env", "OXA_BUILD_DIR=ro-build", "scripts/demo.sh"], 1,
             "demo: cannot write in ro-build/demo, where the spoken sentence goes: make it "
             "writable, or name another directory with OXA_WORK_DIR"),
        ]
    for cmd, status, messages in cases:
        got_status, out = run(cmd, t)
        what = " ".join(cmd)
        check(got_status == status, "%s: exit status %d, not %d\n%s" % (what, got_status, status, out))
        if callable(messages):
            messages(what, out)
            continue
        for message in messages if isinstance(messages, tuple) else (messages,):
            check(message in out, "%s: no \"%s\" in\n%s" % (what, message, out))
        if status == 2 or (isinstance(messages, str) and " cannot write in " in messages):
            check(out.count("\n") == 1, "%s: one line, not\n%s" % (what, out))
    # oxa_demo reads its audio in blocks as it writes it, from a file or a
    # pipe: its peak memory does not grow with the audio's length. The
    # engine ends an utterance at 60 s, and over a long silence its peak
    # levels off within the first four minutes (measured in a Release build
    # with the bundled model: 53.8 MB at two and a half, 55.9 at four, 56.0
    # at five, eight and ten); from four minutes of audio to eight (7.3 MiB
    # more of it), read from a file or from a pipe, the peak may grow by a
    # third of that, which a reader holding the audio (or copying it from a
    # pipe) passes three times over. Under AddressSanitizer the programs run
    # without its quarantine, so freed blocks are reused as without it. The
    # bundled warp lanes are off here: their rescue of a 60 s utterance adds
    # the memory of its decodes once, whichever minute it comes in (the
    # peak with them levels off too, by five minutes), and it is the reader
    # that is measured.
    run(["sox", "-q", speech, "four-minutes.wav", "pad", "0", "240"], t)
    run(["sox", "-q", speech, "eight-minutes.wav", "pad", "0", "480"], t)
    asan = os.environ.get("ASAN_OPTIONS", "")
    asan = (asan + ":" if asan else "") + "quarantine_size_mb=0"

    def peak_kib(audio, piped=False):
        code = ("import resource, subprocess, sys\n"
                "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
                "stderr=subprocess.DEVNULL)\n"
                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        command = demo + res + english + ["-p", "woxa_param_warp_factors=", "--pad-edges"]
        if piped:
            command = ["bash", "-c", 'cat "$1" | "${@:2}" /dev/stdin', "-", audio] + command
        else:
            command += [audio]
        out = run(["env", "ASAN_OPTIONS=" + asan, sys.executable, "-c", code] + command, t)[1]
        return int(out)
    more = (os.path.getsize(t + "/eight-minutes.wav") -
            os.path.getsize(t + "/four-minutes.wav")) // 1024
    shorter = peak_kib("four-minutes.wav")
    for piped in (False, True):
        grown = peak_kib("eight-minutes.wav", piped) - shorter
        check(grown < more // 3,
              "oxa_demo holds the audio%s: eight minutes take %d KiB more memory than four, "
              "whose audio is %d KiB less" % (" from a pipe" if piped else "", grown, more))
    check_concurrent_runs(t)
    check_concurrent_demos(t)
    check_ros2_tree(source, t)
    check_build_progress(t)
    if failures:
        print("%d failure(s)" % len(failures), file=sys.stderr)
        return 1
    print("passed: %d cases, docs/engine.md, README.md" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
