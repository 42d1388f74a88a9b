# Helpers of the guest's checks (busybox sh).

handler_pid=""
# Restarts the handler with the given options (faults, injected unit attentions): the
# drive is then fresh, as after power on. The LUN stays; commands queued meanwhile wait
# in the ring, which the new handler drains first.
serve() {
    if [ -n "$handler_pid" ]; then
        kill "$handler_pid"
        wait "$handler_pid" 2>/dev/null
    fi
    ps-tcmu-handler --trace /tmp/tcmu.trace "$@" /disc/disc.cue 2>>/tmp/handler.log &
    handler_pid=$!
    # The handler has the ring once it says so.
    i=0
    while ! grep -q "serving" /tmp/handler.log 2>/dev/null && [ $i -lt 100 ]; do
        usleep 20000
        i=$((i + 1))
    done
    : >/tmp/handler.log
}

# Each result carries the guest's uptime, to see where the time goes.
pass() { echo "PASS $1 [$(cut -d' ' -f1 /proc/uptime)]"; }
fail() { echo "FAIL $1: $2 [$(cut -d' ' -f1 /proc/uptime)]"; }

# check NAME COMMAND...: passes when the command succeeds; shows its output otherwise.
check() {
    name=$1
    shift
    if "$@" >/tmp/check.out 2>&1; then
        pass "$name"
    else
        fail "$name" "exit $?"
        sed 's/^/    /' /tmp/check.out | tail -25
    fi
}

# A fresh program home for each run of the program.
fresh_home() {
    rm -rf /tmp/home
    mkdir -p /tmp/home
    chmod 777 /tmp/home
    export PLATTERSCOOP_HOME=/tmp/home HOME=/tmp/home
}

# Node modes for a case: the sg node's and the CD node's.
modes() {
    chmod "$1" /dev/sg0
    chmod "$2" /dev/sr0
}

# Sectors that READ CD commands read successfully, by the handler's trace.
sectors_read() {
    total=0
    while read -r ms op flags l1 l2 l3 l4 c1 c2 c3 rest; do
        case "$op $rest" in
            "BE F0 00 00 -> 0 "*) total=$((total + 0x$c1$c2$c3)) ;;
        esac
    done </tmp/tcmu.trace
    echo "$total"
}
