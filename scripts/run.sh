#!/usr/bin/env bash
# Starts Varrelin from a build folder. Until the desktop application is built, shows what the
# hand analysis makes of a bundled recording.
set -euo pipefail
build="${1:-build}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -x "$build/src/app/varrelin" ]; then
    exec "$build/src/app/varrelin"
fi
exec "$build/src/app/varrelin-replay" analyze "$root/data/recordings/point-pinch.jsonl"
