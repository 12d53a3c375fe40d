#!/usr/bin/env bash
# Installs the Debian packages the game needs, only when some are missing.
# Usage: tools/install-deps.sh [play|test]   (test adds what the tests and benchmarks use)
set -euo pipefail

build=(cmake g++ make pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
  libmpg123-dev libmp3lame-dev libcairo2-dev libpango1.0-dev libjpeg-dev libfontconfig-dev libx11-dev
  fonts-dejavu-core
  libwayland-dev wayland-protocols libxfixes-dev libxrandr-dev)
testing=(git googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick sox
  lintian desktop-file-utils appstream python3
  openbox wmctrl pulseaudio pulseaudio-utils pipewire wireplumber pipewire-pulse dbus-daemon
  python3 python3-numpy pyflakes3 stress-ng
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  sway grim xwayland libegl1 libegl-mesa0 libgl1-mesa-dri)
# The second X desktop: Xfce's window manager, with its settings daemon on a bus of its own.
testing+=(xfwm4 xfconf dbus-bin)
# GNOME's compositor headless, moved through its remote desktop and seen through its screencast.
testing+=(mutter gstreamer1.0-pipewire gstreamer1.0-tools python3-gi gir1.2-glib-2.0)
# KDE's compositor headless, moved through its fake input (described in plasma-wayland-protocols).
testing+=(kwin-wayland plasma-wayland-protocols)

wanted=("${build[@]}")
[ "${1:-play}" = test ] && wanted+=("${testing[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# sudo resets the environment, so the frontend is set on the far side of it.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
