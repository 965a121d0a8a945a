#!/usr/bin/env bash
# Installs what Vorn needs to build and test, and only what is missing, so a second run is quick.
set -euo pipefail

debian_packages=(cmake ninja-build pkg-config g++ make libsdl2-dev libsdl2-mixer-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang-14 libclang-rt-14-dev
  xvfb xauth genisoimage)
brew_packages=(cmake ninja pkg-config sdl2 sdl2_mixer fmt googletest google-benchmark llvm cdrtools)

if command -v dpkg-query >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
  missing=()
  for p in "${debian_packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
      command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
      sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
elif [[ $(uname -s) == Darwin ]]; then
  command -v brew >/dev/null 2>&1 || { echo "setup: Homebrew is needed on macOS (https://brew.sh)" >&2; exit 1; }
  missing=()
  for p in "${brew_packages[@]}"; do
    brew list --versions "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: brew install ${missing[*]}"
    brew install "${missing[@]}"
  fi
else
  echo "setup: unknown system; install by hand: CMake, Ninja, a C++20 compiler, SDL2, SDL2_mixer, fmt, GoogleTest, Google Benchmark" >&2
fi
