# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# shellcheck disable=SC2154  # mode is the sourcing script's
#
# Sourced by the scripts that build a prefix from Debian's source packages into the per-user
# cache (tools/build-arm64-toolchain.sh, tools/build-windows-glib.sh), not run. The sourcing
# script sets BUILD_NAME first (the log tag and the stem of every cache path) and, before the
# functions that read them, mode (build, sources, print or selftest), KEY, SOURCES, PKGS and
# SETUP_HINT, and defines self_test, which finish runs for --self-test.
#
# The cache holds, per key: the prefix $BUILD_NAME-$KEY with its stamp .complete, written last,
# the lock .$BUILD_NAME-$KEY.lock and, while a build runs, the stage .$BUILD_NAME-$KEY.stage.PID.

log() { printf '[%s] %s\n' "$BUILD_NAME" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# Epochs are dropped: a colon in a path breaks PATH-like lists and make.
noepoch() { printf '%s' "${1#*:}"; }

CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/autologon"

finish() {
  if [[ $mode == selftest ]]; then self_test; fi
  printf '%s\n' "$PREFIX"
  exit 0
}

# Sets PREFIX and STAMP from KEY, then answers --sources, --print-prefix and a prefix that is
# built already; returns only when a build is due.
serve_cached() {
  PREFIX="$CACHE_ROOT/$BUILD_NAME-$KEY"
  STAMP="$PREFIX/.complete"
  if [[ $mode == sources ]]; then
    printf '%s\n' "$SOURCES" "${PKGS[*]}"
    exit 0
  fi
  if [[ -f $STAMP ]]; then
    log "using cached $PREFIX"
    finish
  fi
  if [[ $mode == print ]]; then
    printf '%s\n' "$PREFIX"; log "not built yet"; exit 1
  fi
}

# Each argument is COMMAND:PACKAGE; the packages of the missing commands are named together.
require_tools() {
  local t need=()
  for t in "$@"; do
    command -v "${t%%:*}" >/dev/null || need+=("${t#*:}")
  done
  if ((${#need[@]})); then die "missing ${need[*]}: $SETUP_HINT"; fi
}

# WHOSE names them in the message, e.g. "GLib's".
require_sources() {
  [[ -f $SOURCES/.complete ]] || die "$1 sources are not in $SOURCES yet: $SETUP_HINT"
}

# One builder at a time per key: a run that waited finds the prefix built by the other and
# stops there. Then sets WORK (removed on success, its logs kept on failure), SRC, LOGS and
# the stage STAGE, which never outlives the run.
begin_build() {
  mkdir -p "$CACHE_ROOT"
  exec 9>"$CACHE_ROOT/.$BUILD_NAME-$KEY.lock"
  flock 9
  if [[ -f $STAMP ]]; then log "built meanwhile by another run"; finish; fi

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$BUILD_NAME.XXXXXX")
  STAGE="$CACHE_ROOT/.$BUILD_NAME-$KEY.stage.$$"
  SRC="$WORK/src"
  LOGS="$WORK/logs"
  mkdir -p "$SRC" "$LOGS"
  trap on_exit EXIT
  # An interrupted build is a failed one: its logs stay.
  trap 'exit 130' INT
  trap 'exit 143' TERM
  SECONDS=0
}

on_exit() {
  local rc=$?
  rm -rf "$STAGE"
  if [[ $rc -eq 0 ]]; then rm -rf "$WORK"
  else log "failed; logs kept in $LOGS"
  fi
}

# Runs a step with its output in a log, shown only when the step fails. In the background, so
# that a failing command inside a step's function stops it: a tested status turns off set -e.
# Being a subshell, a step sets nothing for the steps after it.
step() {
  local name=$1 t0=$SECONDS; shift
  log "$name..."
  ( set -e; "$@" ) >"$LOGS/$name.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$LOGS/$name.log" >&2
    die "$name failed (log: $LOGS/$name.log)"
  fi
  log "$name done in $((SECONDS - t0))s"
}

# unpack PACKAGE FOLDER [DPKG-SOURCE-OPTION...]: the fetched source package into $SRC/FOLDER.
unpack() {
  local dsc
  dsc=$(ls "$SOURCES/$1"_*.dsc)
  dpkg-source -x "${@:3}" "$dsc" "$SRC/$2"
}

# publish VERSIONS-LINE...: the stage, with its VERSIONS, becomes the prefix.
publish() {
  printf '%s\n' "$@" >"$STAGE/VERSIONS"
  # Written last: its presence is what marks the prefix complete.
  printf '%s\n' "$KEY" >"$STAGE/.complete"
  rm -rf "$PREFIX"   # an incomplete leftover without the stamp
  mv "$STAGE" "$PREFIX"
  log "built $PREFIX in ${SECONDS}s"
  finish
}
