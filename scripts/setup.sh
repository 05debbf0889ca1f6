#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Idempotent: when everything is present it returns in well under a second.
#   scripts/setup.sh          build, test and runtime packages
#   scripts/setup.sh --bench  also the tools the benchmarks compare against
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev libfontconfig-dev libstb-dev
  xvfb xauth libgl1-mesa-dri xdotool imagemagick librsvg2-bin xclip zenity
  fonts-material-design-icons-iconfont fonts-noto-cjk fonts-wqy-microhei fonts-dejavu-core
  librust-blake3-dev b3sum
  libarchive-dev liblz4-dev libacl1-dev libdeflate-dev libarchive-tools zip unzip 7zip ncompress zstd xz-utils bzip2 lz4
  libtomlplusplus-dev nlohmann-json3-dev libyaml-dev libre2-dev libtbb-dev
  libicu-dev libabsl-dev libcli11-dev libspdlog-dev libfmt-dev libzstd-dev zlib1g-dev
  libprotobuf-dev protobuf-compiler libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev xdg-utils xterm dbus-x11 python3 xdg-desktop-portal xdg-desktop-portal-gtk
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(gdu jdupes hyperfine time)
fi

missing=()
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  grep -qx "$p installed" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
