#!/usr/bin/env bash
# Cross-builds zlib and Crypto++ for both Windows targets from Debian's source packages into
# a cache outside the repository, keyed by target and package version. A finished build is
# marked by a stamp file and is never rebuilt.
#
#   VRQ_DEPS_CACHE   cache folder (default: ~/.cache/vrq-deps)
#
# Prints nothing but progress lines; exits non-zero when a build fails.
set -euo pipefail

cache=${VRQ_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vrq-deps}
targets=(x86_64-w64-mingw32 i686-w64-mingw32)
jobs=$(nproc)

# The Debian source versions we build; kept in step with the -dev packages of the native tree.
zlib_version=$(dpkg-query -W -f='${source:Version}' zlib1g-dev)
cryptopp_version=$(dpkg-query -W -f='${source:Version}' libcrypto++-dev)
# The source package versions carry an epoch ("1:1.2.13...") that is no use in a folder name.
zlib_key=zlib-${zlib_version#*:}
cryptopp_key=cryptopp-${cryptopp_version#*:}

# What the Windows trees include to find this version's builds.
write_deps_files() {
  for t in "${targets[@]}"; do
    mkdir -p "$cache/$t"
    printf 'set(VRQ_ZLIB_ROOT "%s")\nset(VRQ_CRYPTOPP_ROOT "%s")\n' \
      "$cache/$t/$zlib_key" "$cache/$t/$cryptopp_key" > "$cache/$t/deps.cmake.new"
    cmp -s "$cache/$t/deps.cmake.new" "$cache/$t/deps.cmake" 2>/dev/null \
      && rm "$cache/$t/deps.cmake.new" || mv "$cache/$t/deps.cmake.new" "$cache/$t/deps.cmake"
  done
}

all_built=1
for t in "${targets[@]}"; do
  for key in "$zlib_key" "$cryptopp_key"; do
    [ -f "$cache/$t/$key/.built" ] || all_built=0
  done
done
if [ "$all_built" = 1 ]; then
  write_deps_files
  exit 0
fi

# apt-get source needs deb-src lines; add our own list once rather than touching the system's.
src_list=/etc/apt/sources.list.d/vrq-deb-src.sources
if ! apt-get source --print-uris "zlib=$zlib_version" >/dev/null 2>&1; then
  if [ ! -f "$src_list" ]; then
    echo "build-deps: enabling Debian source packages"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    cat > "$src_list" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch_source() { # package version -> unpacked folder on stdout
  local pkg=$1 ver=$2 dir="$work/src-$1"
  if [ ! -d "$dir" ]; then
    mkdir -p "$work/dl-$pkg"
    # The archive may have moved on from the installed -dev package: then take its current one.
    (cd "$work/dl-$pkg" && { apt-get source -qq --download-only "$pkg=$ver" >/dev/null 2>&1 \
        || apt-get source -qq --download-only "$pkg" >/dev/null 2>&1; }) \
      || { echo "build-deps: cannot download the source of $pkg" >&2; return 1; }
    dpkg-source -x "$work/dl-$pkg"/*.dsc "$dir" >/dev/null 2>&1
  fi
  echo "$dir"
}

build_zlib() { # target prefix
  local t=$1 out=$2 src b
  src=$(fetch_source zlib "$zlib_version")
  b="$work/zlib-$t"
  rm -rf "$b" && mkdir -p "$b"
  # zlib's own Windows makefile is stripped from Debian's source; its library is plain C.
  local objs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    "$t-gcc" -O2 -DNDEBUG -c "$src/$f.c" -o "$b/$f.o"
    objs+=("$b/$f.o")
  done
  mkdir -p "$out/lib" "$out/include"
  rm -f "$out/lib/libz.a"
  "$t-ar" rcs "$out/lib/libz.a" "${objs[@]}"
  cp "$src/zlib.h" "$src/zconf.h" "$out/include/"
}

build_cryptopp() { # target prefix
  local t=$1 out=$2 src b
  src=$(fetch_source libcrypto++ "$cryptopp_version")
  b="$work/cryptopp-$t"
  rm -rf "$b" && cp -a "$src" "$b"
  make -C "$b" -j"$jobs" static \
    CXX="$t-g++-posix" AR="$t-ar" RANLIB="$t-ranlib" \
    CXXFLAGS="-DNDEBUG -O2 -pipe" >"$work/cryptopp-$t.log" 2>&1 \
    || { tail -30 "$work/cryptopp-$t.log" >&2; return 1; }
  mkdir -p "$out/lib" "$out/include/cryptopp"
  cp "$b/libcrypto++.a" "$out/lib/libcryptopp.a"
  cp "$b"/*.h "$out/include/cryptopp/"
}

for t in "${targets[@]}"; do
  for dep in zlib cryptopp; do
    key_var=${dep}_key
    out="$cache/$t/${!key_var}"
    [ -f "$out/.built" ] && continue
    echo "build-deps: building ${!key_var} for $t"
    rm -rf "$out"
    "build_$dep" "$t" "$out"
    touch "$out/.built"
  done
done
write_deps_files
