#!/usr/bin/env bash
# Builds the program, the libraries and their tests for 64-bit Windows with MinGW-w64
# (build-win/, the program is build-win/velmora-serial.exe) and runs every test program under
# Wine, in a Wine prefix of its own (build-win/wine). Then the program itself is used through
# its window under Wine, on a virtual X server that the window test starts (no display is
# needed): tests/app/wine_window_test.cpp, built in the Linux build (build/, or
# VELMORA_LINUX_BUILD; configured here when it is not there). Last, the release files are
# made (scripts/package-windows.sh, into build-win/release) and checked:
# tests/app/windows_package_test.cpp, also a Linux program, looks into the archive, builds it
# again to compare the bytes, and installs, starts and uninstalls the program with the
# installer under Wine. Exits non-zero when a build, a test program, the window test or the
# package test fails.
#
# Serial ports under Wine: at start-up Wine's mount manager turns every value of
# HKLM\Software\Wine\Ports ("COM5" = a Unix device path) into a COM port, that is a link in
# the prefix's dosdevices folder and an entry in HARDWARE\DEVICEMAP\SERIALCOMM. Socat
# pseudo-terminals play the devices behind them:
#   COM5  echo device: every byte written to the port comes back unchanged
#   COM6  line reporter: answers every received line with the terminal settings Wine gave
#         the pseudo-terminal (`stty -a` on one line)
#   COM7  hang-up device: goes away after the first line it receives, and comes back under
#         the same name a second later
#   COM8  stalled device: never reads, so a large write to it cannot drain
# The window test puts a pseudo-terminal of its own behind COM5's path and plays the device.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_WINDOWS_BUILD:-build-win}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# Single cases of the portable test programs that cannot pass under Wine, as a
# --gtest_filter exclusion list ("Suite.Case", one per line, with the reason). Whole test
# programs that need pseudo-terminals or Linux peers are not built for Windows at all
# (POSIX_ONLY in their CMakeLists.txt).
wine_excluded=(
    # Wine lets any number of handles open a serial device; Windows refuses a second open.
    Com/PortContract.IsHeldExclusivelyUntilEveryHandleIsClosed/echo
    # Wine sends every loopback datagram from 127.0.0.1, whatever loopback address the
    # socket is bound to, so a second host cannot be played on one machine.
    NetPort.UdpIgnoresOtherHostsAndTellsEachOnce
)

find_tool() { # name: on PATH or where Debian's wine64 package puts it
    command -v "$1" 2>/dev/null || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } || true
}
wine=$(find_tool wine64)
wineserver=$(find_tool wineserver)
for tool in "$wine" "$wineserver" "$(command -v x86_64-w64-mingw32-g++-posix || true)" \
    "$(command -v socat || true)"; do
    [ -n "$tool" ] || { echo "test-windows: needs wine64, MinGW-w64 (posix threads) and socat" >&2; exit 1; }
done

started=$SECONDS
# The first configure fetches ImGui's and GLFW's sources (scripts/get-windows-sources.sh).
echo "-- cross build ($build)"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null ||
    ! cmake --build "$build" -j "$jobs"; then
    echo "Windows tests under Wine: FAILED: the cross build failed"
    exit 1
fi
# The window test is a Linux program (it draws the same frame headless to know where to
# click); in the README's test command the Linux build has already built it.
linux_build=${VELMORA_LINUX_BUILD:-build}
window_test="$linux_build/tests/app/app_wine_window_tests"
package_test="$linux_build/tests/app/app_windows_package_tests"
echo "-- window and package tests ($window_test, $package_test)"
# (A build folder that run.sh made has no tests: they are switched on.)
linux_type=()
[ -f "$linux_build/CMakeCache.txt" ] || linux_type=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if cmake -S . -B "$linux_build" "${linux_type[@]}" -DVELMORA_BUILD_TESTS=ON >/dev/null &&
    cmake --build "$linux_build" -j "$jobs" --target app_wine_window_tests app_windows_package_tests; then
    :
else
    echo "Windows tests under Wine: FAILED: the window or package test did not build"
    exit 1
fi
release="$build/release"
echo "-- release files ($release)"
if ! VELMORA_WINDOWS_BUILD="$build" VELMORA_DIST="$release" scripts/package-windows.sh \
    >"$build/package-windows.log" 2>&1; then
    tail -30 "$build/package-windows.log"
    echo "Windows tests under Wine: FAILED: scripts/package-windows.sh failed"
    exit 1
fi
built=$SECONDS

# Wine runs without a display, as in CI; no Mono or Gecko installer prompts.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
devices="$PWD/$build/wine-devices"
mkdir -p "$devices"

pids=()
holders=()
cleanup() {
    for fd in "${holders[@]}"; do eval "exec $fd>&-"; done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

ports_stamp="$WINEPREFIX/velmora-ports"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "-- new Wine prefix ($WINEPREFIX)"
    "$wine" wineboot -i >/dev/null 2>&1
fi
ports="5 6 7 8"
if [ "$(cat "$ports_stamp" 2>/dev/null)" != "$devices $ports" ]; then
    for n in $ports; do
        "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$devices/com$n" /f >/dev/null
    done
    echo "$devices $ports" >"$ports_stamp"
fi
# The mount manager reads the port list when the Wine server starts: stop any server of this
# prefix so that the tests start a fresh one.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
# One server for the whole run (stopped by cleanup): without it every program would start
# a new server and Wine's services again, some two seconds each.
"$wineserver" -p >/dev/null 2>&1
"$wine" wineboot -s >/dev/null 2>&1 || true

for n in $ports; do rm -f "$devices/com$n"; done
socat "PTY,link=$devices/com5,raw,echo=0" EXEC:cat 2>>"$devices/socat.log" &
pids+=($!)
cat >"$devices/report-settings.sh" <<EOF
while IFS= read -r line; do stty -F "$devices/com6" -a | tr '\n' ' '; echo; done
EOF
socat "PTY,link=$devices/com6,raw,echo=0" EXEC:"sh $devices/report-settings.sh" 2>>"$devices/socat.log" &
pids+=($!)
echo 'IFS= read -r line' >"$devices/hang-up.sh"
# Comes back a second after each hang-up under the same name, as a device plugged in again
# (the reconnect test waits for it).
# Ending the loop ends the socat it runs.
(
    child=
    trap 'kill $child 2>/dev/null; exit 0' TERM
    while :; do
        socat "PTY,link=$devices/com7,raw,echo=0" EXEC:"sh $devices/hang-up.sh" 2>>"$devices/socat.log" &
        child=$!
        wait "$child" || true
        sleep 1
    done
) &
pids+=($!)
# Never reads: once socat's buffers toward it are full, writes to COM8 stall.
socat "PTY,link=$devices/com8,raw,echo=0" EXEC:"sleep 100000" 2>>"$devices/socat.log" &
pids+=($!)
for n in $ports; do
    for _ in $(seq 100); do [ -e "$devices/com$n" ] && break; sleep 0.05; done
    [ -e "$devices/com$n" ] || { echo "test-windows: socat did not create com$n" >&2; exit 1; }
    # Hold the terminal open, so that the device side never sees a hang-up when a test
    # closes the port.
    exec {fd}<>"$devices/com$n"
    holders+=("$fd")
done

# An empty GTEST_FILTER would select no case at all, so it is set only with exclusions.
filter_env=()
if [ ${#wine_excluded[@]} -gt 0 ]; then
    filter_env=("GTEST_FILTER=-$(IFS=:; echo "${wine_excluded[*]}")")
fi
log="$build/test-windows.log"
echo "-- tests under Wine (log: $log)"
status=0
# One program at a time: with several Wine processes busy at once, Wine 8 now and then left
# a thread's wait unanswered for good (seen as a 200 ms sleep, or a 20 ms wait for a serial
# read, that never ended, and as programs that finished every case but never exited),
# while the same programs run one after another passed hundreds of rounds. Each program
# takes well under a minute; the time-out only bounds a run that hangs all the same.
(cd "$build" && env "${filter_env[@]}" VELMORA_TEST_ECHO_PORT=COM5 VELMORA_TEST_STTY_PORT=COM6 \
    VELMORA_TEST_HANGUP_PORT=COM7 VELMORA_TEST_STALLED_PORT=COM8 ctest -j 1 --timeout 120 -V) >"$log" 2>&1 || status=$?

# The program through its window: one Wine server on the test's own display (the test
# restarts it there), COM5 behind the test's pseudo-terminal. Every wait of the test is
# bounded; the time-out only bounds a run that hangs all the same.
window_log="$build/test-windows-window.log"
echo "-- the program's window under Wine (log: $window_log)"
window_status=0
env VELMORA_WINE="$wine" VELMORA_WINESERVER="$wineserver" \
    VELMORA_WINE_EXE="$PWD/$build/velmora-serial.exe" VELMORA_WINE_COM5_DEVICE="$devices/com5" \
    VELMORA_SOURCE_DIR="$PWD" timeout -k 10 600 "$window_test" >"$window_log" 2>&1 ||
    window_status=$?
window_cases=$(grep -c '^\[       OK \]' "$window_log" || true)
if [ $window_status -ne 0 ]; then
    echo "---- output of the window test"
    tail -100 "$window_log"
fi
grep -E '^window after' "$window_log" || true

# The release files: the archive's content and bytes, the installer under Wine (it starts a
# Wine server on a display of its own, like the window test).
package_log="$build/test-windows-package.log"
echo "-- the release files and the installer under Wine (log: $package_log)"
package_status=0
env VELMORA_WINE="$wine" VELMORA_WINESERVER="$wineserver" VELMORA_SOURCE_DIR="$PWD" \
    VELMORA_WINDOWS_BUILD="$PWD/$build" VELMORA_WINDOWS_DIST="$PWD/$release" \
    VELMORA_VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
    timeout -k 10 1200 "$package_test" >"$package_log" 2>&1 || package_status=$?
package_cases=$(grep -c '^\[       OK \]' "$package_log" || true)
if [ $package_status -ne 0 ]; then
    echo "---- output of the package test"
    tail -100 "$package_log"
fi

# ctest -V prefixes each line of a test program's output with its test number.
results=$(awk '
    /^ *[0-9]+\/[0-9]+ Test +#/ { programs++; print > "/dev/stderr" }
    /^[0-9]+: \[  PASSED  \] [0-9]+ test/ { passed += $5 }
    /^[0-9]+: \[  SKIPPED \] [0-9]+ test/ { skipped += $5 }
    /^[0-9]+: \[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++ }
    END { printf "%d %d %d %d", programs, passed, skipped, failed }' "$log")
read -r programs passed skipped failed <<<"$results"
# The whole output of every program that failed.
for n in $(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#([0-9]+):.*\*\*\*.*/\1/p' "$log"); do
    echo "---- output of test #$n"
    grep -E "^$n: " "$log" | cut -d' ' -f2- | tail -150
done
result=passed
[ $status -eq 0 ] && [ "$programs" -gt 0 ] && [ "$passed" -gt 0 ] && [ $window_status -eq 0 ] &&
    [ "$window_cases" -gt 0 ] && [ $package_status -eq 0 ] && [ "$package_cases" -gt 0 ] ||
    result=FAILED
window_result=passed
[ $window_status -eq 0 ] || window_result="FAILED (status $window_status)"
package_result=passed
[ $package_status -eq 0 ] || package_result="FAILED (status $package_status)"
echo "Windows tests under Wine: $result: $programs programs, $passed cases passed, $failed failed," \
    "$skipped skipped, ${#wine_excluded[@]} excluded by name; window test $window_result," \
    "$window_cases cases; package test $package_result, $package_cases cases;" \
    "build $((built - started)) s, run $((SECONDS - built)) s"
[ "$result" = passed ]
