#!/usr/bin/env bash
# Builds and starts the program (build/velmora-serial). The packages it needs come from
# ./setup.sh, the README's first command before this one.
set -euo pipefail
cd "$(dirname "$0")"
# A new build folder gets the program alone: the tests need packages that only
# `./setup.sh --tests` installs. A folder that test.sh configured keeps its tests.
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
        >/dev/null || { echo "run: configuring failed; ./setup.sh installs what the build needs" >&2; exit 1; }
fi
cmake --build build --target velmora-serial
exec ./build/velmora-serial
