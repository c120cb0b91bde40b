#!/usr/bin/env bash
# Recognises one utterance (with --vad, every utterance of a stream) against
# a command grammar with the bundled English model (models/en), through the
# example application oxa_demo.
#
#   scripts/recognize.sh [--threshold N] [--raw] [--vad] [--] GRAMMAR AUDIO
#   scripts/recognize.sh [--threshold N] --mic [--] GRAMMAR
#
# GRAMMAR is a grammar text (docs/grammar.md) whose words, slot words
# included, are in the pronunciation dictionary (CMUdict of
# pocketsphinx-en-us), in any case, with at most 10000 words a slot; a UTF-8
# byte-order mark before it is left out. AUDIO is a WAV file (one at another
# rate, channel count or sample format, and any other file sox reads, such
# as MP3 or FLAC, is converted to 16 kHz mono 16-bit with sox, which is said
# on standard error, and streams into oxa_demo through a pipe as raw PCM,
# whatever its length; audio from a pipe, such as "-" or /dev/stdin
# (standard input) or <(...), is copied into the run's directory first, or
# with --vad read as it comes, its first 64 KiB kept to tell its kind), or raw
# 16 kHz mono 16-bit PCM given with --raw or a name ending in .raw or .pcm;
# without --vad, at most 60 s of it (one utterance). Audio is told by its
# first bytes (WAV, MP3, FLAC, Ogg, AIFF), whatever its name says, a file
# named without its kind's extension and standard input included. "--" ends
# the options: the names after it may start with "-". Audio cut tight at its
# first or last sound gets a tenth of a second of silence before or after it
# (oxa_demo --pad-edges): a grammar's paths open and close with silence.
# --threshold N (a whole number of at most 18 digits): a sentence whose score
# ("sc" of the readable result) is below N counts as nothing matched.
# --vad: AUDIO is a stream of any number of utterances, which the English
# voice activity model (models/en/en-vad.bin, models/en/Kestrum.cfg) cuts
# apart; each is recognised on its own, and its texts and sentence are
# printed when it ends. Without it, audio that holds more speech after a
# pause of 0.7 s or more gets a hint on standard error.
# --mic: as --vad, from the default capture device (ALSA's arecord, 16 kHz
# mono), each sentence printed as it is spoken, until interrupted (Ctrl-C),
# which finishes what was heard, prints it and exits with status 0. A
# recorder that fails (no capture device) gets one message with its reason,
# and exit status 1.
#
# Prints oxa_demo's output, then the recognised sentence alone on the last
# line, slot words in their place (with --vad and --mic, each utterance's
# texts and then its sentence on a line of its own, as it ends: one line
# for every utterance, an empty one for an utterance that matched nothing,
# with a line on standard error saying so; with --threshold, an utterance
# scoring below N gets an empty line too).
# Outcomes:
#   recognised      the sentence on the last line; exit 0
#   nothing matched an empty last line and a line on standard error saying
#                   so; exit 0
#   engine error    the failing call with its code and meaning and the log's
#                   first ERROR line on standard error; exit 1
#   bad input       one message on standard error, before the engine runs
#                   (missing, unreadable, empty or unknown audio, audio over
#                   60 s without --vad; a grammar that is missing or empty,
#                   has blanks for TABs or in a net line's word, words outside
#                   the dictionary or a slot of more than 10000 words); exit 2
#   no place to work  the build tree or the work directory cannot be written:
#                   one message naming it, and its file system when that is
#                   full (a write failed for want of room, or under 1 MiB
#                   is left when a step fails); exit 1
# Messages name paths relative to the caller's directory when inside it, else
# in full.
#
# The first call installs what is missing (scripts/setup.sh) and builds
# oxa_demo, en_resources and the English lexicon in build/release, which is
# then a tree to install from (`cmake --install build/release`); later calls
# build again only when a source is newer than the last build; the build's
# progress goes to standard error as it goes. OXA_BUILD_DIR names another
# build tree to use as it is (nothing is built); OXA_JOBS bounds the compile
# jobs. The work files go to recognize/ in OXA_WORK_DIR (default: the build
# tree): the lexicon, shared by all runs, and a directory of each run's own
# (oxa.cfg: models/en/oxa.cfg, with voice activity on for --vad, when
# models/en/Kestrum.cfg is copied beside it; the grammar; oxa.log), removed at
# its end, when the oxa.log of a run that started oxa_demo (empty when it
# logged nothing) becomes recognize/oxa.log. The shared files are replaced whole, a symbolic link in
# their place included (never followed). oxa_demo runs in the run's directory
# with paths relative to it, so the work path may hold ":". Runs at the same
# time do not meet.
set -euo pipefail
# The last command of a pipeline runs in this shell: what it sets, and an
# exit it takes, are this shell's.
shopt -s lastpipe
usage() {
  echo "usage: scripts/recognize.sh [--threshold N] [--raw] [--vad] [--] GRAMMAR AUDIO, or with" \
    "--mic GRAMMAR alone" >&2
  exit 2
}
# --help: the comment above, which says what the arguments are and do.
help() {
  echo "usage: scripts/recognize.sh [--threshold N] [--raw] [--vad] [--] GRAMMAR AUDIO"
  echo "       scripts/recognize.sh [--threshold N] --mic [--] GRAMMAR"
  echo
  sed -n '2,/^set -euo/s/^# \{0,1\}//p' "$0"
  exit 0
}
bad() {
  echo "recognize: $*" >&2
  exit 2
}

threshold=
raw=()
vad=
mic=
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --threshold)
      [ $# -ge 2 ] || usage
      # Scores are far below 18 digits; longer numbers overflow the shell's.
      [[ $2 =~ ^-?[0-9]{1,18}$ ]] ||
        bad "--threshold takes a whole number of at most 18 digits, not \"$2\""
      threshold=$2
      shift 2 ;;
    --raw) raw=(--raw); shift ;;
    --vad) vad=1; shift ;;
    --mic) mic=1; vad=1; shift ;;
    --help | -h) help ;;
    --) shift; args+=("$@"); break ;;
    -) args+=("$1"); shift ;;
    -*) usage ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -n "$mic" ]; then
  [ ${#args[@]} -eq 1 ] && [ ${#raw[@]} -eq 0 ] || usage
  args+=(microphone)
fi
[ ${#args[@]} -eq 2 ] || usage
grammar_in=${args[0]}
audio_in=${args[1]}
# "-" is standard input, named so in messages.
audio_arg=$audio_in
if [ "$audio_in" = - ]; then audio_arg=/dev/stdin audio_in="standard input"; fi

# A file the engine can read: one message for what it is not. Audio may
# come from a pipe (/dev/stdin, <(...)), copied into the run's directory.
check_file() {
  local what=$1 f=$2 name=${3:-$2}
  if [ -d "$f" ]; then bad "$what $name is a directory, not a file"; fi
  if [ ! -e "$f" ]; then bad "$what $name: no such file"; fi
  if [ ! -r "$f" ]; then bad "$what $name cannot be read"; fi
  if [ "$what" = audio ] && [ -p "$f" ]; then return 0; fi
  if [ ! -f "$f" ]; then bad "$what $name is not a regular file"; fi
  if [ ! -s "$f" ]; then bad "$what $name is empty"; fi
  return 0
}
check_file grammar "$grammar_in"
[ -n "$mic" ] || check_file audio "$audio_arg" "$audio_in"
# Messages name paths as the caller can use them: relative to the caller's
# directory when inside it, else absolute.
here=$PWD
absolute() { if [[ $1 = /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }
shown() { if [[ $1 == "$here"/* ]]; then echo "${1#"$here/"}"; else echo "$1"; fi; }
# Whether a file starts with RIFF (read without the shell, which drops
# zero bytes).
riff() { printf RIFF | cmp -s -n 4 - "$1"; }
grammar=$(absolute "$grammar_in")
audio=$(absolute "$audio_arg")
[ -z "${OXA_BUILD_DIR:-}" ] || OXA_BUILD_DIR=$(absolute "$OXA_BUILD_DIR")
[ -z "${OXA_WORK_DIR:-}" ] || OXA_WORK_DIR=$(absolute "$OXA_WORK_DIR")

if [[ $0 == */* ]]; then cd "${0%/*}/.."; else cd ..; fi
top=$PWD
dict=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
# The build's progress from ninja's "[DONE/TOTAL]" lines: on a terminal one
# line rewritten in place; otherwise (demo.sh, a log) a line at every tenth
# of the way.
build_progress() {
  local line n total pct due=0 tty=0 shown=
  [ ! -t 2 ] || tty=1
  # Read by the shell, which passes each line on as it comes.
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
    n=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    pct=$((100 * n / total))
    if [ $tty -eq 1 ]; then
      printf '\rrecognize: building: step %d of %d (%d%%)' "$n" "$total" "$pct" >&2
      shown=1
    elif [ $pct -ge $due ]; then
      echo "recognize: building: $pct% of $total steps" >&2
      due=$((pct - pct % 10 + 10))
    fi
  done
  [ -z "$shown" ] || echo >&2
}
if [ -n "${OXA_BUILD_DIR:-}" ]; then
  build=$OXA_BUILD_DIR
else
  build=$PWD/build/release
  stamp=$build/.recognize-built
  # Setup only when the build tree or a tool this script needs is missing.
  if [ ! -f "$build/build.ninja" ] || [ ! -f "$dict" ] ||
    ! command -v cmake ninja sox soxi arecord >/dev/null; then
    scripts/setup.sh >/dev/null
  fi
  if [ ! -f "$stamp" ] ||
    [ -n "$(find CMakeLists.txt cmake include source tools scripts/recognize.sh -newer "$stamp" \
      -print -quit)" ]; then
    if ! mkdir -p "$build" 2>/dev/null || [ ! -w "$build" ]; then
      echo "recognize: cannot build oxa_demo and en_resources in $(shown "$build"): it is not writable" \
        "(make it so, or name a built tree with OXA_BUILD_DIR)" >&2
      exit 1
    fi
    echo "recognize: building oxa_demo, en_resources and the English lexicon in $(shown "$build")" >&2
    # A tree configured before the dictionary was installed has no lexicon
    # target yet: configuring again adds it.
    if [ ! -f "$build/build.ninja" ] || ! grep -q '^build en_lexicon:' "$build/build.ninja"; then
      cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOXA_BUILD_TESTS=OFF \
        -DOXA_BUILD_BENCH=OFF -DOXA_BUILD_FUZZ=OFF >"$build/recognize-build.log" 2>&1 || {
        cat "$build/recognize-build.log" >&2
        exit 1
      }
    fi
    # OXA_JOBS bounds the parallel compile jobs (default: one per core). The
    # library (oxa_demo's) and the lexicon are what the tree installs
    # besides the source's files: the tree is then one to install from.
    # The build's progress on standard error as it goes (build_progress).
    cmake --build "$build" -j "${OXA_JOBS:-$(nproc)}" --target oxa_demo en_resources en_lexicon \
      2>&1 | tee "$build/recognize-build.log" | build_progress || {
      tail -n 30 "$build/recognize-build.log" >&2
      echo "recognize: the build failed (log: $(shown "$build")/recognize-build.log)" >&2
      exit 1
    }
    touch "$stamp"
  fi
fi
oxa_demo=$build/tools/oxa_demo/oxa_demo
en_resources=$build/tools/en_resources/en_resources
if [ ! -x "$oxa_demo" ] || [ ! -x "$en_resources" ]; then
  echo "recognize: no oxa_demo or en_resources built in $(shown "$build")" >&2
  exit 1
fi
if [ ! -f "$dict" ]; then
  echo "recognize: no pronunciation dictionary $dict (Debian package pocketsphinx-en-us)" >&2
  exit 1
fi
# The work files: the lexicon and the last run's log in $shared, the rest in
# a directory of this run's own.
shared=${OXA_WORK_DIR:-$build}/recognize
# How much room is left for this user on the file system of a directory (or
# of the nearest one above that exists), in KiB.
free_kib() {
  local d=$1
  while [ ! -d "$d" ] && [ "$d" != / ]; do d=$(dirname "$d"); done
  stat -f -c '%a %S' "$d" 2>/dev/null | awk '{ print int($1 * $2 / 1024) }'
}
# Whether the work file system is full: a tool's messages ($1) say a write
# failed for want of room, or less than 1 MiB is left.
full=
fs_full() {
  local kib
  kib=$(free_kib "$shared")
  case ${1:-} in *"No space left"* | *"Disk quota"*) full=${kib:-0}; return 0 ;; esac
  [ -n "$kib" ] && [ "$kib" -lt 1024 ] && full=$kib
}
full_said=
full_fs() {
  echo "recognize: the file system of $(shown "$shared") is full ($full KiB free), where each run" \
    "keeps its work files (oxa.cfg, the grammar, the lexicon, oxa.log): make room there, or name" \
    "another directory with OXA_WORK_DIR" >&2
  full_said=1
}
# Every write of a work file goes through this, with the failed tool's
# messages ($1): a full or read-only work file system gives this one message.
cannot_write() {
  if fs_full "${1:-}"; then
    echo "recognize: cannot write in $(shown "$shared"), where each run keeps its work files" \
      "(oxa.cfg, the grammar, the lexicon, oxa.log): its file system is full ($full KiB free):" \
      "make room there, or name another directory with OXA_WORK_DIR" >&2
    full_said=1
  else
    echo "recognize: cannot write in $(shown "$shared"), where each run keeps its work files" \
      "(oxa.cfg, the grammar, the lexicon, oxa.log): make it writable, or name another" \
      "directory with OXA_WORK_DIR" >&2
  fi
  exit 1
}
# Writes standard input to the file $1 (cat reports a failed write).
put() {
  local msg
  msg=$(cat 2>&1 >"$1") || cannot_write "$msg"
}
# Runs a command that writes work files; its messages are kept in memory (a
# file for them could be on the full disk) and a failure is cannot_write's.
writes() {
  local msg
  msg=$("$@" 2>&1) || cannot_write "$msg"
}
# Whether a tool's error output ($1) tells of a write that failed.
write_failed() {
  grep -qiE 'cannot write|error writing|write (error|fail)|no space|too large|read-only|quota' \
    <<<"$1"
}
work=
if ! msg=$(mkdir -p "$shared" 2>&1) || [ ! -w "$shared" ] ||
  ! msg=$(mktemp -d "$shared/run.XXXXXX" 2>&1); then
  cannot_write "${msg:-}"
fi
work=$msg
# Shared files are replaced whole (a rename), never seen half written; a
# symbolic link in their place is itself replaced, never followed.
publish() { writes mv -fT "$1" "$2"; }
# At the end the log of a run that started the engine becomes the last
# run's log (an empty one when it logged nothing); the rest goes. A run that
# fails on a full work file system says so, whatever failed.
engine_ran=
finish() {
  local status=$?
  if [ $status -ne 0 ] && [ -z "$full_said" ] && fs_full; then full_fs; fi
  if [ -n "$engine_ran" ] && { [ -f "$work/oxa.log" ] || : >"$work/oxa.log"; } 2>/dev/null; then
    mv -fT "$work/oxa.log" "$shared/oxa.log" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
interrupted=
if [ -n "$mic" ]; then
  # Ctrl-C ends the recording; what was heard is finished and printed.
  trap 'interrupted=1' INT
  trap 'exit 1' TERM HUP
else
  trap 'exit 1' INT TERM HUP
fi
# Audio from a pipe is read once: into the run's directory; with --vad as it
# comes, through file descriptor 4, after its first 64 KiB, kept in the
# run's directory to tell its kind.
piped=
if [ -p "$audio" ]; then
  copy=$work/input
  [[ ! ${audio_in##*/} =~ \.([[:alnum:]]+)$ ]] || copy+=.${BASH_REMATCH[1]}
  if [ -n "$vad" ]; then
    piped=1
    exec 4<"$audio"
    put "$copy" < <(head -c 65536 <&4)
  else
    put "$copy" <"$audio"
  fi
  [ -s "$copy" ] || bad "audio $audio_in is empty"
  audio=$copy
fi
# sox and soxi tell a file's kind by its name alone: audio whose first bytes
# are those of a kind its name does not say (an MP3 file named without .mp3,
# MP3 on standard input) is given to them, and to oxa_demo, through a link
# named for that kind. Raw audio by its name (not a WAV file) is left as it
# is: its first samples may be any bytes.
audio_kind() {
  local head
  head=$(od -An -tx1 -N12 "$1" 2>/dev/null | tr -d ' \n')
  case $head in
    52494646????????57415645*) echo wav ;;
    494433* | ff[ef]*) echo mp3 ;;
    664c6143*) echo flac ;;
    4f676753*) echo ogg ;;
    464f524d????????41494646*) echo aiff ;;
    464f524d????????41494643*) echo aifc ;;
  esac
}
if [ -z "$mic" ] && [ ${#raw[@]} -eq 0 ] && ! { [[ ${audio,,} =~ \.(raw|pcm)$ ]] && ! riff "$audio"; }; then
  kind=$(audio_kind "$audio")
  # The names a kind goes by (an Ogg file may hold Vorbis, Opus or Speex).
  case $kind in
    wav) names='wav|wave' ;;
    ogg) names='ogg|oga|opus|spx' ;;
    aiff) names='aiff|aif' ;;
    *) names=$kind ;;
  esac
  if [ -n "$kind" ] && ! [[ ${audio,,} =~ \.($names)$ ]]; then
    writes ln -s "$audio" "$work/audio.$kind"
    audio=$work/audio.$kind
  fi
fi

# The grammar in lower case, as the dictionary's words are (its header and
# language statement as written), without the UTF-8 byte-order mark some
# editors save before it (the engine would refuse it); then the checks of
# what the engine would refuse with less to go on, skipped when the same
# grammar passed them before.
# Audio or any other binary file given as the grammar (the two arguments
# swapped) is named as such, not listed as unknown words.
if riff "$grammar" || ! tr -d '\000' <"$grammar" | cmp -s - "$grammar"; then
  bad "grammar $grammar_in is not a grammar text (it holds binary data; the grammar comes" \
    "before the audio)"
fi
awk 'NR == 1 { sub(/^\357\273\277/, "") }
  /^[#%]/ { print; next } { print tolower($0) }' "$grammar" | put "$work/grammar.txt"
# (A grammar passed by an older version of these checks is checked again.)
if [ -L "$shared/grammar.checked" ] || ! cmp -s "$work/grammar.txt" "$shared/grammar.checked" ||
  [ "$top/scripts/recognize.sh" -nt "$shared/grammar.checked" ]; then
  grep -q '[^[:space:]]' "$work/grammar.txt" || bad "grammar $grammar_in holds only blanks"
  awk -v g="$grammar_in" '
    /^[0-9]/ && !/\t/ && / / {
      printf "recognize: grammar %s line %d: fields separated by blanks; a net line reads FROM<TAB>TO<TAB>WORD: \"%s\"\n", g, NR, $0
      bad = 1; exit
    }
    # The third field is one word, looked up whole: with a blank in it, it is
    # no word of the lexicon, and the engine reads the line as the empty word.
    /^[0-9]/ && /\t/ {
      n = split($0, f, "\t+")
      w = f[3]
      sub(/[ \r;]+$/, "", w)
      if (n >= 3 && w !~ /[<>]/ && w ~ / /) {
        printf "recognize: grammar %s line %d: the word \"%s\" holds a blank; a net line holds one word: give each word a line of its own, or make them a slot word (<NAME>:%s;)\n", g, NR, w, w
        bad = 1; exit
      }
    }
    /^[0-9]/ { net = 1 }
    END {
      if (!bad && !net) printf "recognize: grammar %s has no net line (FROM<TAB>TO<TAB>WORD)\n", g
      exit (bad || !net)
    }
  ' "$work/grammar.txt" >&2 || exit 2
  # A slot holds at most 10000 words: the engine refuses a grammar with more.
  awk -v g="$grammar_in" '
    !/^[0-9]/ { text = text $0 "\n" }
    END {
      while (match(text, /<[^;]*;?/)) {
        block = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        name = block
        sub(/:.*/, "", name)
        gsub(/[\r\n]/, "", name)
        if (!sub(/^[^:]*:/, "", block)) continue
        gsub(/\[[^]]*\]?/, "", block)
        n = split(block, items, "|")
        count = 0
        for (i = 1; i <= n; i++) count += items[i] ~ /[[:alnum:]]/
        if (count > 10000) {
          printf "recognize: grammar %s: slot %s has %d words; a slot holds at most 10000 (the engine refuses the grammar, 15211)\n", g, name, count
          exit 1
        }
      }
    }' "$work/grammar.txt" >&2 || exit 2
  # Every word: the third field of net lines (not "-", not a <slot>) and the
  # words of slot blocks (<name>:word|word[fsalevel=2]|...;), each piece between
  # blanks. Slot words keep only letters, digits and blanks, as the grammar
  # compiler reads them.
  awk '
    /^[0-9]/ {
      n = split($0, f, "\t+")
      if (n >= 3 && f[3] !~ /[<>]/) { sub(/[ \r;]+$/, "", f[3]); print f[3] }
      next
    }
    { text = text $0 "\n" }
    END {
      while (match(text, /<[^;]*;?/)) {
        block = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        if (!sub(/^[^:]*:/, "", block)) continue
        gsub(/\[[^]]*\]?/, "", block)
        n = split(block, items, "|")
        for (i = 1; i <= n; i++) {
          w = items[i]
          gsub(/[!-\/:-?*\r\n]/, "", w)
          print w
        }
      }
    }' "$work/grammar.txt" | tr ' \t' '\n' | awk 'NF && $0 != "-"' |
    sort -u -T "$work" | put "$work/words.txt"
  # The lexicon holds a word spelt with punctuation also without it, as a
  # slot word reads (en_resources): "oclock" as "o'clock".
  missing=$(awk -v words="$work/words.txt" '
    BEGIN { while ((getline w < words) > 0) want[w] = 1 }
    {
      w = $1; sub(/\(.*/, "", w); delete want[w]
      if (w ~ /^[a-z0-9!-\/:-?]+$/) { gsub(/[!-\/:-?]/, "", w); delete want[w] }
    }
    END { for (w in want) print w }' "$dict" | sort | tr '\n' ' ')
  if [ -n "$missing" ]; then
    bad "grammar $grammar_in: not in the pronunciation dictionary: ${missing% }"
  fi
  writes cp "$work/grammar.txt" "$work/grammar.checked"
  publish "$work/grammar.checked" "$shared/grammar.checked"
fi
# The lexicon container the grammar compiler reads: models/en/README.md.
lexicon=$shared/lexicon.bin
if [ -L "$lexicon" ] || [ ! -f "$lexicon" ] || [ ! -s "$lexicon" ] || [ "$dict" -nt "$lexicon" ] ||
  [ "$en_resources" -nt "$lexicon" ]; then
  # Its messages kept in memory: a file for them could be on the full disk.
  if ! msg=$("$en_resources" --dict "$dict" --lexicon "$work/lexicon.bin" 2>&1); then
    ! write_failed "$msg" || cannot_write "$msg"
    echo "$msg" >&2
    exit 1
  fi
  publish "$work/lexicon.bin" "$lexicon"
fi
# The engine runs in the run's directory and is given paths relative to it:
# its resource arguments (TYPE:ID:PATH) split on ":", which any directory
# above may hold. The models are reached through links beside the rest.
for f in en-am.bin en-vad.bin; do
  writes ln -s "$top/models/en/$f" "$work/$f"
done
# The engine's settings; voice activity is an engine setting, read when the
# engine starts, with the voice activity module's own in Kestrum.cfg.
vad_args=()
formats=readable
if [ -n "$vad" ]; then
  sed 's/^woxa_param_bVadOn = 0$/woxa_param_bVadOn = 1/' models/en/oxa.cfg | put "$work/oxa.cfg"
  writes cp models/en/Kestrum.cfg "$work/Kestrum.cfg"
  # Every utterance gets a result of its own.
  vad_args=(-r MLP_VAD:4:en-vad.bin -p woxa_param_bVadLinkOn=0)
  formats=readable,vad
else
  writes cp models/en/oxa.cfg "$work/oxa.cfg"
fi

# Without --vad the audio is one utterance, which the engine ends after 60 s
# (1920000 bytes at 16 kHz, 16-bit): a longer one would come back as the
# sentences of its 60 s pieces run together. The length from the header,
# measured by decoding when the header says more, or nothing (a WAV written
# to a pipe holds no length).
if [ -z "$vad" ]; then
  bytes=0
  if [ ${#raw[@]} -ne 0 ] || { [[ ${audio,,} =~ \.(raw|pcm)$ ]] && ! riff "$audio"; }; then
    bytes=$(stat -c %s "$audio")
  elif ! awk -v s="$(soxi -D "$audio" 2>/dev/null)" 'BEGIN { exit !(s > 0 && s <= 60) }'; then
    bytes=$({ sox -q "$audio" -t raw -r 16000 -c 1 -b 16 -e signed-integer - 2>/dev/null ||
      true; } | wc -c)
  fi
  if [ "$bytes" -gt 1920000 ]; then
    bad "$audio_in lasts $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 32000 }') s; without" \
      "--vad it is one utterance, of at most 60 s: --vad cuts a longer recording into utterances"
  fi
fi

# oxa_demo in the run's directory, with the audio's path (and options) last.
engine=("$oxa_demo" -w . -r MLP_XN:1:en-am.bin -r WFST:2:../lexicon.bin -r FSA:3:grammar.txt:WFST:2
  "${vad_args[@]}" -f "$formats" -p woxa_param_language_type=1
  -p woxa_param_character_encoding=utf-8)
# oxa_demo's own lines (and this script's) on standard error, the engine's
# log and the audio named as the caller knows them; the engine's log lines
# are in $work/oxa.log.
relay_line() {
  local line=${1//" in ./oxa.log: "/" in $(shown "$shared")/oxa.log: "}
  # Standard input of oxa_demo is the caller's audio, piped or converted.
  line=${line//"/dev/stdin"/"$audio_in"}
  if [[ $line == "oxa_demo: "* || $line == "recognize: "* ]]; then
    echo "${line//"$audio"/"$audio_in"}" >&2
  fi
}
relay() { while IFS= read -r line; do relay_line "$line"; done; }

if [ -n "$vad" ]; then
  # Each utterance's texts, then its sentence, printed as it ends: oxa_demo's
  # output passes on line by line, a sentence scoring below the threshold
  # turned into an empty line. Nothing here, nor in the relay of standard
  # error, stops at an interrupt: oxa_demo finishes what was heard.
  # (Read by the shell, which passes each line on as it comes.)
  # An utterance that matched nothing has an empty line and no readable
  # sentence: the scores go, in order, to the lines that hold a sentence.
  sentences() (
    trap '' INT
    local line scores=() n=0 m=0 sc
    while IFS= read -r line; do
      if [[ $line =~ ^added\ [A-Z_]+\ [0-9]+\ \( ]]; then
        echo "$line"
      elif [[ $line == "["* ]]; then
        if [[ $line =~ ^\[readable\ \#[0-9]+\]\ \{\"sc\":\"(-?[0-9]+)\",\"mode\" ]]; then
          scores+=("${BASH_REMATCH[1]}")
        fi
        echo "$line"
      else
        n=$((n + 1))
        sc=0
        if [ -n "$line" ]; then
          sc=${scores[$m]:-0}
          m=$((m + 1))
        fi
        if [ -n "$threshold" ] && [ -n "$line" ] && [ "$sc" -lt "$threshold" ]; then
          echo "recognize: utterance $n: nothing matched: the best sentence \"$line\" scores $sc," \
            "below the threshold $threshold" >&2
          line=
        fi
        echo "$line"
      fi
    done
    [ $n -gt 0 ] || exit 3
  )
  # oxa_demo's status in $status; 3 in $heard when no utterance was heard.
  run_stream() {
    local st
    { (cd "$work" && exec "${engine[@]}" --utterances "$@") | sentences; st=("${PIPESTATUS[@]}"); } \
      2> >(trap '' INT; relay)
    wait $! 2>/dev/null || true
    status=${st[0]} heard=${st[1]}
  }
  # The audio: as it is, when oxa_demo reads it (16 kHz mono 16-bit PCM as
  # WAV or raw, or what it refuses with a message of its own), otherwise
  # converted by sox, which is said.
  how=direct
  if [ -z "$mic" ] && [ ${#raw[@]} -eq 0 ] && ! { [[ ${audio,,} =~ \.(raw|pcm)$ ]] && ! riff "$audio"; } &&
    kind=$(soxi -t "$audio" 2>/dev/null); then
    rate=$(soxi -r "$audio") channels=$(soxi -c "$audio")
    if ! riff "$audio" || [ "$rate" != 16000 ] || [ "$channels" != 1 ] ||
      [ "$(soxi -b "$audio")" != 16 ] || [ "$(soxi -e "$audio")" != "Signed Integer PCM" ]; then
      how=convert
      echo "recognize: $audio_in holds ${kind^^} audio, $rate Hz, $channels channel$([ "$channels" = 1 ] ||
        echo s): converted to 16000 Hz, 1 channel, 16-bit integer PCM with sox" >&2
    fi
  elif [[ ${audio,,} =~ \.(raw|pcm)$ ]]; then
    raw=(--raw)
  fi
  # Audio from a pipe: its first 64 KiB, then the rest as it comes.
  piped_audio() { cat "$audio" && exec cat <&4; }
  converted() { sox -q "$@" -t raw -r 16000 -c 1 -b 16 -e signed-integer -; }
  status=0 heard=0 recorder=0
  set +e
  if [ -n "$mic" ]; then
    if ! command -v arecord >/dev/null; then
      scripts/setup.sh >/dev/null
      command -v arecord >/dev/null || exit 1
    fi
    # The recorder's messages are kept for the one message of a failure. The
    # engine starts once the recorder's first 20 ms have come (they only show
    # that it records, and are left out): a recorder that fails at once gives
    # none, and no result is made up from nothing. The engine then reads the
    # recorder's pipe itself, so that what was recorded before an interrupt
    # is in the engine, not held in a pipe between them.
    exec 5< <(trap - INT; exec arecord -q -t raw -f S16_LE -r 16000 -c 1 2>"$work/arecord.err")
    recorder_pid=$!
    put "$work/first.raw" < <(trap '' INT; exec head -c 640 <&5)
    if [ -s "$work/first.raw" ]; then
      echo "recognize: listening to the default capture device; Ctrl-C ends" >&2
      run_stream --raw /dev/stdin <&5
    else
      heard=3
    fi
    exec 5<&-
    wait "$recorder_pid"
    recorder=$?
  elif [ -n "$piped" ] && [ $how = convert ]; then
    piped_audio | converted -t "$kind" - | run_stream --raw /dev/stdin
  elif [ -n "$piped" ]; then
    piped_audio | run_stream "${raw[@]}" /dev/stdin
  elif [ $how = convert ]; then
    converted "$audio" | run_stream --raw --pad-edges /dev/stdin
  else
    run_stream "${raw[@]}" --pad-edges "$audio"
  fi
  set -e
  if [ "$status" -ne 0 ]; then
    [ "$status" -ne 1 ] || echo "recognize: the engine failed (log: $(shown "$shared")/oxa.log)" >&2
    exit "$status"
  fi
  if [ -n "$mic" ] && [ -z "$interrupted" ] && [ "$recorder" -ne 0 ]; then
    # Its own lines ("arecord: ..."), else its last one: ALSA's lines before
    # them only lead up to them.
    reason=$(grep '^arecord: ' "$work/arecord.err" 2>/dev/null | grep -v 'Aborted by signal' |
      tr '\n' ' ' || true)
    [ -n "$reason" ] || reason=$(tail -n 1 "$work/arecord.err" 2>/dev/null || true)
    echo "recognize: arecord could not record from the default capture device${reason:+: ${reason% }}" \
      "(is there one? \"arecord -l\" lists them)" >&2
    exit 1
  fi
  if [ "$heard" -eq 3 ]; then
    echo
    echo "recognize: nothing matched: no utterance was heard" >&2
  fi
  exit 0
fi

# oxa_demo checks the audio before the engine runs; a WAV file at another
# rate, channel count or sample format is converted and tried again. Its
# output is kept in memory (a file for it could be on a full disk), its
# standard output in $out, its standard error in $errs, each line tagged
# on its way by sed.
recognise() {
  local tagged line
  engine_ran=1
  tagged=$({ (cd "$work" && exec "${engine[@]}" --pad-edges "$@") 2>&1 1>&3 3>&- |
    sed -u 's/^/2/'; echo "s${PIPESTATUS[0]}"; } 3> >(sed -u 's/^/1/'))
  out=() errs=() status=1
  while IFS= read -r line; do
    case $line in
      1*) out+=("${line:1}") ;;
      2*) errs+=("${line:1}") ;;
      s*) status=${line:1} ;;
    esac
  done <<<"$tagged"
}
# Converted audio streams from sox into oxa_demo through a pipe, never held
# whole, whatever its length, as raw PCM: a WAV header would state the
# length sox expects, which for MP3 is an estimate; sox's messages go
# straight to standard error.
convert() {
  local sox_status
  # oxa_demo's run in this shell (lastpipe), which keeps its status.
  set +e
  sox -q "$audio" -t raw -r 16000 -c 1 -b 16 -e signed-integer - | recognise --raw /dev/stdin
  sox_status=${PIPESTATUS[0]}
  set -e
  [ "$sox_status" -eq 0 ] || exit 2
  echo "recognize: $audio_in holds $1: converted to 16000 Hz, 1 channel, 16-bit integer PCM with sox" >&2
}
recognise "${raw[@]}" "$audio"
if [ "$status" -eq 2 ] && [ ${#raw[@]} -eq 0 ]; then
  refusal=${errs[0]:-}
  if [[ $refusal == *"; oxa_demo needs 16000 Hz, 1 channel, 16-bit integer PCM"* ]]; then
    format=${refusal#*" holds "}
    convert "${format%%"; oxa_demo needs"*}"
  elif [[ $refusal == *" is not a WAV file (no RIFF/WAVE header)"* ]] &&
    kind=$(soxi -t "$audio" 2>/dev/null); then
    # Audio of another file kind that sox reads: MP3 (libsox-fmt-mp3), FLAC, ...
    channels=$(soxi -c "$audio")
    convert "${kind^^} audio, $(soxi -r "$audio") Hz, $channels channel$([ "$channels" = 1 ] || echo s)"
  fi
fi
# Standard output, then oxa_demo's own lines on standard error.
relay_errs() { for line in ${errs[@]+"${errs[@]}"}; do relay_line "$line"; done; }
if [ "$status" -eq 0 ] && [ ${#out[@]} -eq 0 ]; then
  relay_errs
  echo "recognize: oxa_demo ended without printing a result" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  [ ${#out[@]} -eq 0 ] || printf '%s\n' "${out[@]}"
  relay_errs
  [ "$status" -ne 1 ] || echo "recognize: the engine failed (log: $(shown "$shared")/oxa.log)" >&2
  exit "$status"
fi
sentence=${out[-1]}
printf '%s\n' "${out[@]:0:${#out[@]}-1}"
# Without --vad the audio is one utterance, whatever it holds: speech after
# a pause of 0.7 s or more (a stream of commands) gets a hint, as only one
# sentence comes back. Stretches of speech: sox's silence effect (above 1% of
# full scale for 0.1 s) cuts the audio at each such pause.
stretches() {
  local input=("$audio") n=0 f
  if [ ${#raw[@]} -ne 0 ] || { [[ ${audio,,} =~ \.(raw|pcm)$ ]] && ! riff "$audio"; }; then
    input=(-t raw -r 16000 -c 1 -b 16 -e signed-integer "$audio")
  fi
  mkdir "$work/stretches" 2>/dev/null &&
    sox -q "${input[@]}" "$work/stretches/s.wav" silence 1 0.1 1% 1 0.7 1% : newfile : restart \
      2>/dev/null || return 0
  # Pieces of at least 0.1 s (a 44-byte header and 3200 bytes).
  for f in "$work/stretches"/*.wav; do
    [ "$(stat -c %s "$f")" -lt 3244 ] || n=$((n + 1))
  done
  rm -rf "$work/stretches"
  echo $n
}
pieces=$(stretches)
if [ "${pieces:-0}" -gt 1 ]; then
  echo "recognize: $audio_in holds $pieces stretches of speech apart by pauses: without --vad it" \
    "is one utterance, of which one sentence comes back; --vad recognises each" >&2
fi
if [ -n "$threshold" ] && [ -n "$sentence" ]; then
  for line in "${out[@]}"; do
    if [[ $line =~ ^\[readable\ \#0\]\ \{\"sc\":\"(-?[0-9]+)\" ]]; then
      if [ "${BASH_REMATCH[1]}" -lt "$threshold" ]; then
        echo ""
        echo "recognize: nothing matched: the best sentence \"$sentence\" scores ${BASH_REMATCH[1]}, below the threshold $threshold" >&2
        exit 0
      fi
      break
    fi
  done
fi
echo "$sentence"
relay_errs
