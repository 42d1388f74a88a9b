#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then builds the core
# and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs those, and
# runs the threaded tests under ThreadSanitizer and replays the fuzzing corpora through
# their harnesses. The ci build is also installed into
# a temporary prefix and packed as a Debian package, and both are checked, and its
# programs run in a QEMU guest against a real kernel's CD drivers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/check-format.sh
scripts/check-layers.sh

cmake --preset ci
cmake --build --preset ci -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset ci -j "$jobs"
scripts/check-install.sh build/ci
# The Linux pass-through, CD audio device and MSCDEX helper against a real kernel's sr,
# sg and cdrom drivers, in a QEMU guest.
scripts/kernel-drive-test.sh build/ci

cmake --preset asan-ubsan
cmake --build --preset asan-ubsan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan-ubsan -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs"

scripts/fuzz.sh --replay
