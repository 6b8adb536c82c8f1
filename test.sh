#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the worker tests under ThreadSanitizer,
# and the Windows build under Wine when it is installed. The packages of the build itself
# come from ./setup.sh (the README's command runs it first); the tests' own from here.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --tests

jobs=$(nproc)
mkdir -p artifacts

build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== layout of the sources"
scripts/check-format.sh

echo "== build"
# The tests on explicitly: run.sh leaves them out of a build folder it makes.
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address,undefined
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --timeout 900 -LE no-sanitizer)

echo "== worker tests under ThreadSanitizer"
build build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread -DVELMORA_BUILD_APP=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" --timeout 900 -L worker)

if ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
    echo "== fuzz targets (bounded runs)"
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_APP=OFF
    for f in build-fuzz/fuzz/*/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        corpus="build-fuzz/corpus/$name"
        mkdir -p "$corpus"
        seeds=""
        [ -d "fuzz/seeds/$name" ] && seeds="fuzz/seeds/$name"
        # A target's own options (fuzz/<area>/<name>.options), such as inputs as large as what
        # it reads in the program.
        options=""
        area=$(basename "$(dirname "$f")")
        [ -f "fuzz/$area/$name.options" ] && options=$(cat "fuzz/$area/$name.options")
        echo "-- $name $options"
        "$f" -max_total_time="${VELMORA_FUZZ_SECONDS:-20}" -print_final_stats=0 $options "$corpus" $seeds 2>"artifacts/$name.log" \
            || { tail -50 "artifacts/$name.log"; exit 1; }
    done
fi

if [ -x scripts/test-windows.sh ] && { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; } && command -v x86_64-w64-mingw32-g++ >/dev/null; then
    echo "== Windows build under Wine"
    scripts/test-windows.sh
fi
echo "== all test runs passed"
