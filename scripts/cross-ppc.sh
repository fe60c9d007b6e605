#!/usr/bin/env bash
# cross-ppc.sh -- builds the project for 32-bit big-endian PowerPC, the
# module's target processor, with Debian's cross toolchain and runs its
# tests under user-mode qemu.
#
#   scripts/cross-ppc.sh            build and run every test
#   scripts/cross-ppc.sh build      build only
#   scripts/cross-ppc.sh test ARGS  build, then ctest ARGS (e.g. -R Platform);
#                                   ODS_CROSS_EXCLUDE=REGEX leaves more tests out
#
# The libraries that Debian has no powerpc packages of (zlib, libdeflate,
# libzip, libxml2, nlohmann-json, GoogleTest) are built from Debian's own
# sources, of the versions installed on this machine, into a sysroot; the
# emulated root is glibc built from the source of the cross toolchain's own
# C library (Debian's libc6-powerpc-cross has no iconv modules, and qemu
# cannot run the libm it has, see below).  Both are kept in a cache folder
# keyed by the versions: $ODS_CROSS_CACHE, else /var/cache/ods-cross when it
# can be written, else build-cache/cross.  The project is built in
# build-ppc/ with cmake/powerpc-linux-gnu.cmake.
#
# As root it installs what it needs with apt-get (and adds the archive's
# source entries when there are none); otherwise it says what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
mode=${1:-all}
[ $# -gt 0 ] && shift
jobs=${ODS_CROSS_JOBS:-$(nproc)}
triple=powerpc-linux-gnu

say() { echo "cross-ppc: $*" >&2; }

# ---- packages ----
pkgs=(g++-powerpc-linux-gnu qemu-user dpkg-dev gawk bison python3 cmake make pkg-config
      autoconf automake libtool
      libgtest-dev zlib1g-dev libdeflate-dev libzip-dev libxml2-dev nlohmann-json3-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "cross-ppc: missing packages; run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The source version of an installed package.
srcver() { dpkg-query -W -f='${source:Version}' "$1"; }
zlib_v=$(srcver zlib1g-dev)
deflate_v=$(srcver libdeflate-dev)
zip_v=$(srcver libzip-dev)
xml_v=$(srcver libxml2-dev)
json_v=$(srcver nlohmann-json3-dev)
gtest_v=$(dpkg-query -W -f='${Version}' googletest)
# the emulated root is glibc of the version installed here (the cross
# package's own, 2.36-8, is no longer fetchable; the root is newer than
# the headers the programs are built with, which its symbol versions allow)
glibc_v=$(srcver libc6)
gcc_v=$(dpkg-query -W -f='${Version}' g++-powerpc-linux-gnu)

# ---- the cache ----
if [ -n "${ODS_CROSS_CACHE:-}" ]; then
  cache=$ODS_CROSS_CACHE
elif mkdir -p /var/cache/ods-cross 2>/dev/null && [ -w /var/cache/ods-cross ]; then
  cache=/var/cache/ods-cross
else
  cache=$top/build-cache/cross
fi
mkdir -p "$cache/src"
key() { echo "$*" | md5sum | cut -c1-12; }
sysroot=$cache/sysroot-$(key "$gcc_v $zlib_v $deflate_v $zip_v $xml_v $json_v $gtest_v v1")
groot=$cache/root-$(key "$glibc_v $gcc_v v1")

# Debian's source of PACKAGE=VERSION, unpacked under the cache; prints its folder.
fetch() {
  local pkg=$1 ver=$2 dir=$cache/src/$1-${2#*:}
  if [ ! -f "$dir/.unpacked" ]; then
    if [ -z "$(apt-cache showsrc "$pkg" 2>/dev/null)" ]; then
      [ "$(id -u)" -eq 0 ] || { echo "cross-ppc: no source entries for apt; add deb-src lines" >&2; exit 1; }
      say "adding the archive's source entries"
      sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > /etc/apt/sources.list.d/ods-cross-src.sources
      apt-get update -qq
    fi
    rm -rf "$dir" && mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get source -qq "$pkg=$ver" >/dev/null) \
      || { echo "cross-ppc: apt-get source $pkg=$ver failed" >&2; exit 1; }
    mv "$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
    rm -rf "$dir.tmp"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

cross_flags="-O2 -fPIC -D_FILE_OFFSET_BITS=64"

build_sysroot() {
  local s=$1.tmp b=$cache/work
  rm -rf "$s" "$b" && mkdir -p "$s" "$b"
  local cm=(cmake -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc-linux-gnu.cmake"
            -DODS_CROSS_SYSROOT="$s" -DCMAKE_INSTALL_PREFIX="$s" -DCMAKE_INSTALL_LIBDIR=lib
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Wno-dev
            -DCMAKE_C_FLAGS="$cross_flags" -DCMAKE_CXX_FLAGS="$cross_flags")
  local d
  say "zlib $zlib_v"
  d=$(fetch zlib "$zlib_v") || exit 1
  cp -a "$d" "$b/zlib"
  (cd "$b/zlib" && CC=$triple-gcc CFLAGS="$cross_flags" ./configure --static --prefix="$s" >/dev/null \
     && make -j"$jobs" >/dev/null && make install >/dev/null)

  say "libdeflate $deflate_v"
  d=$(fetch libdeflate "$deflate_v") || exit 1
  cp -a "$d" "$b/libdeflate"
  (cd "$b/libdeflate" && make -j"$jobs" CC=$triple-gcc CFLAGS="$cross_flags" libdeflate.a >/dev/null)
  install -m644 "$b/libdeflate/libdeflate.a" "$s/lib/"
  install -m644 "$b/libdeflate/libdeflate.h" "$s/include/"
  printf 'prefix=%s\nName: libdeflate\nDescription: deflate\nVersion: %s\nLibs: -L${prefix}/lib -ldeflate\nCflags: -I${prefix}/include\n' \
    "$s" "${deflate_v%%-*}" > "$s/lib/pkgconfig/libdeflate.pc"

  say "libzip $zip_v"
  d=$(fetch libzip "$zip_v") || exit 1
  "${cm[@]}" -S "$d" -B "$b/libzip" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
  cmake --build "$b/libzip" -j"$jobs" >/dev/null && cmake --install "$b/libzip" >/dev/null

  say "libxml2 $xml_v"
  d=$(fetch libxml2 "$xml_v") || exit 1
  "${cm[@]}" -S "$d" -B "$b/libxml2" -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_MODULES=OFF >/dev/null
  cmake --build "$b/libxml2" -j"$jobs" >/dev/null && cmake --install "$b/libxml2" >/dev/null

  say "nlohmann-json $json_v"
  d=$(fetch nlohmann-json3 "$json_v") || exit 1
  "${cm[@]}" -S "$d" -B "$b/json" -DJSON_BuildTests=OFF >/dev/null
  cmake --install "$b/json" >/dev/null

  say "googletest $gtest_v"
  "${cm[@]}" -S /usr/src/googletest -B "$b/gtest" >/dev/null
  cmake --build "$b/gtest" -j"$jobs" >/dev/null && cmake --install "$b/gtest" >/dev/null
  rm -rf "$b"
  # the .pc and CMake files name the folder they were installed into
  grep -rlI -F "$s" "$s" | xargs -r sed -i "s#$s#$1#g"
  mv "$s" "$1"
}

# glibc of the installed version, for the emulated root: qemu 7.2
# raises SIGILL on mffscrn/mffscrni, which the library's rounding-mode
# changes use (cos, exp, ...) and which a processor before POWER9 runs as
# mffs; the library then sets the mode itself.  So that qemu runs it, the
# macro that writes them is made to write mffs.  The root also gets the
# iconv modules, which Debian's cross package leaves out.
build_root() {
  local r=$1.tmp b=$cache/glibc-build d
  say "glibc $glibc_v (the emulated root; some minutes)"
  d=$(fetch glibc "$glibc_v") || exit 1
  rm -rf "$r" "$b" && mkdir -p "$r" "$b"
  python3 - "$d/sysdeps/powerpc/fpu/fenv_libc.h" <<'EOF'
import re, sys
p = sys.argv[1]
t = open(p).read()
n = len(re.findall(r'mffscrni? %0,%1', t))
t = re.sub(r'mffscrni? %0,%1', 'mffs %0', t)
if n != 2:
    sys.exit("fenv_libc.h: expected two mffscrn forms, found %d" % n)
open(p, 'w').write(t)
EOF
  (cd "$b" && CC="$triple-gcc" CXX="$triple-g++" "$d/configure" --host=$triple --prefix=/usr \
      --disable-werror --disable-profile --disable-nscd --disable-timezone-tools \
      --without-selinux --disable-crypt libc_cv_slibdir=/lib >"$b/configure.log" 2>&1 \
   && make -j"$jobs" >"$b/make.log" 2>&1 \
   && make install DESTDIR="$r" >"$b/install.log" 2>&1) \
   || { echo "cross-ppc: the glibc build failed; see $b/*.log" >&2; exit 1; }
  # the toolchain's C++ runtime
  cp -a /usr/$triple/lib/libstdc++.so.6* /usr/$triple/lib/libgcc_s.so.1 "$r/lib/"
  rm -rf "$b" "$d"
  mv "$r" "$1"
}

[ -d "$sysroot" ] || build_sysroot "$sysroot"
[ -d "$groot" ] || build_root "$groot"

# the program that runs a target binary here: qemu on the emulated root.
# qemu reserves the guest's whole 4 GiB of address space at its start,
# which the tests' `ulimit -v` (3 and 4 GB) does not allow: under a limit
# the guest gets what the limit leaves, less 1 GiB for qemu itself (its
# translated code and bookkeeping; with less it fails its own allocations).
emu=$cache/run-ppc
cat > "$emu.tmp" <<EOF
#!/bin/sh
lim=\$(ulimit -v)
if [ "\$lim" != unlimited ]; then
  guest=\$(( (lim * 1024 - 1073741824) / 16777216 * 16777216 ))
  [ "\$guest" -gt 4026531840 ] && guest=4026531840
  exec qemu-ppc -R "\$guest" -L "$groot" "\$@"
fi
exec qemu-ppc -L "$groot" "\$@"
EOF
chmod +x "$emu.tmp" && mv "$emu.tmp" "$emu"

say "sysroot $sysroot"
say "root    $groot"
cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc-linux-gnu.cmake" \
  -DODS_CROSS_SYSROOT="$sysroot" -DODS_CROSS_EMULATOR="$emu" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODS_WERROR=ON >/dev/null
cmake --build build-ppc -j"$jobs"
[ "$mode" = build ] && exit 0
# Left out under qemu, each for a limit of the emulator:
# - Hostile.SeventeenBillionCellsEndAtTheHostsBound wants the host to hold
#   ten million cells before its bound; the host keeps 64 MB of address
#   space free for the rest of a load (one PROT_NONE mapping it tries), and
#   qemu 7.2's guest mappings fail that try after some 250 MB of cell blocks
#   even in a 4 GiB guest (a program doing nothing but that shows it),
#   where the kernel of a 32-bit system finds the room.
# - HostFormulaLibreOffice.ComputedValuesAgreeWithLibreOfficeOnRealFiles
#   holds every corpus document with formulas in one process; once the
#   guest's address space is that full, each of qemu's guest mappings
#   searches it a long while: a file that odshost loads in 2 s under qemu
#   took the test more than 2 minutes, and the whole test did not end in
#   30 (every file's formulas are computed under qemu by odshost in the
#   test of clean loads, ImportInterop.EveryFileLoadsOrFailsCleanly).
excluded='^Hostile\.SeventeenBillionCellsEndAtTheHostsBound$'
excluded="$excluded|^HostFormulaLibreOffice\.ComputedValuesAgreeWithLibreOfficeOnRealFiles$"
# the caller's further exclusions (run-tests on a small machine)
[ -n "${ODS_CROSS_EXCLUDE:-}" ] && excluded="$excluded|$ODS_CROSS_EXCLUDE"
# qemu-user 7.2 can deadlock the child of a fork in a guest that runs
# threads (the child waits on a lock of qemu's own that another thread held
# at the fork; seen once in popen, before the exec of soffice): a test that
# hangs so is stopped after 20 minutes and run once more.  A test that
# fails, or hangs again, still fails the run.
ctest --test-dir build-ppc --output-on-failure -j"$jobs" --timeout 1200 --repeat after-timeout:2 \
    -E "$excluded" "$@"
