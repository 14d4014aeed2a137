#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# shellcheck disable=SC2317  # functions called via step() and traps look unreachable
# Cross-builds GLib's core library (libglib-2.0-0.dll) for x86_64-w64-mingw32
# (--arch x64, the default) or aarch64-w64-mingw32 (--arch arm64) from Debian's
# own source packages, with the run-time DLLs it needs (libintl-8.dll,
# libpcre2-8-0.dll), into a per-user cache keyed by the source versions.
# Progress goes to stderr so that callers (CMake) can capture stdout. GLib's
# meson cross files, its staging step and the probe program that links
# against the prefix are in tools/windows-glib/.
#
# It never touches the machine: tools/setup.sh fetches the sources it
# builds from (--sources tells where they go, and which), as root only for
# apt's steps. Building needs neither apt nor root.
set -euo pipefail

# Pinned to main-archive versions: the key is then known without asking apt,
# and the bookworm-security copies (404 for some sources) are not chosen.
# Override through the environment to try other versions.
GLIB_VERSION=${GLIB_VERSION:-2.74.6-2+deb12u9}
PCRE2_VERSION=${PCRE2_VERSION:-10.42-1}
GETTEXT_VERSION=${GETTEXT_VERSION:-0.21-12}
LIBFFI_VERSION=${LIBFFI_VERSION:-3.4.4-1}
ZLIB_VERSION=${ZLIB_VERSION:-1:1.2.13.dfsg-1}
# Bump when the way the prefix is built changes, to invalidate old caches.
RECIPE=1

HOST=x86_64-w64-mingw32
# The -win32 drivers pin the win32 thread model even if the posix variant is
# installed and selected by update-alternatives (that one drags in
# libwinpthread-1.dll). GLib's cross file names the same.
CC_HOST=$HOST-gcc-win32
CXX_HOST=$HOST-g++-win32
JOBS=$(nproc 2>/dev/null || echo 2)
WINE=/usr/lib/wine/wine64
TOOLS=$(cd "$(dirname "$0")" && pwd)
BUILD_NAME=windows-glib
# shellcheck source=tools/lib/cache-build.sh
. "$TOOLS/lib/cache-build.sh"

usage() {
  cat <<'EOF'
Usage: tools/build-windows-glib.sh [--arch x64|arm64] [--sources | --print-prefix | --self-test | --help]
  --arch          the Windows to build for: x64 (the default) with mingw's
                  gcc, or arm64 with clang-19 over tools/build-arm64-toolchain.sh's
                  prefix, which must be built first
  (no option)     build from the fetched sources if needed; the last stdout
                  line is the prefix
  --sources       print where the pinned source packages belong (line 1) and
                  which they are, as apt-get source takes them (line 2)
  --print-prefix  print the prefix; exit 1 if it is not built yet
  --self-test     build if needed, then link a GArray program against the
                  prefix and run it under Wine
EOF
}

mode=build
ARCH=x64
while (($#)); do
  case "$1" in
    --arch) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; ARCH=$2; shift ;;
    --sources) mode=sources ;;
    --print-prefix) mode=print ;;
    --self-test) mode=selftest ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

KEY="glib-$(noepoch "$GLIB_VERSION")_pcre2-$(noepoch "$PCRE2_VERSION")"
KEY+="_gettext-$(noepoch "$GETTEXT_VERSION")_libffi-$(noepoch "$LIBFFI_VERSION")"
KEY+="_zlib-$(noepoch "$ZLIB_VERSION")_r$RECIPE"
# Both architectures build from the same sources.
SOURCES="$CACHE_ROOT/windows-glib-sources-$KEY"
SETUP_HINT="run tools/setup.sh windows first"
OBJDUMP=$HOST-objdump
# The C run-time every DLL must import, and those none may.
CRT_DLLS='msvcrt'
FOREIGN_DLLS='ucrtbase|api-ms-win-crt-.*|libwinpthread-1|libgcc_s_.*|libstdc\+\+-6'
CXX_LINK=("$CXX_HOST" -static-libgcc -static-libstdc++)
AC_TOOLS=()
INTL_FLAGS=()
case $ARCH in
  x64) ;;
  arm64)
    SETUP_HINT="run tools/setup.sh windows-arm64 first"
    # No mingw gcc for ARM64: clang over the ARM64 toolchain's prefix, whose default C run-time
    # is the UCRT. The key names that prefix, so a new toolchain builds a new GLib.
    HOST=aarch64-w64-mingw32
    TOOLCHAIN=$("$TOOLS/build-arm64-toolchain.sh" --print-prefix 2>/dev/null) ||
      { [[ $mode == sources ]] || die "no ARM64 toolchain in $TOOLCHAIN: $SETUP_HINT"; }
    KEY="arm64-${KEY}_$(basename "$TOOLCHAIN")"
    target=(--target="$HOST" --sysroot="$TOOLCHAIN" -resource-dir="$TOOLCHAIN/lib/clang/19"
            -fuse-ld=lld --rtlib=compiler-rt --unwindlib=libunwind)
    CC_HOST="clang-19 ${target[*]}"
    CXX_HOST="clang++-19 ${target[*]} -stdlib=libc++"
    OBJDUMP=llvm-objdump-19
    CRT_DLLS='ucrtbase|api-ms-win-crt-.*'
    FOREIGN_DLLS='msvcrt|libwinpthread-1|libunwind|libc\+\+'
    CXX_LINK=(clang++-19 "${target[@]}" -stdlib=libc++ -static-libgcc -static-libstdc++)
    # llvm-windres preprocesses with clang for the target, but without the sysroot.
    windres="llvm-windres-19 --target=$HOST -I$TOOLCHAIN/$HOST/include"
    AC_TOOLS=(AR=llvm-ar-19 RANLIB=llvm-ranlib-19 NM=llvm-nm-19 STRIP=llvm-strip-19
              OBJDUMP=llvm-objdump-19 DLLTOOL=llvm-dlltool-19 RC="$windres"
              WINDRES="$windres"
              # gettext's libtool 2.4.6 knows no ARM64 import library, takes -ladvapi32 for
              # missing and builds libintl static only: its check is skipped.
              lt_cv_deplibs_check_method=pass_all)
    # intl's dcigettext.c calls _wgetcwd without including direct.h: clang refuses the implicit
    # declaration, whose int result would cut the returned pointer short. At make time only:
    # configure's checks declare functions of their own, which the header's would contradict.
    INTL_FLAGS=(CPPFLAGS="-include direct.h")
    ;;
  *) usage >&2; exit 2 ;;
esac

# Fails unless the DLL uses the architecture's C run-time (msvcrt on x64, the
# UCRT on arm64) and no C/C++ run-time or thread DLL that would have to be
# shipped separately (or would mix run-times).
check_imports() {
  local dll=$1 imports
  imports=$("$OBJDUMP" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
  grep -qiE "^($CRT_DLLS)\.dll\$" <<<"$imports" || die "$dll does not import $CRT_DLLS"
  if grep -iE "^($FOREIGN_DLLS)\.dll\$" <<<"$imports" >&2; then
    die "$dll imports a run-time DLL it must not"
  fi
}

self_test() {
  local t
  t=$(mktemp -d "${TMPDIR:-/tmp}/windows-glib-test.XXXXXX")
  # Flags from the installed .pc, which proves its prefix is right too.
  local flags
  flags=$(PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH='' pkg-config --cflags --libs glib-2.0)
  # shellcheck disable=SC2086
  "${CXX_LINK[@]}" "$TOOLS/windows-glib/probe.cpp" -o "$t/probe.exe" $flags
  cp "$PREFIX"/bin/*.dll "$t/"
  for f in "$t"/*.dll "$t/probe.exe"; do check_imports "$f"; done
  [[ $ARCH == x64 ]] || die "probe.exe links, but running it needs an ARM64 Wine, which is not set up here"
  [[ -x $WINE ]] || die "$WINE missing: $SETUP_HINT"
  # In $WINEPREFIX, else the project's prefix, made and checked by tools/wine-prefix.sh; a
  # failure to start shows on standard error.
  local out rc=0
  out=$(cd "$t" && "$TOOLS/wine-run.sh" probe.exe) || rc=$?
  out=${out//$'\r'/}
  log "probe under Wine: rc=$rc output: $out"
  [[ $rc -eq 0 ]] || die "probe.exe exited $rc"
  [[ $out == "len=5 sum=15" ]] || die "unexpected probe output: $out"
  rm -rf "$t"
  log "self-test passed"
}

PKGS=("glib2.0=$GLIB_VERSION" "pcre2=$PCRE2_VERSION" "gettext=$GETTEXT_VERSION"
      "libffi=$LIBFFI_VERSION" "zlib=$ZLIB_VERSION")

serve_cached

commands=("$CC_HOST:gcc-mingw-w64-x86-64-win32" "$CXX_HOST:g++-mingw-w64-x86-64-win32")
if [[ $ARCH == arm64 ]]; then
  commands=(clang-19:clang-19 ld.lld-19:lld-19 llvm-ar-19:llvm-19 llvm-windres-19:llvm-19)
fi
commands+=(meson:meson ninja:ninja-build pkg-config:pkg-config dpkg-source:dpkg-dev make:make
           python3:python3 bzip2:bzip2 xz:xz-utils flock:util-linux)
if [[ $mode == selftest ]]; then commands+=("$WINE:wine64"); fi
require_tools "${commands[@]}"
require_sources "GLib's"

begin_build
DEPS="$WORK/deps"   # everything built here; only what GLib needs at run time is staged
mkdir -p "$DEPS"

step unpack-glib unpack glib2.0 glib
step unpack-pcre2 unpack pcre2 pcre2
step unpack-libffi unpack libffi libffi
step unpack-zlib unpack zlib zlib
# Two Debian patches touch automake inputs and force a regeneration that
# fails; the upstream intl sources build as they are.
step unpack-gettext unpack gettext gettext --skip-patches

# --- dependencies, built in parallel (mostly configure time) ---------------
export CFLAGS=-O2 CXXFLAGS=-O2
AC_HOST=(--host="$HOST" --prefix="$DEPS" --disable-dependency-tracking
         CC="$CC_HOST" CXX="$CXX_HOST" "${AC_TOOLS[@]}")

# Static and configure-time only: GLib's meson.build requires it even when
# only libglib is built. Debian's tarball lacks win32/, so use configure.
build_zlib() {
  cd "$SRC/zlib"
  env "${AC_TOOLS[@]}" CHOST="$HOST" CC="$CC_HOST" ./configure --static --prefix="$DEPS"
  make -j"$JOBS" libz.a
  make install
}

# Configure-time only too (gobject needs it, libglib does not).
build_libffi() {
  mkdir -p "$WORK/b-libffi" && cd "$WORK/b-libffi"
  "$SRC/libffi/configure" "${AC_HOST[@]}" --disable-shared --enable-static \
    --disable-docs --disable-multi-os-directory
  make -j"$JOBS"
  make install
}

# Only the 8-bit library as a DLL; pcre2grep/pcre2test are not wanted.
build_pcre2() {
  mkdir -p "$WORK/b-pcre2" && cd "$WORK/b-pcre2"
  "$SRC/pcre2/configure" "${AC_HOST[@]}" --enable-shared --disable-static
  make -j"$JOBS" libpcre2-8.la
  make install-libLTLIBRARIES lib_LTLIBRARIES=libpcre2-8.la \
    install-nodist_includeHEADERS install-pkgconfigDATA pkgconfig_DATA=libpcre2-8.pc
}

# GLib on Windows needs libintl even with -Dnls=disabled and its fallback is
# a subproject download; gettext-runtime's intl/ alone is the smallest real
# one. Windows threads keep libwinpthread out.
build_intl() {
  mkdir -p "$WORK/b-intl" && cd "$WORK/b-intl"
  "$SRC/gettext/gettext-runtime/configure" "${AC_HOST[@]}" --enable-shared \
    --disable-static --enable-threads=windows --disable-java --disable-csharp \
    --disable-libasprintf --disable-c++ --disable-curses \
    --without-libiconv-prefix --without-libintl-prefix
  make -j"$JOBS" -C intl "${INTL_FLAGS[@]}"
  make -C intl install
}

log "building zlib, libffi, pcre2, libintl in parallel..."
t0=$SECONDS
pids=()
for d in zlib libffi pcre2 intl; do
  ( set -e; "build_$d" ) >"$LOGS/$d.log" 2>&1 &
  pids+=("$d:$!")
done
failed=()
for p in "${pids[@]}"; do
  wait "${p#*:}" || failed+=("${p%%:*}")
done
for d in "${failed[@]}"; do
  tail -n 40 "$LOGS/$d.log" >&2
  log "$d failed (log: $LOGS/$d.log)"
done
((${#failed[@]} == 0)) || die "dependency build failed"
log "dependencies done in $((SECONDS - t0))s"

# --- GLib --------------------------------------------------------------------
# The cross file is tools/windows-glib/$HOST.ini; the one before it only says where the
# dependencies are (and on arm64 the toolchain). pkg-config then reads their .pc files alone.
printf "[constants]\ndeps = '%s'\n" "$DEPS" >"$WORK/deps.ini"
if [[ $ARCH == arm64 ]]; then printf "toolchain = '%s'\n" "$TOOLCHAIN" >>"$WORK/deps.ini"; fi
# meson sets PKG_CONFIG_PATH and PKG_CONFIG_LIBDIR itself; a sysroot would prefix their paths.
unset PKG_CONFIG_SYSROOT_DIR

# The prefix is the final cache path so that glib-2.0.pc is right as
# generated; nodownload makes a missing dependency fail at once rather
# than after a download attempt.
step glib-setup meson setup "$WORK/b-glib" "$SRC/glib" \
  --cross-file "$WORK/deps.ini" --cross-file "$TOOLS/windows-glib/$HOST.ini" \
  --prefix="$PREFIX" --buildtype=release --wrap-mode=nodownload \
  -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dgtk_doc=false -Dman=false \
  -Dsysprof=disabled -Dlibmount=disabled -Dselinux=disabled -Dxattr=false
# The library alone: gobject/gio and the tools are not needed.
step glib-build ninja -C "$WORK/b-glib" -j"$JOBS" glib/libglib-2.0-0.dll

# --- stage ------------------------------------------------------------------
rm -rf "$STAGE"
mkdir -p "$STAGE"/{bin,include,lib/pkgconfig,share/licenses/{glib,pcre2,gettext-intl}}

# Only libglib was built, so "meson install" cannot run: stage.py copies what it would install
# for libglib.
step glib-stage python3 "$TOOLS/windows-glib/stage.py" "$WORK/b-glib" "$SRC/glib" "$PREFIX" "$STAGE"

cp "$DEPS/bin/libintl-8.dll" "$DEPS/bin/libpcre2-8-0.dll" "$STAGE/bin/"
cp "$DEPS/lib/libintl.dll.a" "$DEPS/lib/libpcre2-8.dll.a" "$STAGE/lib/"
cp "$DEPS/include/libintl.h" "$DEPS/include/pcre2.h" "$STAGE/include/"
# glib-2.0.pc lists libpcre2-8 in Requires.private, which pkg-config resolves
# even for dynamic linking.
sed "s|^prefix=.*|prefix=$PREFIX|" "$DEPS/lib/pkgconfig/libpcre2-8.pc" >"$STAGE/lib/pkgconfig/libpcre2-8.pc"
# The DLLs are LGPL/BSD and get shipped: keep their terms with them.
cp "$SRC/glib/COPYING" "$SRC/glib/debian/copyright" "$STAGE/share/licenses/glib/"
cp "$SRC/pcre2/LICENCE" "$SRC/pcre2/debian/copyright" "$STAGE/share/licenses/pcre2/"
cp "$SRC/gettext/gettext-runtime/intl/COPYING.LIB" "$SRC/gettext/debian/copyright" \
   "$STAGE/share/licenses/gettext-intl/"

for f in "$STAGE"/bin/*.dll; do check_imports "$f"; done
glib_imports=$("$OBJDUMP" -p "$STAGE/bin/libglib-2.0-0.dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
for d in libintl-8.dll libpcre2-8-0.dll; do
  grep -qxF "$d" <<<"$glib_imports" || die "libglib-2.0-0.dll does not import $d"
done

# Compile and link with the flags consumers will use, so a missing header
# or import library fails here and not in the caller's build.
step link-check "${CXX_LINK[@]}" "$TOOLS/windows-glib/probe.cpp" \
  -o "$WORK/probe.exe" -I"$STAGE/include/glib-2.0" -I"$STAGE/lib/glib-2.0/include" -L"$STAGE/lib" -lglib-2.0

versions=("glib2.0 $GLIB_VERSION" "pcre2 $PCRE2_VERSION" "gettext $GETTEXT_VERSION"
          "libffi $LIBFFI_VERSION" "zlib $ZLIB_VERSION" "recipe $RECIPE")
if [[ $ARCH == arm64 ]]; then versions+=("toolchain $(basename "$TOOLCHAIN")"); fi
publish "${versions[@]}"
