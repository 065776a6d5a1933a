#!/usr/bin/env bash
# Builds the Debian package from an up-to-date build folder (no second build: CPack installs what
# is built) and checks it as a user's system would see it.
#   check-package.sh BUILD OUT VERSION APPSTREAM_ID DATA_DIR
set -euo pipefail
build="$1" out="$2" version="$3" id="$4" data="$5"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; fail "cpack did not make the package"; }
deb="$out/varrelin_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb ($(ls "$out"))"

# Everything a desktop needs is in it.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$out/files"
expected=(
    /usr/bin/varrelin /usr/bin/varrelin-replay
    /usr/share/varrelin/models/hand_landmark_full.tflite
    /usr/share/varrelin/models/hand_landmark_lite.tflite
    /usr/share/varrelin/models/palm_detection_full.tflite
    /usr/share/varrelin/models/palm_detection_lite.tflite
    /usr/share/doc/varrelin/copyright /usr/share/doc/varrelin/changelog.gz
    /usr/share/applications/varrelin.desktop
    /usr/share/icons/hicolor/scalable/apps/varrelin.svg
    /usr/share/metainfo/"$id".metainfo.xml
    /usr/share/man/man1/varrelin.1.gz /usr/share/man/man1/varrelin-replay.1.gz
    /usr/lib/udev/rules.d/70-varrelin-uinput.rules
)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=(/usr/share/icons/hicolor/${size}x${size}/apps/varrelin.png)
done
for f in "${expected[@]}"; do grep -qx "$f" "$out/files" || fail "the package lacks $f"; done

# Depends: the libraries dpkg-shlibdeps found, and what is loaded by name.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for pkg in libc6 libstdc++6 libqt6core6 libqt6quick6 libopencv-videoio406 libatspi2.0-0 \
    libcanberra0 libevdev2 qml6-module-qtquick-controls sound-theme-freedesktop \
    fonts-material-design-icons-iconfont; do
    sed 's/, /\n/g' <<<"$depends" | cut -d' ' -f1 | grep -qxF "$pkg" || fail "Depends lacks $pkg"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# It installs on this system: every dependency resolves.
apt-get install --simulate -qq "$deb" >"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log"; fail "apt-get cannot install the package"; }

# Unpacked anywhere, the programs run with the packaged models.
root="$out/root"
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/varrelin" --version)" = "varrelin $version" ] || fail "varrelin --version"
[ "$("$root/usr/bin/varrelin-replay" --version)" = "varrelin-replay $version" ] ||
    fail "varrelin-replay --version"
photo="$data/images/point/subhi_15_pic00021.jpg"
if [ -f "$photo" ]; then
    hands="$(env -u VARRELIN_MODEL_DIR "$root/usr/bin/varrelin-replay" detect "$photo" 2>"$out/detect.log")" ||
        { cat "$out/detect.log"; fail "varrelin-replay detect failed"; }
    grep -q '"joints"' <<<"$hands" || fail "no hand found in $photo: $hands"
else
    echo "no photographs in $data: detection not checked"
fi

# The launcher entry starts the program by the full path it is installed to, and asks KWin for its
# fake input.
entry="$root/usr/share/applications/varrelin.desktop"
for line in Exec=/usr/bin/varrelin X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input; do
    grep -qxF "$line" "$entry" || fail "varrelin.desktop lacks the line $line"
done

# The validators and lintian.
desktop-file-validate "$root/usr/share/applications/varrelin.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli"
# Running as root is what this machine does; lintian only notes it.
lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log"; fail "lintian found errors"; }
grep -E '^[EW]: ' "$out/lintian.log" || true
echo "package checked: $deb"
