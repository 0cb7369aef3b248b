#!/usr/bin/env bash
# Installs everything the build and the tests need, idempotently: Debian packages first,
# then zlib and Crypto++ cross-built for both Windows targets into a cache outside the repo.
# Fast when everything is already there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

packages=(
  cmake make g++ pkg-config dpkg-dev
  googletest libgtest-dev
  zlib1g-dev libcrypto++-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-win32 binutils-mingw-w64
  wine wine64
  xvfb x11-utils imagemagick
  openssl python3
  clang libclang-rt-14-dev
  xdelta3 bsdiff
  # bench/: the fastest zlib inflaters (zlib-flate, pigz) as the package store's references.
  qpdf pigz time
  nginx-light squid dante-server curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # nginx, squid and sockd are test peers started on free ports by the tests themselves: their
  # packages must not start system services (squid's would hold port 3128). A policy that
  # refuses every start keeps them down; ours is removed again, one already there is kept.
  policy=/usr/sbin/policy-rc.d
  own_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
    trap '[ -n "$own_policy" ] && rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/build-deps.sh"
