#!/usr/bin/env bash
# Whole-disc rips through a real kernel's sr and sg drivers in a QEMU guest: ours against
# cd-paranoia (full paranoia and -Z) on the same emulated drive, without and with jitter,
# printed as times and ratios (the guest is emulated, so only the ratios mean anything).
#   bench/kernel_drive_bench.sh [BUILD_DIR]     (default build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
PS_KERNEL_CHECKS=tests/kernel/bench.sh PS_KERNEL_TIMEOUT=${PS_KERNEL_TIMEOUT:-900} \
    exec scripts/kernel-drive-test.sh "$@"
