#!/usr/bin/env bash
# Installs, as root on Debian 12, every package the build, the tests and the
# demo need. Installs nothing when everything is already present.
# With --training, also what training the English acoustic model needs
# (scripts/train_model.sh): torch, the OpenMP BLAS, the voices, the
# texts, and the real recordings and PocketSphinx of its validation.
set -euo pipefail

host_pkgs=(
  build-essential cmake ninja-build pkg-config ccache
  libboost-dev libsnappy-dev libspeexdsp-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimde-dev libgemmlowp-dev
  g++-aarch64-linux-gnu qemu-user
  espeak-ng sox openssl clang libclang-rt-dev lld clang-format python3
  alsa-utils  # arecord, from which scripts/recognize.sh --mic listens
  libsox-fmt-mp3  # MP3 audio, which scripts/recognize.sh converts with sox
  python3-pytest python3-numpy  # the training tools' tests
  pocketsphinx-en-us  # its CMUdict file: pronunciations of the English resources
  flite  # with espeak-ng, the held-out voices of the English model test
  irstlm  # the n-gram scorer the rescoring tests and benchmark compare with
  locales  # the locale sources from which the tests make a decimal-comma locale
  rosidl-generator-c-cpp rosidl-cmake python3-rosidl librosidl-typesupport-introspection-c-cpp-dev
  librosidl-runtime-c-cpp-dev librosidl-typesupport-interface-dev librcutils-dev ament-cmake
)
if [ "${1:-}" = "--training" ]; then
  host_pkgs+=(python3-torch libopenblas0-openmp festival
    festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts
    wamerican wbritish fortunes fortunes-min  # training text
    asterisk-core-sounds-en asterisk-core-sounds-en-g722 ffmpeg  # recorded prompts (training)
    asterisk-core-sounds-es asterisk-core-sounds-es-g722 asterisk-core-sounds-fr
    asterisk-core-sounds-fr-g722 asterisk-core-sounds-it asterisk-core-sounds-it-g722
    asterisk-core-sounds-ru asterisk-core-sounds-ru-g722  # other languages' prompts (training)
    drascula beneath-a-steel-sky flight-of-the-amazon-queen  # the games' voiced dialogue (training)
    tuxpaint-stamps-default ktuberling-data  # recordings that choose between models
    klettres-data pocketsphinx  # real recordings beside PocketSphinx (validation only)
    lincity-ng-data asterisk-moh-opsound-wav)  # recorded noise: validation and training apart
fi
arm_pkgs=(
  libboost-dev:arm64 libsnappy-dev:arm64 libspeexdsp-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
  librosidl-runtime-c-cpp-dev:arm64 librosidl-typesupport-introspection-c-cpp-dev:arm64
  librcutils-dev:arm64
)

# Optional: OpenFst's command line tools, which only the grammar compile
# benchmark uses for its side-by-side comparison, and OpenCC, beside which the
# character conversion benchmark runs, PocketSphinx, beside which the
# whole-engine benchmark runs (its library also beside the English model
# benchmark), and XNNPACK, a peer of the matrix kernel benchmark (each skipped
# without them).
optional_pkgs=(libfst-tools opencc pocketsphinx libpocketsphinx-dev libxnnpack-dev
  libpthreadpool-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${host_pkgs[@]}" "${arm_pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
optional_missing=()
for p in "${optional_pkgs[@]}"; do
  installed "$p" || optional_missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  if [ ${#optional_missing[@]} -ne 0 ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${optional_missing[@]}" >/dev/null 2>&1 || echo "setup: optional ${optional_missing[*]} not installed"
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: installed ${missing[*]}"
apt-get install -y -qq --no-install-recommends "${optional_missing[@]}" >/dev/null 2>&1 \
  || echo "setup: optional ${optional_missing[*]} not installed"
