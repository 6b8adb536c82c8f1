#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the program need.
# Does nothing slow when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format-14
    libimgui-dev libglfw3-dev libgl1-mesa-dev libgl1-mesa-dri libgtk-3-dev
    nlohmann-json3-dev fonts-noto-cjk
    libgtest-dev libbenchmark-dev
    socat lrzsz libmodbus-dev ser2net python3
    libvterm-dev vttest less
    xvfb xauth x11-utils xdotool imagemagick libx11-dev
    librsvg2-bin desktop-file-utils appstream libglib2.0-bin dpkg-dev
)
if [ "${VELMORA_WINDOWS:-auto}" != "off" ]; then
    # dpkg-dev unpacks the source packages of ImGui and GLFW for the Windows build; zip
    # writes its release archive.
    packages+=(g++-mingw-w64-x86-64 wine64 dpkg-dev zip)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
