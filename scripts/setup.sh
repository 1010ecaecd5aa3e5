#!/usr/bin/env bash
# Installs the Debian packages the build, the tool under wine and the tests need.
# Idempotent and quiet: packages already present are not touched.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest libgtest-dev          # native build and unit tests
  ser2net                                                 # a real device server for the network tests
  nlohmann-json3-dev                                      # profile files and JSON output
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64    # the Windows cross build
  wine wine64                                             # running the tool and its driver
  xvfb x11-utils xdotool imagemagick xterm                # private display, screenshots (xterm: a station's)
  fonts-arphic-gbsn00lp                                   # the form font's substitute (AR PL SungtiL GB)
  fonts-wine                                              # Marlett: wine's caption buttons (only recommended by libwine)
  locales procps psmisc python3                           # zh_CN locale, process tools, the include-graph check
  clang libclang-rt-dev                                   # fuzz targets: libFuzzer and the sanitizers
  stress-ng                                               # the test suite under load (scripts/load-test.sh)
  pandoc zip unzip dpkg-dev lintian man-db                # the release: guide page, zip, package, its checks
  bash-completion zsh                                     # the completion scripts' tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The tests start ser2net themselves; the package's own service would take
  # this machine's serial ports.
  if [[ " ${missing[*]} " == *" ser2net "* ]] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    "${sudo_cmd[@]}" systemctl disable --now ser2net >/dev/null 2>&1 || true
  fi
fi

# mingw's posix-thread compiler must be the one in use (std::thread needs it).
for tool in ser2net x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres wine Xvfb clang++; do
  command -v "$tool" >/dev/null || { echo "setup: $tool still missing after install" >&2; exit 1; }
done
# clang finds libFuzzer in its own resource folder, which the runtime package fills.
[ -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ] ||
  { echo "setup: libFuzzer (libclang_rt.fuzzer) still missing after install" >&2; exit 1; }
echo "setup: all packages present"
