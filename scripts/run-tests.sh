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
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        break
    done
fi

cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
