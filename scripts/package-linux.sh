#!/usr/bin/env bash
# Builds the Debian package of the program: dist/velmora-serial_<version>_amd64.deb.
#
# A Release build of the executable alone (build-package/, no tests), laid out by its install
# rules (cmake/desktop.cmake) and packed by CPack's DEB generator, with the dependencies
# computed from the executable's libraries by dpkg-shlibdeps. When lintian is installed
# (./setup.sh --tests), the package is checked with it and an error or a warning fails the
# script. Install the result with
#   sudo apt install ./dist/velmora-serial_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_PACKAGE_BUILD:-build-package}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target velmora-serial
(cd "$build" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="velmora-serial_${version}_amd64.deb"
mkdir -p dist
mv -f "$build/package/$deb" "dist/$deb"
echo "dist/$deb"
dpkg-deb --info "dist/$deb" | sed -n 's/^ \(Version\|Depends\|Installed-Size\):/  \1:/p'
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "dist/$deb"
fi
