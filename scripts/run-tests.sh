#!/usr/bin/env bash
# Runs every test of a build folder. Starts a private X server when there is no display, so the
# desktop tests have one; the tests that need their own server or bus start those themselves.
set -euo pipefail
build="${1:-build}"
shift || true

cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true; [ -n "${rt:-}" ] && rm -rf "$rt"; }
trap cleanup EXIT

if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
    rt=$(mktemp -d /tmp/varrelin-rt.XXXXXX)
    chmod 700 "$rt"
    export XDG_RUNTIME_DIR="$rt"
fi

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    # -displayfd: the server takes a free display number and writes it once it accepts clients.
    fifo="$XDG_RUNTIME_DIR/xvfb-display"
    rm -f "$fifo" && mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    n=""
    read -r -t 60 n <"$fifo" || true
    rm -f "$fifo"
    if [ -n "$n" ]; then
        export DISPLAY=":$n"
    else
        echo "run-tests: Xvfb did not start" >&2
        exit 1
    fi
fi

cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
