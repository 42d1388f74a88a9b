#!/bin/busybox sh
# The guest's first process: loads the SCSI, CD-ROM and target modules, exports the
# handler's LUN through the loopback fabric so that sr and sg attach to it, runs the
# checks and powers off. Every result is a "PASS name" or "FAIL name: why" line on the
# console.
/bin/busybox --install -s /bin
export PATH=/ps/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp
echo "GUEST UP $(cut -d' ' -f1 /proc/uptime)"

for module in $(cat /modules/order); do
    insmod "/modules/$module.ko" || echo "FAIL insmod $module"
done
mount -t configfs configfs /sys/kernel/config

T=/sys/kernel/config/target
mkdir -p $T/core/user_0/psdrive
echo -n "dev_config=psdrive/disc,dev_size=$(cat /expected/dev_size),hw_block_size=2048" \
    > $T/core/user_0/psdrive/control
echo -n 1 > $T/core/user_0/psdrive/enable

. /checks-lib.sh
serve

mkdir -p $T/loopback/naa.5001405000000001/tpgt_1/lun/lun_0
echo -n naa.5001405000000002 > $T/loopback/naa.5001405000000001/tpgt_1/nexus
ln -s $T/core/user_0/psdrive $T/loopback/naa.5001405000000001/tpgt_1/lun/lun_0/psdrive

i=0
while [ ! -e /dev/sr0 ] || [ ! -e /dev/sg0 ]; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
        echo "FAIL attach: no /dev/sr0 and /dev/sg0 after 20 s"
        dmesg | tail -30
        poweroff -f
    fi
    usleep 100000
done
echo "PASS attach: /dev/sr0 and /dev/sg0 at $(cut -d' ' -f1 /proc/uptime) s"

. /checks.sh

echo "CHECKS DONE"
sync
poweroff -f
