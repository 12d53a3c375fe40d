#!/usr/bin/env bash
# The installed game, as a distribution would take it: the layout under a prefix; the .deb
# checked by lintian, desktop-file-validate and appstreamcli; the package installed into a
# scratch root, its launcher started from an unrelated directory in a private X server and
# its window matched to the menu entry; then removed, leaving nothing behind.
set -euo pipefail
build=${1:?usage: install_test.sh <build dir> <source dir>}
source_dir=${2:?usage: install_test.sh <build dir> <source dir>}
source "$(dirname "$0")/../private_xvfb.sh"
work=$(mktemp -d)
clean_up_on_exit "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb lintian desktop-file-validate appstreamcli identify xprop xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh test installs it)"
done

# -- A plain install under a prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
game_dir="$work/prefix/lib/games/zorvan-attack"
[ -x "$game_dir/Zorvan_Attack" ] || fail "no program in lib/games/zorvan-attack"
for f in ZorvanAttack.bmp Mission.Bmp HUD_Standby.bmp HUD_Playing.bmp Viper1.jpg Viper2.jpg Viper3.jpg \
         BG1.jpg BG2.jpg BG3.jpg GameOver.jpg GameOverHS.jpg \
         MainTheme.mp3 LaunchVipers.mp3 InGame.mp3 GameOver.mp3 Explosion.mp3 Mine_Black.avi; do
  [ -f "$game_dir/$f" ] || fail "$f is not next to the installed program"
done
for f in ZorvanAttack Mission Viper1 Viper2 Viper3 BG1 BG2 BG3 GameOver GameOverHS; do
  for scale in 2 3; do
    ls "$game_dir/$f@${scale}x".* >/dev/null 2>&1 || fail "the sharper copy $f@${scale}x is not next to the installed program"
  done
done
[ -x "$work/prefix/games/zorvan-attack" ] || fail "no launcher in games/"

# -- The package and what a distribution's checks say of it.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/*.deb)
lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || { echo "$lintian_out"; fail "lintian has errors or warnings"; }
dpkg-deb -f "$deb" Depends | grep -q libmpg123 || fail "the package does not depend on libmpg123"
dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "no maintainer address"
! dpkg-deb -f "$deb" Homepage | grep -qi example || fail "a placeholder Homepage"

# -- Installed into a scratch root (its libraries are the host's).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-depends "$@" >"$work/dpkg.out" 2>&1 ||
              { cat "$work/dpkg.out"; fail "dpkg $*"; }; }
dpkg_root -i "$deb"
desktop="$root/usr/share/applications/zorvan-attack.desktop"
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/as.out" 2>&1 || { cat "$work/as.out"; fail "appstreamcli validate"; }
if grep -E '^[EW]:' "$work/as.out"; then fail "the metainfo has errors or warnings"; fi
grep -q '<launchable type="desktop-id">zorvan-attack.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
grep -q "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "$metainfo" || fail "metainfo lacks this release"
[ -x "$root/usr/games/zorvan-attack" ] || fail "no launcher in /usr/games"
[ -f "$root/usr/lib/games/zorvan-attack/BG1@3x.jpg" ] || fail "the package has no sharper copies of the pictures"
[ -f "$root/usr/share/man/man6/zorvan-attack.6.gz" ] || fail "no manual page"
zcat "$root/usr/share/doc/zorvan-attack/changelog.gz" | head -n1 | grep -q '^zorvan-attack (' || fail "changelog"
grep -q '^License: Expat' "$root/usr/share/doc/zorvan-attack/copyright" || fail "copyright"

# Every icon size the theme gets, and the scalable one.
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/zorvan-attack.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is $(identify -format '%m %wx%h' "$icon")"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/zorvan-attack.svg"
python3 - "$svg" <<'PY' || fail "the scalable icon is no 256-pixel SVG drawing"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert (root.get("width"), root.get("height")) == ("256px", "256px"), root.attrib
assert any(True for _ in root.iter("{http://www.w3.org/2000/svg}path")) and not list(root.iter("{http://www.w3.org/2000/svg}image"))
PY

# With a home page and published screenshots the metainfo lists them, and still validates.
cmake -S "$source_dir" -B "$work/published" -DZA_TESTS=OFF -DZA_HOMEPAGE=https://games.test/zorvan-attack \
  -DZA_SCREENSHOTS_URL=https://games.test/zorvan-attack/screenshots/ >"$work/published.log" 2>&1 ||
  { cat "$work/published.log"; fail "configuring with a home page"; }
published=$(ls "$work"/published/packaging/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$published" >"$work/as2.out" 2>&1 || { cat "$work/as2.out"; fail "appstreamcli validate (published)"; }
if grep -E '^[EW]:' "$work/as2.out"; then fail "the published metainfo has errors or warnings"; fi
[ "$(grep -c '<image type="source" width="640" height="460">https://games.test/zorvan-attack/screenshots/[a-z-]*\.png</image>' "$published")" = 3 ] ||
  fail "the published metainfo does not list the three screenshots"
for shot in title mission game-over; do
  [ "$(identify -format '%m %wx%h' "$build/screenshots/$shot.png")" = "PNG 640x460" ] || fail "no screenshot $shot.png in the build"
done
grep -q 'CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://games.test/zorvan-attack"' "$work/published/CPackConfig.cmake" || fail "no Homepage for the package"

# The installed launcher starts the game from any directory, and its window's class is the
# one the menu entry names.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"
start_xvfb || exit 1
(cd / && DISPLAY=$xvfb_display SDL_AUDIODRIVER=dummy exec "$root/usr/games/zorvan-attack" >"$work/game.log" 2>&1) &
game_pid=$!
window=""
for _ in $(seq 600); do
  kill -0 "$game_pid" 2>/dev/null || { cat "$work/game.log"; fail "the installed game did not keep running"; }
  window=$(DISPLAY=$xvfb_display xdotool search --onlyvisible --name '^Zorvan Attack$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/game.log"; fail "no game window within 60 s"; }
class=$(DISPLAY=$xvfb_display xprop -id "$window" WM_CLASS)
[[ "$class" == *", \"$wm_class\"" ]] || fail "window class $class, desktop entry StartupWMClass=$wm_class"
if grep -qi 'cannot' "$work/game.log"; then cat "$work/game.log"; fail "the installed game reported a problem"; fi
kill "$game_pid"; wait "$game_pid" 2>/dev/null || true; game_pid=""

# -- Removed, it leaves nothing but dpkg's own records.
dpkg_root --purge zorvan-attack
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
  -not -path './var/lib/dpkg/*')
[ -z "$left" ] || { echo "$left"; fail "removing the package left files behind"; }
echo "install layout, package, checks, scratch-root install and removal ok"
