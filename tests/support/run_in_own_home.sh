#!/usr/bin/env bash
# run_in_own_home.sh COMMAND [ARGS...]
# Runs one test with a home and XDG folders of its own in a fresh temporary
# folder, gone when the command ends: whatever a test or a library it loads keeps
# under HOME (the web engine's certificate database, caches, settings) never
# lands in the home of whoever runs the suite, root's included.
set -uo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/ozm-test-home-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
"$@"
