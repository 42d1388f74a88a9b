#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Platterscoop need.
# Non-interactive and idempotent; uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format clang-14 libfuzzer-14-dev
    libasound2-dev libssl-dev openssl ca-certificates
    libmp3lame-dev libtwolame-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev twolame ffmpeg mpg123
    libflac-dev libopusenc-dev libopus-dev libvorbis-dev libogg-dev flac opus-tools vorbis-tools
    cd-paranoia sox normalize-audio lame
    desktop-file-utils appstream lintian man-db
    xvfb xauth xdotool x11-utils openbox
    qemu-system-x86 busybox-static xz-utils cd-discid cdrdao strace
    libtag1-dev libebur128-dev python3-mutagen shntool
    qt6-translations-l10n
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
