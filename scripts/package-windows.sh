#!/usr/bin/env bash
# Builds the Windows program (build-win/, the same cross build as scripts/test-windows.sh)
# and writes its two release files:
#
#   dist/velmora-serial-<version>-win64.zip          the archive to unpack and run:
#     velmora-serial-<version>-win64/velmora-serial.exe
#     velmora-serial-<version>-win64/README.txt      (Chinese, then English)
#     velmora-serial-<version>-win64/licenses/*.txt  (each part of the executable, one
#                                                     licence to a file)
#   dist/velmora-serial-<version>-win64-setup.exe    the installer (NSIS) of the same files,
#                                                     with a Start-menu shortcut and an
#                                                     uninstaller (assets/windows-installer.nsi)
#
# The version is the project's (project() in the top CMakeLists.txt). VELMORA_DIST names
# another folder than dist/.
#
# Built twice from the same commit, both files are the same bytes: every time stamp written
# (the executable's header, the files' times in the archive and the installer) is
# SOURCE_DATE_EPOCH: the caller's, else the time of the last commit, else the release date
# in CMakeLists.txt; the archive's entries are in a fixed order with fixed permissions and
# no owner, and the archive's times are in UTC.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_WINDOWS_BUILD:-build-win}
dist=${VELMORA_DIST:-dist}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
for tool in zip makensis x86_64-w64-mingw32-strip; do
    command -v $tool >/dev/null ||
        { echo "package-windows: needs $tool (./setup.sh --tests installs it)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target velmora-serial
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
fi
if [ -z "$SOURCE_DATE_EPOCH" ]; then
    released=$(sed -n 's/^set(VELMORA_RELEASE_DATE \([0-9-]*\))$/\1/p' CMakeLists.txt)
    SOURCE_DATE_EPOCH=$(date -u -d "$released" +%s)
fi
export SOURCE_DATE_EPOCH
# zip writes local times: UTC, so that the machine's time zone never shows in the archive.
export TZ=UTC

name="velmora-serial-$version-win64"
work="$(cd "$build" && pwd)/package"
stage="$work/$name"
rm -rf "$work"
mkdir -p "$stage/licenses" "$dist"
dist=$(cd "$dist" && pwd)
# strip stamps the header with SOURCE_DATE_EPOCH (Debian's binutils), not with the time now.
x86_64-w64-mingw32-strip -o "$stage/velmora-serial.exe" "$build/velmora-serial.exe"
# Windows users read text files in Notepad: CRLF line ends, UTF-8 with a byte-order mark.
to_windows_text() { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$1"; }
sed "s/@VERSION@/$version/g" assets/windows-readme.txt >"$work/README.txt"
to_windows_text "$work/README.txt" >"$stage/README.txt"
# One file per part of the executable and its licence (assets/licenses/components).
scripts/licenses.sh windows "$work/licenses"
for f in "$work/licenses"/*.txt; do
    to_windows_text "$f" >"$stage/licenses/$(basename "$f")"
done

# The same times and permissions whatever the machine and its umask.
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/velmora-serial.exe"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

archive="$dist/$name.zip"
rm -f "$archive"
# -X: no owner or extra time fields; -D: no folder entries; the entries in byte order.
(cd "$work" && find "$name" -type f | LC_ALL=C sort | zip -q -X -D -9 -@ "$archive")
echo "$archive ($(du -h "$archive" | cut -f1))"

# The installer's list of files: each folder (the deepest first) and each file of the stage.
files="$work/files.nsh"
{
    (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r d; do
        printf '!insertmacro VELMORA_FOLDER "%s"\n' "$(echo "${d#.}" | tr / '\\')"
    done
    (cd "$stage" && find . -type f | LC_ALL=C sort) | while read -r f; do
        folder=$(dirname "${f#.}")
        [ "$folder" = / ] && folder=""
        printf '!insertmacro VELMORA_FILE "%s" "%s"\n' "$(echo "$folder" | tr / '\\')" "$(basename "$f")"
    done
} >"$files"
setup="$dist/$name-setup.exe"
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
    -DICON="$PWD/assets/velmora.ico" -DOUTFILE="$setup" assets/windows-installer.nsi
echo "$setup ($(du -h "$setup" | cut -f1))"
