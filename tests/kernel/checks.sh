# The guest's checks, sourced by /init once /dev/sr0 and /dev/sg0 exist. The expected
# results come from the same program on the virtual drive directly (/expected).

tracks=$(cat /expected/tracks)
user=1000

reference=clean
expected_md5() { sed -n "s/^$1 //p" "/expected/$reference.md5"; }

# rip_same NAME TRACK METHOD [--set ...]: a rip equals the one from the virtual drive.
rip_same() {
    name=$1 track=$2 method=$3
    shift 3
    rm -f /tmp/rip.wav
    if ! $as platterscoop-cli rip --track "$track" --method "$method" --out /tmp/rip.wav \
        --json "$@" >/tmp/check.out 2>&1; then
        fail "$name" "rip failed"
        sed 's/^/    /' /tmp/check.out | tail -20
        return
    fi
    got=$(md5sum </tmp/rip.wav | cut -d' ' -f1)
    if [ "$got" = "$(expected_md5 "$track")" ]; then
        pass "$name"
    else
        fail "$name" "track $track differs from the virtual drive's rip ($got)"
        sed 's/^/    /' /tmp/check.out | tail -5
    fi
}

rip_all() {
    label=$1 method=$2
    shift 2
    for t in $(seq 1 "$tracks"); do
        rip_same "$label track $t" "$t" "$method" "$@"
    done
}

json_field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
json_number() { sed -n "s/.*\"$1\":\([0-9-]*\).*/\1/p"; }

toc_same() {
    $as platterscoop-cli toc --json >/tmp/toc.json 2>&1
    if cmp -s /tmp/toc.json /expected/toc.json; then
        pass "$1"
    else
        fail "$1" "$(cat /tmp/toc.json) against $(cat /expected/toc.json)"
    fi
}

as=""
fresh_home
modes 600 600

# -- As root: nothing is filtered.
platterscoop-cli drives --json >/tmp/drives.json 2>&1
node=$(json_field node </tmp/drives.json)
name=$(json_field name </tmp/drives.json)
if [ "$node" = /dev/sg0 ] && [ "$name" = "$(json_field name </expected/drives.json)" ]; then
    pass "root: drives --json lists /dev/sg0 as the virtual drive"
else
    fail "root: drives --json" "$(cat /tmp/drives.json) against $(cat /expected/drives.json)"
fi
toc_same "root: toc --json equals the virtual drive's"
# What only the sub-channel and CD-Text tell, through READ TOC format 5, READ SUB-CHANNEL
# and READ CD with the Q sub-channel: the equality above holds them, and here they are.
missing=""
for want in '"mcn":"0724385935729"' '"isrc":"GBAYE9700123"' '"cdtext":{"album":"Platterscoop Demo Disc"' \
    '"pregap_frames":150'; do
    grep -qF "$want" /tmp/toc.json || missing="$missing $want"
done
if [ -z "$missing" ] && grep -qE '"indexes":\[[0-9]+\]' /tmp/toc.json; then
    pass "root: CD-Text, catalogue number, ISRC, pregaps and an index point through the kernel"
else
    fail "root: sub-channel and CD-Text through the kernel" "missing$missing in $(cat /tmp/toc.json)"
fi

# The handler's trace of the clean burst copy of track 2 tells what a rip reads.
for t in $(seq 1 "$tracks"); do
    : >/tmp/tcmu.trace
    rip_same "root: burst copy track $t" "$t" "Buffered Burst Copy"
    [ "$t" = 2 ] && clean_sectors=$(sectors_read)
done
rip_all "root: synchronised" "Fixed synch width 3"

# A fresh drive for each track, as each reference rip had: its random steps follow the reads.
reference=jitter
for t in $(seq 1 2 "$tracks"); do
    serve --faults jitter=300,seed=1
    rip_same "root: jitter 300, synchronised track $t" "$t" "Fixed synch width 3"
done
reference=clean

# A unit attention in the middle of a burst copy: only the failed read is sent again.
serve --attention-at-read 20
: >/tmp/tcmu.trace
rip_same "root: unit attention at the 20th read, burst copy" 2 "Buffered Burst Copy"
attention_sectors=$(sectors_read)
if [ "$attention_sectors" -eq "$clean_sectors" ] && [ "$clean_sectors" -gt 0 ]; then
    pass "root: after the unit attention only the failed read was read again"
else
    fail "root: reads after the unit attention" "$attention_sectors sectors read, $clean_sectors without it"
fi
serve --attention-at-read 20
rip_same "root: unit attention at the 20th read, synchronised" 2 "Fixed synch width 3"
serve --faults reset=30
rip_same "root: drive reset every 30 reads, burst copy" 3 "Buffered Burst Copy"
serve --faults reset=30
rip_same "root: drive reset every 30 reads, synchronised" 3 "Fixed synch width 3"
serve

# The drive's read offset and C2 error pointers through the kernel: a drive that reads
# early or late rips as the clean one once ReadOffset corrects it, and sectors that come
# back damaged (flagged by C2) twice are read again until the rip is clean.
c2_reread() {
    label=$1 method=$2
    shift 2
    rip_same "$label" 2 "$method" "$@"
    if grep -q '"c2":true' /tmp/check.out && [ "$(json_number c2_rereads </tmp/check.out)" -gt 0 ] &&
        [ "$(json_number c2_errors_left </tmp/check.out)" = 0 ]; then
        pass "$label: read again for its C2 errors"
    else
        fail "$label: C2 re-reads" "$(cat /tmp/check.out)"
    fi
}
serve --faults readoffset=667
rip_same "root: read offset of 667 samples corrected, burst copy" 2 "Buffered Burst Copy" \
    --set ReadOffset=667
serve --faults readoffset=-1164
rip_same "root: read offset of -1164 samples corrected, synchronised" 3 "Fixed synch width 3" \
    --set ReadOffset=-1164
serve --faults c2=3000-3040/2
c2_reread "root: C2 errors, burst copy" "Buffered Burst Copy"
serve --faults c2=3000-3040/2
c2_reread "root: C2 errors, synchronised" "Fixed synch width 3"
serve

# What real drives do, through the kernel: a unit attention at power on, a drive that
# is becoming ready, an unreadable stretch (the rip fails as on the virtual drive).
serve --faults unitattention,becomingready=3000
toc_same "root: a drive becoming ready, with a unit attention at power on"
serve --faults error=2200-2300
platterscoop-cli rip --track 2 --out /tmp/error.wav --json >/tmp/check.out 2>&1
if [ "$(json_number result </tmp/check.out)" = "$(json_number result </expected/error.json)" ]; then
    pass "root: a rip over unreadable sectors fails as on the virtual drive"
else
    fail "root: a rip over unreadable sectors" "$(cat /tmp/check.out) against $(cat /expected/error.json)"
fi
rm -f /tmp/error.wav /tmp/error.wav.part
serve

PLATTERSCOOP_TEST_DRIVE=/dev/sr0 check "root: platform contract suites on /dev/sg0 and /dev/sr0" \
    test_platform --gtest_brief=1 \
    --gtest_filter='All/PassThroughContract.*/Sg:All/CdAudioContract.*/Linux*:All/CdromDriverContract.*/Linux*'
if grep -q "SKIPPED" /tmp/check.out; then
    fail "root: platform contract suites" "some skipped"
fi

# -- As an ordinary user: the kernel's command filter applies.
as="ps-run-as $user"
fresh_home

modes 444 600
$as platterscoop-cli drives --json >/tmp/drives.json 2>&1
if grep -q '"node":"/dev/sg0"' /tmp/drives.json &&
    grep -q 'needs write access to /dev/sg0' /tmp/drives.json; then
    pass "user, /dev/sg0 read-only: listed with the write access note"
else
    fail "user, /dev/sg0 read-only: drives --json" "$(cat /tmp/drives.json)"
fi
rip_same "user, /dev/sg0 read-only: burst copy with READ CD" 1 "Buffered Burst Copy"
rip_same "user, /dev/sg0 read-only: synchronised" 4 "Fixed synch width 3"

modes 000 444
$as platterscoop-cli drives --json >/tmp/drives.json 2>&1
if grep -q '"node":"/dev/sr0"' /tmp/drives.json; then
    pass "user, only /dev/sr0: the drive is reached through its CD node"
else
    fail "user, only /dev/sr0: drives --json" "$(cat /tmp/drives.json)"
fi
rip_same "user, only /dev/sr0: burst copy" 1 "Buffered Burst Copy"
rip_same "user, only /dev/sr0: synchronised" 5 "Fixed synch width 3"
serve --faults c2=3000-3040/2,readoffset=667
c2_reread "user, only /dev/sr0: C2 errors and a read offset" "Buffered Burst Copy" --set ReadOffset=667
serve
PLATTERSCOOP_TEST_DRIVE=/dev/sr0 check "user, only /dev/sr0: platform contract suites" \
    $as test_platform --gtest_brief=1 \
    --gtest_filter='All/PassThroughContract.*/Sg:All/CdAudioContract.*/Linux*:All/CdromDriverContract.*/Linux*'

# A drive of the D8h family (a SCSI-2 drive by its INQUIRY): the vendor read reaches it
# through a writable sg node; through the CD node the kernel's filter refuses it, and
# READ CD goes out in its place.
serve --faults scsi,vendor=SONY
as=""
modes 600 600
: >/tmp/tcmu.trace
rip_same "root: D8h family through /dev/sg0" 3 "Buffered Burst Copy"
if grep -q "^ *[0-9]* D8 .* -> 0 " /tmp/tcmu.trace && ! grep -q "^ *[0-9]* BE .* -> 0 [1-9]" /tmp/tcmu.trace; then
    pass "root: the D8h family read with D8h"
else
    fail "root: the D8h family's reads" "$(cut -c10-13 /tmp/tcmu.trace | sort | uniq -c | tr '\n' ' ')"
fi
as="ps-run-as $user"
modes 000 444
: >/tmp/tcmu.trace
rip_same "user, only /dev/sr0: D8h family" 3 "Buffered Burst Copy"
if grep -q "^ *[0-9]* BE .* -> 0 [1-9]" /tmp/tcmu.trace && ! grep -q "^ *[0-9]* D8 " /tmp/tcmu.trace; then
    pass "user, only /dev/sr0: READ CD in place of the refused D8h"
else
    fail "user, only /dev/sr0: the D8h family's reads" "$(cut -c10-13 /tmp/tcmu.trace | sort | uniq -c | tr '\n' ' ')"
fi
serve

# An MMC drive behind a bridge that calls itself SCSI-2: it refuses the vendor reads and
# the 6-byte mode commands, which the kernel itself uses at attach.
serve --faults ansi2
modes 000 444
rip_same "user, only /dev/sr0: an MMC drive behind a SCSI-2 bridge" 4 "Buffered Burst Copy"
serve

# The desktop locked the door: the user's eject after a grab unlocks it through the
# cdrom driver, as the filter of the CD node refuses ALLOW MEDIUM REMOVAL. The driver
# unlocks for a user only while the node is open once; in the MSCDEX mode the program
# holds it open from several places.
eject_locked() {
    serve --faults locked
    rm -rf /tmp/grab && mkdir -p /tmp/grab && chmod 777 /tmp/grab
    : >/tmp/tcmu.trace
    $as platterscoop-cli grab --tracks 5 --set EjectDiscAfterRipping=True --set DestinationDirectory=/tmp/grab \
        --set UseL3enc=False --set InternalCodec=False "$@" >/tmp/check.out 2>&1
    if grep -q " 1B 00 00 00 02 00 -> 0 " /tmp/tcmu.trace; then
        pass "$label: the eject after a grab opens the door the desktop locked"
    else
        fail "$label: the eject of a locked door" "$(grep -E ' (1B|1E) ' /tmp/tcmu.trace | tr '\n' ' ')"
    fi
    rm -rf /tmp/grab
    serve
}
label="user, only /dev/sr0" eject_locked
label="user, only /dev/sr0, MSCDEX access mode" eject_locked --set AccessMode=MSCDEX

rip_same "user, MSCDEX access mode through /dev/sr0" 2 "Buffered Burst Copy" --set AccessMode=MSCDEX
as=""
rip_same "root, MSCDEX access mode through /dev/sr0" 3 "Buffered Burst Copy" --set AccessMode=MSCDEX
# The cdrom driver's audio read meets the unit attention itself.
serve --attention-at-read 20
rip_same "root, MSCDEX access mode: a unit attention at the 20th read" 3 "Buffered Burst Copy" \
    --set AccessMode=MSCDEX
serve
as="ps-run-as $user"

# The CD node held while a track is read: a second rip meanwhile hears that the drive is
# in use, and reads on. The reads are paced (speed=4) so that the first rip lasts.
modes 666 444
serve --faults speed=4
rm -f /tmp/held.wav
$as platterscoop-cli rip --track 2 --method "Buffered Burst Copy" --out /tmp/held.wav \
    >/tmp/held.out 2>&1 &
first=$!
sleep 2
rip_same "user: a second rip while another holds the drive" 1 "Buffered Burst Copy"
if grep -q "/dev/sr0: the drive is in use by another program" /tmp/check.out; then
    pass "user: the second rip hears that the drive is in use by another program"
else
    fail "user: the second rip while the drive is held" "$(cat /tmp/check.out)"
fi
wait $first
if [ "$(md5sum </tmp/held.wav | cut -d' ' -f1)" = "$(expected_md5 2)" ]; then
    pass "user: the rip that held the drive is complete and equal"
else
    fail "user: the rip that held the drive" "$(cat /tmp/held.out)"
fi
serve
as=""
modes 600 600

# The field's own readers on the same drive agree with the program: the disc id that
# cd-discid reads through the cdrom driver, and cd-paranoia's rip of a track (its audio
# data equals ours; the wave headers differ).
fresh_home
if command -v cd-discid >/dev/null; then
    got=$(cd-discid /dev/sr0 2>&1)
    if [ "$got" = "$(cat /expected/discid)" ]; then
        pass "peer: cd-discid reads the disc id and offsets of our TOC"
    else
        fail "peer: cd-discid" "\"$got\" against \"$(cat /expected/discid)\""
    fi
fi
if command -v cd-paranoia >/dev/null; then
    rm -f /tmp/paranoia.wav
    if cd-paranoia -q -d /dev/sr0 -w 2 /tmp/paranoia.wav >/tmp/check.out 2>&1 &&
        [ "$(tail -c +45 /tmp/paranoia.wav | md5sum | cut -d' ' -f1)" = "$(cat /expected/track2-data.md5)" ]; then
        pass "peer: cd-paranoia rips track 2 as we do"
    else
        fail "peer: cd-paranoia" "$(tail -5 /tmp/check.out)"
    fi
    rm -f /tmp/paranoia.wav
fi
if command -v cdrdao >/dev/null; then
    # Its summary table: "N AUDIO 0 MM:SS:FF( start) ..." and "Leadout AUDIO 0 MM:SS:FF( start)".
    cdrdao read-toc --fast-toc --device /dev/sr0 /tmp/cdrdao.toc >/tmp/check.out 2>&1
    got=$(sed -n 's/^ *\([0-9][0-9]*\|Leadout\) [^(]*( *\([0-9][0-9]*\)).*/\2/p' /tmp/check.out | tr '\n' ' ')
    want="$(sed 's/\],"total".*//; s/.*"tracks":\[//; s/},{/}\n{/g' /expected/toc.json |
        json_number start | tr '\n' ' ')$(json_number total </expected/toc.json) "
    if [ "$got" = "$want" ]; then
        pass "peer: cdrdao read-toc reads the track starts and lead-out of our TOC"
    else
        fail "peer: cdrdao read-toc" "\"$got\" against \"$want\""
        sed 's/^/    /' /tmp/check.out | tail -15
    fi
    rm -f /tmp/cdrdao.toc
fi
