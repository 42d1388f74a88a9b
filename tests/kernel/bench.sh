# Whole-disc rips through the guest kernel, sourced by /init in place of the checks
# (bench/kernel_drive_bench.sh): ours with the burst copy and a synchronised method
# against cd-paranoia with full paranoia and with -Z, on the same drive, without and with
# jitter. Under emulation only the ratios mean anything.

tracks=$(cat /expected/tracks)
fresh_home
modes 600 600

now() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours() {
    start=$(now)
    for t in $(seq 1 "$tracks"); do
        rm -f /tmp/bench.wav
        platterscoop-cli rip --track "$t" --method "$1" --out /tmp/bench.wav >/dev/null 2>&1 ||
            fail "bench: our rip of track $t with $1" "it failed"
    done
    rm -f /tmp/bench.wav
    since "$start"
}

paranoia() {
    start=$(now)
    rm -f /tmp/bench.wav
    cd-paranoia -q "$@" -d /dev/sr0 -w "1-" /tmp/bench.wav >/dev/null 2>&1 ||
        fail "bench: cd-paranoia $*" "it failed"
    rm -f /tmp/bench.wav
    since "$start"
}

for faults in "" "jitter=300,seed=1"; do
    serve --faults "$faults"
    burst=$(ours "Buffered Burst Copy")
    synch=$(ours "Fixed synch width 3")
    full=$(paranoia)
    fast=$(paranoia -Z)
    label=${faults:-no faults}
    echo "NOTE bench ($label): ours burst ${burst} s, synchronised ${synch} s; cd-paranoia ${full} s, -Z ${fast} s"
    echo "NOTE bench ($label): cd-paranoia / ours synchronised $(ratio "$full" "$synch"), cd-paranoia -Z / ours burst $(ratio "$fast" "$burst")"
    pass "bench: whole disc ($label)"
done
serve
