#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing slow when they are all there.
#
#   ./setup.sh            what building and running the program needs (the README's first line)
#   ./setup.sh --tests    what only the tests need (test.sh runs this itself): the peers and
#                         tools of the test suite, the benchmarks, the fuzz targets, the checks
#                         of the packages and, unless VELMORA_WINDOWS=off, the Windows build
#                         and its tests under Wine
#
# A package belongs to the first list when the program cannot be built or run without it,
# and to the second when only a test, a benchmark or a package check uses it.
set -euo pipefail

# Building and running the program.
run_packages=(
    build-essential cmake ninja-build pkg-config
    libimgui-dev libglfw3-dev libgl1-mesa-dev libgl1-mesa-dri libgtk-3-dev
    nlohmann-json3-dev fonts-noto-cjk
    librsvg2-bin # renders the icons at build time
    libvterm-dev # the terminal engine (src/term) links it
)

# The tests, the benchmarks and the fuzz targets.
test_packages=(
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev # the fuzz targets (libFuzzer)
    clang-format-14          # the layout check of the sources
    socat lrzsz libmodbus-dev ser2net python3 # the peers of the serial and network tests
    vttest less                               # and of the terminal engine's
    xvfb xauth x11-utils xdotool imagemagick libx11-dev
    # the installed tree and the Debian package: the desktop's validators, gio to start the
    # program from its desktop entry, dpkg-shlibdeps, lintian and Debian's copyright parser
    desktop-file-utils appstream libglib2.0-bin dpkg-dev lintian python3-debian
)
# The Windows build, its tests under Wine and its release files: dpkg-dev fetches the sources
# of ImGui and GLFW for it, zip and nsis write the archive and the installer, unzip opens the
# archive again in the tests.
windows_test_packages=(g++-mingw-w64-x86-64 wine64 dpkg-dev zip unzip nsis)

case "${1:-}" in
"") packages=("${run_packages[@]}") ;;
--tests)
    packages=("${test_packages[@]}")
    [ "${VELMORA_WINDOWS:-auto}" != "off" ] && packages+=("${windows_test_packages[@]}")
    ;;
*)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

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
