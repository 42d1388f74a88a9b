#!/usr/bin/env bash
# The libFuzzer harnesses of fuzz/: builds them with the fuzz preset (clang-14), then
#   scripts/fuzz.sh --replay   runs every seed of fuzz/corpus through its harness once
#                              (what the test script does; it fails on any finding);
#   scripts/fuzz.sh SECONDS    fuzzes each harness for SECONDS, growing its corpus in
#                              build/fuzz/grown and writing findings to build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
if [ "$mode" != "--replay" ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh --replay | SECONDS" >&2
    exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/bin
findings=build/fuzz/findings
mkdir -p "$findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

harnesses=()
for source in fuzz/fuzz_*.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
done

failed=0
for name in "${harnesses[@]}"; do
    seeds=fuzz/corpus/$name
    if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
        echo "fuzz: $name has no seed corpus in $seeds" >&2
        failed=1
        continue
    fi
    if [ "$mode" = "--replay" ]; then
        if "$bin/$name" -artifact_prefix="$findings/$name-" "$seeds"/* >"$findings/$name.log" 2>&1; then
            echo "fuzz: $name replayed $(ls "$seeds" | wc -l) seeds"
        else
            echo "fuzz: $name FAILED on its corpus; see $findings/$name.log" >&2
            tail -40 "$findings/$name.log" >&2
            failed=1
        fi
    else
        grown=build/fuzz/grown/$name
        mkdir -p "$grown"
        if "$bin/$name" -max_total_time="$mode" -print_final_stats=1 \
            -artifact_prefix="$findings/$name-" "$grown" "$seeds" >"$findings/$name.log" 2>&1; then
            runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" | grep -o '[0-9]*$' || true)
            echo "fuzz: $name ran ${mode}s, ${runs:-?} inputs, no finding, corpus $(ls "$grown" | wc -l) files"
        else
            echo "fuzz: $name FOUND a fault; see $findings/$name.log" >&2
            tail -40 "$findings/$name.log" >&2
            failed=1
        fi
    fi
done
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "fuzz: ${#harnesses[@]} passed, 0 failed"
