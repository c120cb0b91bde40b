#!/usr/bin/env python3
"""scripts/recognize.sh and scripts/demo.sh on a full work file system, and
recognize.sh printing each utterance as it ends (--vad from a pipe, --mic).

1. A table of free-space levels of a small work file system (a tmpfs mounted
   in a mount namespace of the run's own, which goes with it), with and
   without the lexicon already written there: each run of recognize.sh (a
   file, and --vad from a pipe) and of demo.sh either recognises the
   sentence (exit 0) or fails with a message naming the full file system
   (not 0), every line of standard error one of the scripts' own.
2. --vad from a pipe: the first sentence comes before the input ends (the
   writer waits for it), and 60 s of audio read past it leave the work
   directory as small as before (the stream is not copied there).
3. --mic with a stand-in arecord that plays sentences: each sentence is
   printed as it is spoken; Ctrl-C (SIGINT to the process group) ends the
   run with exit status 0 after the sentence that was still being spoken.
   With one that fails as arecord does without a capture device: nothing on
   standard output, one message with the recorder's reason, exit status 1.

Usage: stream_and_full_disk_test.py SOURCE_DIR BUILD_DIR. Exit 77 (skipped)
when espeak-ng, sox or the pronunciation dictionary is missing; part 1 is
left out, with a note, where no tmpfs can be mounted.
"""
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

DICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
WAIT = 120  # seconds: far beyond any run here; only a hang reaches it
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def sentences(out):
    """The lines of recognize.sh's output that are no result text."""
    return [line for line in out.split("\n")
            if line and not line.startswith("[") and not re.match(r"added [A-Z_]+ \d+ \(", line)
            and not line.startswith("input: ")]


def speak(t, name, text, silence_after=1.0):
    """`name`.raw: `text` spoken, 16 kHz mono 16-bit, with silence after."""
    subprocess.run(["espeak-ng", "-v", "en-gb-x-rp", "-w", t + "/tts.wav", text], check=True)
    subprocess.run(["sox", "-q", t + "/tts.wav", "-r", "16000", "-c", "1", "-b", "16", "-e",
                    "signed-integer", "-t", "raw", "%s/%s.raw" % (t, name), "pad", "0.3",
                    str(silence_after)], check=True)
    return open("%s/%s.raw" % (t, name), "rb").read()


def mounter():
    """The command prefix that runs a command in a mount namespace of its own,
    where it may mount a tmpfs (as root, or as root of a user namespace);
    None when neither works."""
    probe = tempfile.mkdtemp(prefix="mount_probe_")
    try:
        for prefix in (["unshare", "--mount"], ["unshare", "--user", "--map-root-user", "--mount"]):
            p = subprocess.run(prefix + ["sh", "-c", 'mount -t tmpfs -o size=64k tmpfs "$0"', probe],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if p.returncode == 0:
                return prefix
        return None
    finally:
        os.rmdir(probe)


# Mounts an 8 MiB tmpfs on $0, writes the lexicon there when $2 names one,
# fills it up to $1 KiB free, and runs the rest in the current directory.
FILL = r'''
mount -t tmpfs -o size=8m tmpfs "$0" || exit 99
free=$1 lexicon=$2
shift 2
if [ -n "$lexicon" ]; then
  mkdir -p "$0/recognize" && cp "$lexicon" "$0/recognize/lexicon.bin" || exit 99
fi
avail=$(($(stat -f -c '%a * %S' "$0")))
fallocate -l $((avail - free * 1024)) "$0/filler" || exit 99
exec "$@"
'''


def check_full_disk(t, prefix, lexicon):
    """recognize.sh and demo.sh on a work file system with little room."""
    g = "models/en/commands.fsa"
    commands = [
        ("recognize.sh", ["scripts/recognize.sh", g, "speech.wav"], "turn on the kitchen light"),
        ("recognize.sh --vad from a pipe",
         ["bash", "-c", "cat stream.wav | scripts/recognize.sh --vad %s /dev/stdin" % g],
         "close the garage door"),
        ("demo.sh", ["scripts/demo.sh"], "turn on the kitchen light"),
    ]
    own = re.compile(r"(recognize|demo|oxa_demo): ")
    outcomes = {}
    # Without the lexicon written, the lexicon writer meets the full disk
    # (the levels below it fail earlier, the ones above are those with it).
    for free_kib, lexicon_there in ((8, False), (1000, False), (8, True), (64, True), (1000, True),
                                    (4000, True)):
        for name, cmd, want in commands:
            work = tempfile.mkdtemp(prefix="full_", dir=t)
            env = dict(os.environ, OXA_WORK_DIR=work)
            p = subprocess.run(prefix + ["bash", "-c", FILL, work, str(free_kib),
                                         lexicon if lexicon_there else ""] + cmd,
                               cwd=t, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=WAIT)
            os.rmdir(work)
            print("%s, %d KiB free%s: exit status %d" % (
                name, free_kib, ", the lexicon there" if lexicon_there else "", p.returncode),
                flush=True)
            out = p.stdout.decode("utf-8", "replace")
            err = p.stderr.decode("utf-8", "replace")
            what = "%s, %d KiB free%s: exit status %d\n%s%s" % (
                name, free_kib, ", the lexicon there" if lexicon_there else "", p.returncode,
                out, err)
            check(p.returncode != 99, what + "\n(the small file system was not made)")
            outcomes[(free_kib, lexicon_there, name)] = p.returncode
            if p.returncode == 0:
                check(want in sentences(out), what + "\n(success without the sentence)")
            else:
                check(re.search(r"the file system of|its file system is full", err) is not None
                      and re.search(r"is full \(\d+ KiB free\)", err) is not None
                      and os.path.basename(work) in err,
                      what + "\n(a failure that does not name the full file system)")
            check(all(own.match(line) for line in err.rstrip("\n").split("\n") if line),
                  what + "\n(a line on standard error that is none of the scripts' own)")
    # The table spans both outcomes: nothing fits in 8 KiB; everything in
    # 4000 KiB with the lexicon written.
    check(all(outcomes[(8, there, n)] != 0 for there in (False, True) for n, _, _ in commands)
          and all(outcomes[(1000, False, n)] != 0 for n, _, _ in commands),
          "a run with 8 KiB free, or 1000 KiB and no lexicon, succeeded: %s" % outcomes)
    check(all(outcomes[(4000, True, n)] == 0 for n, _, _ in commands),
          "a run with 4000 KiB free and the lexicon there failed: %s" % outcomes)


def lines_of(stream):
    """A queue of the lines of `stream`, None at its end."""
    q = queue.Queue()

    def pump():
        for line in stream:
            q.put(line.decode("utf-8", "replace").rstrip("\n"))
        q.put(None)
    threading.Thread(target=pump, daemon=True).start()
    return q


def next_sentence(q, seen):
    """The next sentence line (the other lines kept in `seen`); None at the
    end or after WAIT seconds."""
    while True:
        try:
            line = q.get(timeout=WAIT)
        except queue.Empty:
            return None
        if line is None:
            return None
        seen.append(line)
        if sentences(line):
            return line


def du_kib(path, leave_out):
    total = 0
    for root, _, files in os.walk(path):
        for f in files:
            if f not in leave_out:
                try:
                    total += os.lstat(os.path.join(root, f)).st_blocks * 512
                except FileNotFoundError:
                    pass
    return total // 1024


def wav_to_pipe(pcm):
    """A WAV header as a writer to a pipe leaves it (sizes unknown)."""
    h = b"RIFF" + b"\xff" * 4 + b"WAVEfmt " + (16).to_bytes(4, "little")
    h += (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + (16000).to_bytes(4, "little")
    h += (32000).to_bytes(4, "little") + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
    return h + b"data" + b"\xff" * 4 + pcm


def with_lexicon(t, work):
    """`work` as a work directory that has the lexicon."""
    os.makedirs(work + "/recognize")
    shutil.copy(t + "/lexicon.bin", work + "/recognize/lexicon.bin")


def check_vad_pipe(t, first, second):
    """--vad from a pipe prints the first sentence while the writer still
    holds the rest back, and does not copy the stream to disk."""
    work = t + "/live"
    with_lexicon(t, work)
    env = dict(os.environ, OXA_WORK_DIR=work)
    p = subprocess.Popen(["scripts/recognize.sh", "--vad", "models/en/commands.fsa", "/dev/stdin"],
                         cwd=t, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    released, past = threading.Event(), threading.Event()
    quiet = b"\x00\x00" * 16000 * 60  # 60 s, 1.9 MB

    def write():
        try:
            p.stdin.write(wav_to_pipe(first) + quiet)
            p.stdin.flush()
            past.set()
            released.wait(WAIT)
            p.stdin.write(second)
            p.stdin.close()
        except BrokenPipeError:
            past.set()
    threading.Thread(target=write, daemon=True).start()
    out, seen = lines_of(p.stdout), []
    line = next_sentence(out, seen)
    check(line == "turn on the kitchen light" and not released.is_set(),
          "--vad from a pipe: the first sentence did not come before the input ended: %r\n%s"
          % (line, "\n".join(seen)))
    # Its 60 s of quiet have gone into the pipe, all but what the pipe holds
    # read: the work directory holds no copy of them.
    past.wait(WAIT)
    held = du_kib(work, ("lexicon.bin", "grammar.checked", "oxa.log"))
    check(held < 512, "--vad from a pipe: the work directory holds %d KiB with 1.9 MB of the "
          "stream read" % held)
    released.set()
    line = next_sentence(out, seen)
    p.wait(WAIT)
    err = p.stderr.read().decode("utf-8", "replace")
    check(p.returncode == 0 and line == "close the garage door",
          "--vad from a pipe: exit status %s, second sentence %r\n%s\n%s"
          % (p.returncode, line, "\n".join(seen), err))


# The stand-in recorder: checks it is asked for 16 kHz mono 16-bit raw
# audio, plays the first sentence, waits for the test's go-ahead, plays the
# second and then the third without the silence that would end it, waits
# until the reader has taken all of it from the pipe, says so, and waits to
# be interrupted.
RECORDER = r'''#!/usr/bin/env python3
import fcntl, os, signal, struct, sys, termios, time
signal.signal(signal.SIGINT, signal.SIG_DFL)
d = sys.argv[0].rsplit("/", 2)[0]
args = " ".join(sys.argv[1:])
if not all(a in args for a in ("-t raw", "-f S16_LE", "-r 16000", "-c 1")):
    sys.exit("arecord: unexpected arguments " + args)
out = sys.stdout.buffer
def wait_for(name):
    for _ in range(1200):
        if os.path.exists(d + "/" + name):
            return
        time.sleep(0.1)
    sys.exit("arecord: no " + name)
out.write(open(d + "/one.raw", "rb").read()); out.flush()
wait_for("go")
out.write(open(d + "/two.raw", "rb").read() + open(d + "/three.raw", "rb").read()); out.flush()
while struct.unpack("i", fcntl.ioctl(1, termios.FIONREAD, b"\0\0\0\0"))[0] > 0:
    time.sleep(0.05)
open(d + "/played", "w").close()
time.sleep(600)
'''


def check_mic(t):
    """--mic: each sentence as it is spoken; Ctrl-C finishes the one still
    being spoken, prints it and exits 0."""
    os.makedirs(t + "/bin")
    with open(t + "/bin/arecord", "w") as f:
        f.write(RECORDER)
    os.chmod(t + "/bin/arecord", 0o755)
    with_lexicon(t, t + "/mic")
    env = dict(os.environ, OXA_WORK_DIR=t + "/mic", PATH=t + "/bin:" + os.environ["PATH"])
    p = subprocess.Popen(["scripts/recognize.sh", "--mic", "models/en/commands.fsa"], cwd=t,
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True)
    out, seen = lines_of(p.stdout), []
    first = next_sentence(out, seen)
    check(first == "turn on the kitchen light" and not os.path.exists(t + "/go"),
          "--mic: not the first sentence before the second was played: %r\n%s"
          % (first, "\n".join(seen)))
    open(t + "/go", "w").close()
    second = next_sentence(out, seen)
    check(second == "close the garage door", "--mic: second sentence %r" % second)
    for _ in range(WAIT * 10):
        if os.path.exists(t + "/played") or p.poll() is not None:
            break
        threading.Event().wait(0.1)
    try:
        os.killpg(p.pid, signal.SIGINT)
    except ProcessLookupError:  # it ended before
        pass
    third = next_sentence(out, seen)
    try:
        p.wait(WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    finally:
        try:
            os.killpg(p.pid, signal.SIGKILL)  # the stand-in recorder, were it left
        except ProcessLookupError:
            pass
    err = p.stderr.read().decode("utf-8", "replace")
    check(p.returncode == 0 and third == "open the bedroom window",
          "--mic: after Ctrl-C exit status %s, last sentence %r\n%s\n%s"
          % (p.returncode, third, "\n".join(seen), err))


# A recorder without a capture device: ALSA's lines, then its own.
NO_DEVICE = r'''#!/bin/sh
echo "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default" >&2
echo "arecord: main:831: audio open error: No such file or directory" >&2
exit 1
'''


def check_mic_no_device(t):
    """--mic when the recorder fails before any audio: no result made up
    from nothing, only the message with the recorder's reason."""
    os.makedirs(t + "/nodevice")
    with open(t + "/nodevice/arecord", "w") as f:
        f.write(NO_DEVICE)
    os.chmod(t + "/nodevice/arecord", 0o755)
    env = dict(os.environ, OXA_WORK_DIR=t + "/mic", PATH=t + "/nodevice:" + os.environ["PATH"])
    p = subprocess.run(["scripts/recognize.sh", "--mic", "models/en/commands.fsa"], cwd=t,
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
    out = p.stdout.decode("utf-8", "replace")
    err = p.stderr.decode("utf-8", "replace")
    check(p.returncode == 1 and out == "" and err.count("\n") == 1 and err.startswith(
        "recognize: arecord could not record from the default capture device: arecord: "
        "main:831: audio open error: No such file or directory"),
        "--mic without a capture device: exit status %d\n%s%s" % (p.returncode, out, err))


def main(source, build):
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print("skipped: no " + tool)
            return 77
    if not os.path.exists(DICT):
        print("skipped: no pronunciation dictionary " + DICT)
        return 77
    t = tempfile.mkdtemp(prefix="stream_test_")
    try:
        os.makedirs(t + "/models/en")
        os.symlink(source + "/scripts", t + "/scripts")
        for f in ("en-am.bin", "oxa.cfg", "commands.fsa", "en-vad.bin", "Kestrum.cfg"):
            os.symlink(source + "/models/en/" + f, t + "/models/en/" + f)
        os.environ["OXA_BUILD_DIR"] = build
        one = speak(t, "one", "turn on the kitchen light")
        two = speak(t, "two", "close the garage door")
        speak(t, "three", "open the bedroom window", silence_after=0)
        with open(t + "/stream.raw", "wb") as f:
            f.write(one + two)
        for name in ("one", "stream"):
            subprocess.run(["sox", "-q", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e",
                            "signed-integer", "%s/%s.raw" % (t, name),
                            "%s/%s.wav" % (t, "speech" if name == "one" else name)], check=True)
        # The lexicon, written once by the project's writer.
        subprocess.run([build + "/tools/en_resources/en_resources", "--dict", DICT, "--lexicon",
                        t + "/lexicon.bin"], check=True)
        prefix = mounter()
        if prefix is None:
            print("note: no tmpfs can be mounted here: the full file system cases are left out")
        else:
            check_full_disk(t, prefix, t + "/lexicon.bin")
        check_vad_pipe(t, one, two)
        check_mic(t)
        check_mic_no_device(t)
    finally:
        shutil.rmtree(t, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures), file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
