#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# shellcheck disable=SC2317  # functions called via step() and traps look unreachable
# Builds what Debian's clang-19 and lld-19 lack to link for aarch64-w64-mingw32, from Debian's
# own source packages, into a per-user cache keyed by the source versions: mingw-w64's headers
# and C run-time (the UCRT by default), compiler-rt's builtins, and static libunwind, libc++abi
# and libc++. No ARM64 mingw gcc exists, so there is no libgcc or libstdc++ to take instead.
# Progress goes to stderr so that callers (CMake) can capture stdout. The prefix is a sysroot
# for clang (--sysroot) with a resource folder of its own (-resource-dir), which holds the
# builtins beside a link to clang-19's own headers; cmake/toolchains/aarch64-w64-mingw32.cmake
# uses both.
#
# It never touches the machine: tools/setup.sh fetches the sources it builds from (--sources
# tells where they go, and which), as root only for apt's steps. Building needs neither apt
# nor root.
set -euo pipefail

# Pinned to main-archive versions, as tools/build-windows-glib.sh pins GLib's: the key is then
# known without asking apt. The LLVM sources must be those of the installed clang-19, whose
# headers the resource folder links and whose code generation the libraries assume.
MINGW_VERSION=${MINGW_VERSION:-10.0.0-3}
LLVM_VERSION=${LLVM_VERSION:-1:19.1.7-3~deb12u1}
# Bump when the way the prefix is built changes, to invalidate old caches.
RECIPE=4

TARGET=aarch64-w64-mingw32
CLANG=clang-19
CLANGXX=clang++-19
JOBS=$(nproc 2>/dev/null || echo 2)
TOOLS=$(cd "$(dirname "$0")" && pwd)
BUILD_NAME=arm64-toolchain
# shellcheck source=tools/lib/cache-build.sh
. "$TOOLS/lib/cache-build.sh"

usage() {
  cat <<'EOF'
Usage: tools/build-arm64-toolchain.sh [--sources | --print-prefix | --self-test | --help]
  (no option)     build from the fetched sources if needed; the last stdout
                  line is the prefix
  --sources       print where the pinned source packages belong (line 1) and
                  which they are, as apt-get source takes them (line 2)
  --print-prefix  print the prefix; exit 1 if it is not built yet
  --self-test     build if needed, then link a C++ DLL that throws and catches
                  against the prefix and check what it imports
EOF
}

mode=build
case "${1:-}" in
  "") ;;
  --sources) mode=sources ;;
  --print-prefix) mode=print ;;
  --self-test) mode=selftest ;;
  -h|--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

SOURCE_KEY="mingw-w64-$(noepoch "$MINGW_VERSION")_llvm-$(noepoch "$LLVM_VERSION")"
KEY="${SOURCE_KEY}_r$RECIPE"
# Keyed by the versions alone: a new recipe builds from the same 160 MB of sources.
SOURCES="$CACHE_ROOT/arm64-toolchain-sources-$SOURCE_KEY"
SETUP_HINT="run tools/setup.sh windows-arm64 first"
PKGS=("mingw-w64=$MINGW_VERSION" "llvm-toolchain-19=$LLVM_VERSION")

# Fails unless the image imports only kernel32, the UCRT and the DLLs named after it: the C++
# run-time, the unwinder and the builtins are inside it.
check_imports() {
  local image=$1 imports allowed=kernel32
  for d in "${@:2}"; do allowed+="|$d"; done
  imports=$(llvm-objdump-19 -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p')
  grep -qiE '^(api-ms-win-crt-.*|ucrtbase)\.dll$' <<<"$imports" || die "$image does not import the UCRT"
  if grep -viE "^($allowed|api-ms-win-crt-.*|ucrtbase)\\.dll\$" <<<"$imports" >&2; then
    die "$image imports a DLL it must not"
  fi
}

# The flags a consumer links with, as the CMake toolchain file gives them.
target_flags() {
  printf '%s\n' "--target=$TARGET" "--sysroot=$1" "-resource-dir=$1/lib/clang/19" \
    -fuse-ld=lld --rtlib=compiler-rt --unwindlib=libunwind -stdlib=libc++ \
    -static-libgcc -static-libstdc++
}

# A DLL whose export throws and catches a C++ exception, with RTTI, and a program that calls
# it: both must link and import nothing but Windows and the UCRT. Running them needs an ARM64
# Windows or Wine, which this machine has not.
link_probe() {
  local root=$1 out=$2 flags
  mapfile -t flags < <(target_flags "$root")
  "$CLANGXX" "${flags[@]}" -shared "$TOOLS/arm64-toolchain/probe-dll.cpp" -o "$out/probe.dll" \
    -Wl,--out-implib,"$out/libprobe.dll.a"
  "$CLANGXX" "${flags[@]}" "$TOOLS/arm64-toolchain/probe-main.cpp" -o "$out/probe.exe" -L"$out" -lprobe
  check_imports "$out/probe.dll"
  check_imports "$out/probe.exe" probe
  llvm-objdump-19 -f "$out/probe.dll" | grep -qx 'architecture: aarch64' || die "probe.dll is not ARM64"
}

self_test() {
  local t
  t=$(mktemp -d "${TMPDIR:-/tmp}/arm64-toolchain-test.XXXXXX")
  link_probe "$PREFIX" "$t"
  rm -rf "$t"
  log "self-test passed: the probe DLL and program link and import only Windows and the UCRT"
}

serve_cached

require_tools "$CLANG:clang-19" "$CLANGXX:clang-19" ld.lld-19:lld-19 llvm-ar-19:llvm-19 \
  llvm-ranlib-19:llvm-19 llvm-dlltool-19:llvm-19 llvm-objdump-19:llvm-19 llvm-nm-19:llvm-19 \
  cmake:cmake ninja:ninja-build dpkg-source:dpkg-dev make:make python3:python3 \
  bzip2:bzip2 xz:xz-utils flock:util-linux
require_sources "the toolchain's"
RESOURCE_SYSTEM=$("$CLANG" -print-resource-dir)
[[ -d $RESOURCE_SYSTEM/include ]] || die "$CLANG has no resource headers in $RESOURCE_SYSTEM"

begin_build
# The libraries hold no path of the folder they are built in (PATH_MAP, checked by no-paths), so
# they are built straight into the stage, which then becomes the prefix. An assertion's __FILE__
# lands in every DLL that links its object: a source file is named from its source package's
# root, as on any builder.
PATH_MAP="-ffile-prefix-map=$SRC/= -ffile-prefix-map=$STAGE/="

step unpack-mingw-w64 unpack mingw-w64 mingw-w64
step unpack-llvm unpack llvm-toolchain-19 llvm

SYSROOT="$STAGE"
TRIPLE_ROOT="$STAGE/$TARGET"
RESOURCE="$STAGE/lib/clang/19"
mkdir -p "$TRIPLE_ROOT" "$RESOURCE/lib/windows"
# clang-19's own intrinsics headers, by link: they belong to the compiler that is installed.
ln -s "$RESOURCE_SYSTEM/include" "$RESOURCE/include"
CC_TARGET="$CLANG --target=$TARGET --sysroot=$SYSROOT -resource-dir=$RESOURCE"

# ARM64 Windows hosts are built with current Microsoft toolchains, on the Universal CRT: it is
# the default here, so that every library in the prefix is compiled against its headers.
build_headers() {
  mkdir -p "$WORK/b-headers" && cd "$WORK/b-headers"
  "$SRC/mingw-w64/mingw-w64-headers/configure" --host="$TARGET" --prefix="$TRIPLE_ROOT" \
    --with-default-msvcrt=ucrt --with-default-win32-winnt=0x0A00
  make install
}

build_crt() {
  mkdir -p "$WORK/b-crt" && cd "$WORK/b-crt"
  "$SRC/mingw-w64/mingw-w64-crt/configure" --host="$TARGET" --prefix="$TRIPLE_ROOT" \
    --disable-lib32 --disable-lib64 --enable-libarm64 --with-default-msvcrt=ucrt \
    CC="$CC_TARGET" CXX="$CC_TARGET" AR=llvm-ar-19 RANLIB=llvm-ranlib-19 DLLTOOL=llvm-dlltool-19 \
    CFLAGS="-O2 $PATH_MAP"
  make -j"$JOBS"
  make install
}

# CMake's settings for building with the prefix as it stands: the compiler checks link nothing,
# since the libraries they would link are what is being built.
CMAKE_TARGET=(-G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=ARM64 -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX"
  -DCMAKE_ASM_COMPILER="$CLANG" -DCMAKE_C_COMPILER_TARGET="$TARGET"
  -DCMAKE_CXX_COMPILER_TARGET="$TARGET" -DCMAKE_ASM_COMPILER_TARGET="$TARGET"
  -DCMAKE_SYSROOT="$SYSROOT" -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON
  -DCMAKE_AR="$(command -v llvm-ar-19)" -DCMAKE_RANLIB="$(command -v llvm-ranlib-19)"
  -DCMAKE_FIND_ROOT_PATH="$TRIPLE_ROOT" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DLLVM_ENABLE_PER_TARGET_RUNTIME_DIR=OFF)
# Sections per function and datum, so that a DLL's --gc-sections keeps only what it uses.
SIZE_FLAGS="-ffunction-sections -fdata-sections -resource-dir=$RESOURCE $PATH_MAP"

build_builtins() {
  cmake -S "$SRC/llvm/compiler-rt/lib/builtins" -B "$WORK/b-builtins" "${CMAKE_TARGET[@]}" \
    -DCMAKE_C_FLAGS="$SIZE_FLAGS" -DCMAKE_INSTALL_PREFIX="$RESOURCE" \
    -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_BUILD_BUILTINS=ON \
    -DCOMPILER_RT_USE_BUILTINS_LIBRARY=ON -DCOMPILER_RT_EXCLUDE_ATOMIC_BUILTIN=ON \
    -DLLVM_CONFIG_PATH=
  ninja -C "$WORK/b-builtins" -j"$JOBS"
  ninja -C "$WORK/b-builtins" install
}

# Static only: the DLLs that link them export nothing of them. A DLL that must run nothing it
# does not call needs a quiet run-time: the terminate handler aborts without naming the
# exception (the demangler stays out), and no assertion prints or reads the environment.
# libunwind's fatal errors (_LIBUNWIND_ABORT) print to stderr unless both NDEBUG (MinSizeRel,
# assertions off) and _LIBUNWIND_IS_BAREMETAL are defined, which LIBUNWIND_IS_BAREMETAL sets.
# In LLVM 19 an SEH target takes nothing else from it: config.h tests _WIN32 before it, and
# AddressSpace.hpp's bare-metal branches need DWARF or ARM EHABI unwinding, which SEH has not.
build_runtimes() {
  local link="-fuse-ld=lld --rtlib=compiler-rt --unwindlib=none"
  cmake -S "$SRC/llvm/runtimes" -B "$WORK/b-runtimes" "${CMAKE_TARGET[@]}" \
    -DCMAKE_C_FLAGS="$SIZE_FLAGS" -DCMAKE_CXX_FLAGS="$SIZE_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DCMAKE_INSTALL_PREFIX="$TRIPLE_ROOT" \
    -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
    -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_STATIC=ON \
    -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
    -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_ENABLE_STATIC=ON \
    -DLIBCXXABI_SILENT_TERMINATE=ON -DLIBCXXABI_ENABLE_ASSERTIONS=OFF \
    -DLIBUNWIND_ENABLE_ASSERTIONS=OFF -DLIBUNWIND_IS_BAREMETAL=ON \
    -DLIBCXXABI_ENABLE_STATIC_UNWINDER=ON \
    -DLIBCXXABI_STATICALLY_LINK_UNWINDER_IN_STATIC_LIBRARY=OFF \
    -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_ENABLE_SHARED=OFF \
    -DLIBCXX_ENABLE_STATIC=ON -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON \
    -DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
    -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
    -DLIBCXX_INSTALL_MODULES=OFF -DLIBCXX_LIBDIR_SUFFIX= -DLIBCXXABI_LIBDIR_SUFFIX= \
    -DLIBUNWIND_LIBDIR_SUFFIX= -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF
  ninja -C "$WORK/b-runtimes" -j"$JOBS"
  ninja -C "$WORK/b-runtimes" install
}

# What the unwinder's objects call on their own: no stdio, so that a DLL without a console
# imports none for a fatal error's text.
quiet_unwinder() {
  local lib="$TRIPLE_ROOT/lib/libunwind.a" undefined stdio
  undefined=$(llvm-nm-19 -u "$lib" | awk 'NF {print $NF}' | sed 's/^__imp_//')
  stdio=$(grep -E '^(__acrt_iob_func|__stdio_common_.*|v?[fs]?n?printf|fflush|fwrite|fputs|puts)$' \
    <<<"$undefined" | sort -u || true)
  if [[ -n $stdio ]]; then
    printf '%s\n' "$stdio"
    die "$lib calls stdio: libunwind prints its fatal errors"
  fi
}

# No library names the folders it was built in: the DLL's bytes would depend on them.
no_paths() {
  local named
  named=$(find "$STAGE" -name '*.a' -print0 | xargs -0 grep -l -a -F -e "$WORK" -e "$STAGE" || true)
  if [[ -n $named ]]; then
    printf '%s\n' "$named"
    die "these libraries name the build's folders $WORK or $STAGE"
  fi
}

step headers build_headers
step crt build_crt
step builtins build_builtins
step runtimes build_runtimes
step quiet-unwinder quiet_unwinder
step no-paths no_paths

# The libraries are shipped inside every DLL linked with them: keep their terms with them.
mkdir -p "$STAGE/share/licenses"/{mingw-w64,llvm}
cp "$SRC/mingw-w64/COPYING" "$SRC/mingw-w64/COPYING.MinGW-w64/COPYING.MinGW-w64.txt" \
   "$SRC/mingw-w64/COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt" \
   "$SRC/mingw-w64/debian/copyright" "$STAGE/share/licenses/mingw-w64/"
for part in compiler-rt libunwind libcxxabi libcxx; do
  cp "$SRC/llvm/$part/LICENSE.TXT" "$STAGE/share/licenses/llvm/$part-LICENSE.TXT"
done
cp "$SRC/llvm/debian/copyright" "$STAGE/share/licenses/llvm/"

step link-check link_probe "$STAGE" "$WORK"

publish "mingw-w64 $MINGW_VERSION" "llvm-toolchain-19 $LLVM_VERSION" "recipe $RECIPE"
