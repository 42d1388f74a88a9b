#!/usr/bin/env bash
# The Linux pass-through against a real kernel: boots Debian's own kernel under QEMU,
# whose SCSI target stack (TCM-User over UIO, exported through the loopback fabric)
# puts the virtual drive (tests/kernel/tcmu_handler.cpp) behind real sr and sg nodes,
# and runs the program and the platform contract suites there against /dev/sg0 and
# /dev/sr0, as root and as an ordinary user. Ends with "N passed, N failed".
#
#   scripts/kernel-drive-test.sh [BUILD_DIR]     (default build/ci, built beforehand)
#
# PS_KERNEL_CHECKS names another guest script to run instead of tests/kernel/checks.sh
# (bench/kernel_drive_bench.sh does), PS_KERNEL_TIMEOUT the seconds the guest may take.
# The kernel package is resolved through linux-image-amd64 each time, downloaded and
# unpacked into PS_KERNEL_CACHE (default ~/.cache/platterscoop-kernel), never installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build/ci}")
cache=${PS_KERNEL_CACHE:-$HOME/.cache/platterscoop-kernel}
started=$SECONDS

for tool in qemu-system-x86_64 xz apt-get dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "kernel-drive-test: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
[ -x /bin/busybox ] || { echo "kernel-drive-test: /bin/busybox is missing (busybox-static)"; exit 1; }
cli=$build/bin/platterscoop-cli
for program in "$cli" "$build/bin/ps-tcmu-handler" "$build/bin/ps-run-as" "$build/bin/test_platform"; do
    [ -x "$program" ] || { echo "kernel-drive-test: $program is missing; build $build first"; exit 1; }
done

# The kernel: the uncompressed image boots in a third of the time (PVH entry).
package=$(apt-cache depends linux-image-amd64 |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || { echo "kernel-drive-test: apt-cache names no kernel for linux-image-amd64"; exit 1; }
kernel_dir=$cache/$package
if [ ! -s "$kernel_dir/vmlinux" ]; then
    rm -rf "$kernel_dir"
    mkdir -p "$kernel_dir"
    (cd "$kernel_dir" && apt-get download -q "$package" 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
    dpkg-deb -x "$kernel_dir"/"$package"_*.deb "$kernel_dir/root"
    rm -f "$kernel_dir"/*.deb
    vmlinuz=$(echo "$kernel_dir"/root/boot/vmlinuz-*)
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
    # xz stops at the end of its stream and complains of what follows; the ELF check decides.
    tail -c +$((offset + 1)) "$vmlinuz" | xz -dc >"$kernel_dir/vmlinux.part" 2>/dev/null || true
    if [ "$(head -c 4 "$kernel_dir/vmlinux.part" | od -An -c | tr -d ' ')" != '177ELF' ]; then
        echo "kernel-drive-test: no ELF image in $vmlinuz"
        exit 1
    fi
    mv "$kernel_dir/vmlinux.part" "$kernel_dir/vmlinux"
fi
modules=$(echo "$kernel_dir"/root/lib/modules/*)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
guest=$work/root
mkdir -p "$guest"/{bin,modules,proc,sys,dev,tmp,expected,etc,disc} "$guest/sys/kernel/config"
# The demo disc as a CUE/BIN image: the handler loads it at once, where synthesising it
# under emulation takes seconds at every start.
"$build/bin/ps-tcmu-handler" --write-image "$guest/disc/disc.cue" demo
# With a catalogue number, an ISRC and an index point inside track 3, which the guest
# must read through the kernel as the program reads them here.
sed -i -e '1i CATALOG 0724385935729' -e '/TRACK 02 AUDIO/a\    ISRC GBAYE9700123' \
    "$guest/disc/disc.cue"
index3=$(sed -n '/TRACK 03/,/TRACK 04/s/.*INDEX 01 \([0-9]*\):\([0-9]*\):\([0-9]*\).*/\1 \2 \3/p' "$guest/disc/disc.cue")
read -r m s f <<<"$index3"
at=$((10#$m * 4500 + 10#$s * 75 + 10#$f + 375))
sed -i "/TRACK 04 AUDIO/i\    INDEX 02 $(printf '%02d:%02d:%02d' $((at / 4500)) $((at / 75 % 60)) $((at % 75)))" \
    "$guest/disc/disc.cue"
export PLATTERSCOOP_VIRTUAL_DRIVE=$guest/disc/disc.cue

# The expected results: the same program on the virtual drive directly.
export PLATTERSCOOP_HOME=$work/home HOME=$work/home
mkdir -p "$work/home"
"$cli" toc --json >"$guest/expected/toc.json"
"$cli" drives --json >"$guest/expected/drives.json"
tracks=$(sed -n 's/.*"last":\([0-9]*\).*/\1/p' "$guest/expected/toc.json")
sectors=$(sed -n 's/.*"total":\([0-9]*\).*/\1/p' "$guest/expected/toc.json")
[ -n "$tracks" ] && [ -n "$sectors" ] || { echo "kernel-drive-test: no TOC from the virtual drive"; cat "$guest/expected/toc.json"; exit 1; }
echo "$tracks" >"$guest/expected/tracks"
echo $(((sectors + 150) * 2048)) >"$guest/expected/dev_size"
# reference NAME FAULTS METHOD: the md5 of every track so ripped, in expected/NAME.md5.
reference() {
    for track in $(seq 1 "$tracks"); do
        rm -f "$work/ref.wav"
        PLATTERSCOOP_VIRTUAL_FAULTS=$2 "$cli" rip --track "$track" \
            --method "$3" --out "$work/ref.wav" >/dev/null
        echo "$track $(md5sum <"$work/ref.wav" | cut -d' ' -f1)" >>"$guest/expected/$1.md5"
    done
    rm -f "$work/ref.wav"
}
reference clean "" "Buffered Burst Copy"
# What the peers must read: our disc id with its offsets, the audio data of track 2.
sed -n 's/.*"cddb_id":"\([0-9a-f]*\)".*"disc_length_seconds":\([0-9]*\),"frame_offsets":\[\([0-9,]*\)\].*/\1 \2 \3/p' \
    "$guest/expected/toc.json" | {
    read -r id seconds offsets
    echo "$id $tracks ${offsets//,/ } $seconds" >"$guest/expected/discid"
}
rm -f "$work/ref.wav"
"$cli" rip --track 2 --out "$work/ref.wav" >/dev/null
tail -c +45 "$work/ref.wav" | md5sum | cut -d' ' -f1 >"$guest/expected/track2-data.md5"
rm -f "$work/ref.wav"
PLATTERSCOOP_VIRTUAL_FAULTS=error=2200-2300 "$cli" rip --track 2 --out "$work/error.wav" --json 2>/dev/null \
    >"$guest/expected/error.json" || true
rm -f "$work/error.wav" "$work/error.wav.part"
# Under jitter the first read decides where the track begins; the drive's random steps
# follow the reads, so the guest must read exactly as the program reads here.
reference jitter "jitter=300,seed=1" "Fixed synch width 3"

# The guest: busybox, the modules in load order, the programs with their libraries.
cp /bin/busybox "$guest/bin/busybox"
order="scsi_common scsi_mod cdrom sr_mod sg configfs crct10dif_common crct10dif_generic crc-t10dif target_core_mod uio target_core_user tcm_loop"
for module in $order; do
    file=$(find "$modules" -name "$module.ko" | head -1)
    [ -n "$file" ] || { echo "kernel-drive-test: module $module not in $package"; exit 1; }
    cp "$file" "$guest/modules/"
done
echo "$order" >"$guest/modules/order"
mkdir -p "$guest/ps/bin" "$guest/ps/lib" "$guest/ps/share"
cp "$cli" "$build/bin/ps-tcmu-handler" "$build/bin/ps-run-as" \
    "$build/bin/test_platform" "$guest/ps/bin/"
# The field's own readers, where installed, on the same drive.
for peer in cd-paranoia cd-discid cdrdao; do
    if command -v "$peer" >/dev/null; then
        cp "$(command -v "$peer")" "$guest/ps/bin/"
    fi
done
cp -r "$build/lib/platterscoop" "$guest/ps/lib/"
[ -d "$build/share/platterscoop" ] && cp -r "$build/share/platterscoop" "$guest/ps/share/"
for binary in "$guest"/ps/bin/* "$guest"/ps/lib/platterscoop/*.so; do
    ldd "$binary" | awk '/=> \// { print $3 } /^\t\/.*ld-linux/ { print $1 }'
done | sort -u | while read -r library; do
    mkdir -p "$guest$(dirname "$library")"
    cp -L "$library" "$guest$library"
done
# Without their debugging sections the guest is a quarter the size and boots faster.
find "$guest/ps" "$guest/lib" "$guest/usr" -type f \( -name '*.so*' -o -perm -u+x \) \
    -exec strip --strip-debug {} + 2>/dev/null || true
echo "root:x:0:0:root:/tmp:/bin/sh" >"$guest/etc/passwd"
echo "ripper:x:1000:1000:ripper:/tmp/home:/bin/sh" >>"$guest/etc/passwd"
cp tests/kernel/guest-init.sh "$guest/init"
cp tests/kernel/checks-lib.sh "$guest/checks-lib.sh"
cp "${PS_KERNEL_CHECKS:-tests/kernel/checks.sh}" "$guest/checks.sh"
chmod +x "$guest/init"
(cd "$guest" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) >"$work/initrd"
echo "kernel-drive-test: $package, guest of $(du -m "$work/initrd" | cut -f1) MB ready after $((SECONDS - started)) s"

# TCG with one CPU: KVM hangs on this kind of host, and a second CPU makes every
# command ten times slower under TCG. The "max" CPU has RDRAND, so that the kernel's
# random numbers are ready at once: the program's first getrandom() waits for them.
status=0
timeout "${PS_KERNEL_TIMEOUT:-400}" qemu-system-x86_64 -M pc -accel tcg -cpu max -smp 1 -m 1024 \
    -kernel "$kernel_dir/vmlinux" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" \
    -display none -serial stdio -monitor none -no-reboot </dev/null |
    sed -u 's/\r$//' | tee "$work/console.log" | grep --line-buffered -E '^(PASS|FAIL|    |GUEST|CHECKS|NOTE)' ||
    status=$?

passed=$(grep -c '^PASS ' "$work/console.log" || true)
failed=$(grep -c '^FAIL ' "$work/console.log" || true)
if ! grep -q '^CHECKS DONE' "$work/console.log"; then
    echo "FAIL guest: the checks did not finish (qemu status $status); the console's end:"
    tail -40 "$work/console.log" | sed 's/^/    /'
    failed=$((failed + 1))
fi
echo "kernel-drive-test: $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
