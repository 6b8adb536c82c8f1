#!/usr/bin/env bash
# Builds the Windows program (build-win/, the same cross build as scripts/test-windows.sh)
# and writes the release archive dist/velmora-serial-<version>-win64.zip:
#   velmora-serial-<version>-win64/velmora-serial.exe
#   velmora-serial-<version>-win64/README.txt        (Chinese, then English)
#   velmora-serial-<version>-win64/licenses/*.txt    (everything the executable contains)
# The version is the project's (project() in the top CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_WINDOWS_BUILD:-build-win}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
command -v zip >/dev/null || { echo "package-windows: needs zip (run ./setup.sh)" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target velmora-serial
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build" >&2; exit 1; }

name="velmora-serial-$version-win64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage/licenses" dist
cp "$build/velmora-serial.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/velmora-serial.exe"
# Windows users read text files in Notepad: CRLF line ends, UTF-8 with a byte-order mark.
to_windows_text() { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$1"; }
sed "s/@VERSION@/$version/g" assets/windows-readme.txt >"$build/package/README.txt"
to_windows_text "$build/package/README.txt" >"$stage/README.txt"
# One file per part of the executable and its licence (assets/licenses/components).
scripts/licenses.sh windows "$build/package/licenses"
for f in "$build/package/licenses"/*.txt; do
    to_windows_text "$f" >"$stage/licenses/$(basename "$f")"
done

archive="dist/$name.zip"
rm -f "$archive"
(cd "$build/package" && zip -q -r -9 "$OLDPWD/$archive" "$name")
echo "$archive ($(du -h "$archive" | cut -f1))"
