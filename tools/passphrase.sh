# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
#
# Sourced by the signing scripts, not run: the one way they take a key's passphrase. It lands in
# the shell variable `passphrase` only, from where a builtin printf writes it into a pipe; no
# program sees it on its command line or in its environment.

# passphrase_env_name NAME: whether NAME can name an environment variable.
passphrase_env_name() { [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; }

# passphrase_from_env NAME: takes the passphrase out of the environment, before any program is
# run that would inherit it. Fails when NAME is not set.
passphrase_from_env() {
  [ -n "${!1+set}" ] || return 1
  passphrase=${!1}
  unset "$1"
}

# passphrase_from_file FILE: the first line of FILE, which may be a pipe such as <(command) and so
# is read once. Fails when it is empty.
passphrase_from_file() {
  passphrase=
  IFS= read -r passphrase <"$1" || [ -n "$passphrase" ] || return 1
  passphrase=${passphrase%$'\r'}
}

# passphrase_from_terminal PROMPT: asked for without echo. Fails without a terminal.
passphrase_from_terminal() {
  [ -t 0 ] || return 1
  passphrase=
  IFS= read -r -s -p "$1" passphrase || true
  printf '\n' >&2
}

# passphrase_pem_encrypted KEY: whether the PEM private key KEY needs a passphrase.
passphrase_pem_encrypted() {
  grep -q -e '^-----BEGIN ENCRYPTED PRIVATE KEY-----' -e '^Proc-Type: 4,ENCRYPTED' "$1"
}
