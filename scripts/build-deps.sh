#!/usr/bin/env bash
# Cross-builds zlib and Crypto++ for both Windows targets from Debian's source packages into
# a cache outside the repository, keyed by target, package version and, for Crypto++, the
# target's flavour. A finished build is marked by a stamp file and is never rebuilt.
#
#   VRQ_DEPS_CACHE   cache folder (default: ~/.cache/vrq-deps)
#
# Prints nothing but progress lines; exits non-zero when a build fails.
set -euo pipefail

cache=${VRQ_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vrq-deps}
targets=(x86_64-w64-mingw32 i686-w64-mingw32)
# Each target's Crypto++ flavour, part of its key and of the name of the file the trees include,
# so that trees built with another flavour keep finding theirs. zlib is plain C, the same for all.
#  - posix-threads (x86_64, the tested tree): the posix thread model, everything Crypto++ has.
#  - win95-nt4 (i686, the product, which must load on Windows 95 and NT 4 and only verifies):
#    the win32 thread model (posix needs winpthread), no OS random source or timers
#    (NO_OS_DEPENDENCE: the first Windows 95 lacks CryptoAPI) and no standard stream objects
#    (<iostream> brings libstdc++'s file streams, which import _fstat64, missing from the
#    msvcrt.dll of those systems).
declare -A flavour=([x86_64-w64-mingw32]=posix-threads [i686-w64-mingw32]=win95-nt4)
declare -A threads=([posix-threads]=posix [win95-nt4]=win32)
declare -A cxxflags=([posix-threads]="" [win95-nt4]="-DNO_OS_DEPENDENCE")
jobs=$(nproc)

# The Debian source versions we build; kept in step with the -dev packages of the native tree.
zlib_version=$(dpkg-query -W -f='${source:Version}' zlib1g-dev)
cryptopp_version=$(dpkg-query -W -f='${source:Version}' libcrypto++-dev)
# The source package versions carry an epoch ("1:1.2.13...") that is no use in a folder name.
zlib_key=zlib-${zlib_version#*:}
cryptopp_key() { echo "cryptopp-${cryptopp_version#*:}-${flavour[$1]}"; }
deps_file() { echo "$cache/$1/deps-${flavour[$1]}.cmake"; }

# What the Windows trees include to find this version's builds.
write_deps_files() {
  for t in "${targets[@]}"; do
    local file defines
    file=$(deps_file "$t")
    # What the library was built with, its users must see too.
    defines=$(printf '%s' "${cxxflags[${flavour[$t]}]}" | sed 's/-D//g; s/  */;/g')
    mkdir -p "$cache/$t"
    printf 'set(VRQ_ZLIB_ROOT "%s")\nset(VRQ_CRYPTOPP_ROOT "%s")\nset(VRQ_CRYPTOPP_DEFINITIONS "%s")\n' \
      "$cache/$t/$zlib_key" "$cache/$t/$(cryptopp_key "$t")" "$defines" > "$file.new"
    cmp -s "$file.new" "$file" 2>/dev/null && rm "$file.new" || mv "$file.new" "$file"
  done
}

all_built=1
for t in "${targets[@]}"; do
  for key in "$zlib_key" "$(cryptopp_key "$t")"; do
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
  local t=$1 out=$2 src b f=${flavour[$1]}
  src=$(fetch_source libcrypto++ "$cryptopp_version")
  b="$work/cryptopp-$t"
  rm -rf "$b" && cp -a "$src" "$b"
  if [ "$f" = win95-nt4 ]; then
    # The library only prints to streams it is given; it needs no std::cout. (Its sources have
    # CR LF line ends.)
    sed -i 's/^#include <iostream>\(\r\?\)$/#include <istream>\1\n#include <ostream>\1/' "$b"/*.cpp "$b"/*.h
    if grep -l '^#include <iostream>' "$b"/*.cpp "$b"/*.h >&2; then
      echo "build-deps: <iostream> is still included by the files above" >&2
      return 1
    fi
  fi
  make -C "$b" -j"$jobs" static \
    CXX="$t-g++-${threads[$f]}" AR="$t-ar" RANLIB="$t-ranlib" \
    CXXFLAGS="-DNDEBUG -O2 -pipe ${cxxflags[$f]}" >"$work/cryptopp-$t.log" 2>&1 \
    || { tail -30 "$work/cryptopp-$t.log" >&2; return 1; }
  mkdir -p "$out/lib" "$out/include/cryptopp"
  cp "$b/libcrypto++.a" "$out/lib/libcryptopp.a"
  cp "$b"/*.h "$out/include/cryptopp/"
}

for t in "${targets[@]}"; do
  for dep in zlib cryptopp; do
    if [ "$dep" = zlib ]; then key=$zlib_key; else key=$(cryptopp_key "$t"); fi
    out="$cache/$t/$key"
    [ -f "$out/.built" ] && continue
    echo "build-deps: building $key for $t"
    rm -rf "$out"
    "build_$dep" "$t" "$out"
    touch "$out/.built"
  done
done
write_deps_files
