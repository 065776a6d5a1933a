#!/usr/bin/env bash
# Renders the main window, the calibration window and the ring in each mode to PNG files for
# review, on private X servers: scripts/screenshots.sh [build folder] [output folder].
# Twice: at scale 1 on a 1920 x 1080 screen (into the output folder) and at scale 2 on a 3840 x 2160
# one (into scale2/ beside them), each under IceWM's panel with its tray, light at scale 1 and dark
# at scale 2, so that the whole screen and the tray icon are pictured too.
# The camera picture is a real frame of the shared sample clip when ../shared/data is there.
set -euo pipefail
build="${1:-build}"
out="${2:-$build/screenshots}"
app="$build/src/app/varrelin"
[ -x "$app" ] || { echo "screenshots: $app is not built" >&2; exit 1; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work=$(mktemp -d /tmp/varrelin-shots.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
chmod 700 "$work"

clip="$(cd "$(dirname "$0")/.." && pwd)/../shared/data/videos/tfjs_asl_hand_25fps_13s.mp4"
[ -f "$clip" ] || clip=""

# shoot NAME SCREEN SCALE PANEL DIR
shoot() {
    local name="$1" screen="$2" scale="$3" panel="$4" dir="$5"
    local here="$work/$name"
    mkdir -p "$here/icewm" "$dir"
    chmod 700 "$here"
    # -displayfd lets the server pick a free display number and tell us which.
    Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp > "$here/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$here/display" ] && break; sleep 0.05; done
    [ -s "$here/display" ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
    local display=":$(head -1 "$here/display")"
    if command -v icewm >/dev/null 2>&1; then
        printf 'TaskBarShowClock=0\nTaskBarShowStartMenu=0\nTaskBarShowWorkspaces=0\n' \
            > "$here/icewm/preferences"
        if [ "$panel" = dark ]; then
            printf 'ColorDefaultTaskBar="rgb:20/21/24"\nColorNormalTaskBarApp="rgb:20/21/24"\n' \
                > "$here/icewm/prefoverride"
        fi
        DISPLAY="$display" ICEWM_PRIVCFG="$here/icewm" HOME="$here" icewm >/dev/null 2>&1 &
        pids+=($!)
    fi
    VARRELIN_SAMPLE_CLIP="$clip" DISPLAY="$display" XDG_RUNTIME_DIR="$here" \
        XDG_CONFIG_HOME="$here/config" XDG_STATE_HOME="$here/state" QT_SCALE_FACTOR="$scale" \
        "$app" --screenshots "$dir"
}

shoot scale1 1920x1080x24 1 light "$out"
shoot scale2 3840x2160x24 2 dark "$out/scale2"
echo "screenshots in $out and $out/scale2"
