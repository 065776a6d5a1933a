#!/usr/bin/env bash
# Renders the main window, the calibration window and the ring in each mode to PNG files for
# review, on a private X server: scripts/screenshots.sh [build folder] [output folder].
# The camera picture is a real frame of the shared sample clip when ../shared/data is there.
set -euo pipefail
build="${1:-build}"
out="${2:-$build/screenshots}"
app="$build/src/app/varrelin"
[ -x "$app" ] || { echo "screenshots: $app is not built" >&2; exit 1; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work=$(mktemp -d /tmp/varrelin-shots.XXXXXX)
cleanup() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
chmod 700 "$work"

# -displayfd lets the server pick a free display number and tell us which.
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp > "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }

clip="$(cd "$(dirname "$0")/.." && pwd)/../shared/data/videos/tfjs_asl_hand_25fps_13s.mp4"
[ -f "$clip" ] || clip=""

VARRELIN_SAMPLE_CLIP="$clip" DISPLAY=":$(head -1 "$work/display")" XDG_RUNTIME_DIR="$work" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" "$app" --screenshots "$out"
echo "screenshots in $out"
