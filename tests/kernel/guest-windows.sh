# Sourced by guest-init.sh on the boot for the Windows build (kt.windows on the kernel's
# command line), with its helpers and the gadget's modules ready: vantrel.exe under Wine,
# through Wine's winebus, HID class driver, SetupAPI and HID.DLL, over the same hidraw
# nodes and the same simulator on the gadget. The host's root file system comes in
# read-only over virtio-9p (Wine, its libraries and vantrel.exe are the host's), and
# the checks run chrooted into it with this guest's proc, sys, dev, run and a tmpfs /tmp
# laid over it. The Linux build's figures for the same steps are taken in the same boot.
# Enumeration only, so far: in this guest Wine's HID stack hands the device's input
# reports to the program only when its handle closes, so no request is ever answered and
# an upgrade cannot run here yet (the same with the transport before its removal and
# cancel fixes).
# Settings (from /etc/kernel-test.conf): WIN_EXE, the program's path on the host;
# WIN_PREFIX, the host's Wine prefix, made there and used here through an overlay.
H=/host

for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache \
    9pnet 9pnet_virtio 9p overlay; do
    insmod /lib/modules/$m.ko || {
        check win_modules 1 "insmod $m failed"
        finish
    }
done
mkdir -p $H
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot $H || {
    check win_host_root 1 "cannot mount the host's root over 9p"
    finish
}
# bash (Wine's scripts) needs /dev/fd; Wine's server, /dev/shm.
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
mkdir -p /dev/shm
mount -t tmpfs shm /dev/shm
mount -o bind /proc $H/proc
mount -o rbind /sys $H/sys
mount -o rbind /dev $H/dev
mount -t tmpfs tmp $H/tmp
mount -o bind /run $H/run
mkdir -p $H/tmp/prefix-upper $H/tmp/prefix-work $H/tmp/prefix
mount -t overlay overlay \
    -o lowerdir=$H$WIN_PREFIX,upperdir=$H/tmp/prefix-upper,workdir=$H/tmp/prefix-work $H/tmp/prefix || {
    check win_prefix 1 "cannot lay the Wine prefix's overlay"
    finish
}

# Wine's device services take udev's events for the gadget's coming and going.
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon --resolve-names=never
wait_for 5 test -S /run/udev/control

in_host() {
    chroot $H /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp WINEPREFIX=/tmp/prefix WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 "$@"
}
wine_exe() { in_host /usr/lib/wine/wine64 "$WIN_EXE" "$@" </dev/null; }

# One server for the whole run: without it every program would start Wine's services
# (and winebus with them) anew.
now_cs
wine_from=$NOW
in_host /usr/lib/wine/wineserver -p
in_host /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
now_cs
figure win_wine_start_cs $((NOW - wine_from))

win_lists_device() {
    wine_exe list --json >$T/winlist.json 2>&1
    grep -qi 'hid#vid_04d8&pid_003c' $T/winlist.json
}
win_lists_nothing() {
    wine_exe list --json >$T/winlist.json 2>&1
    grep -q '"devices":' $T/winlist.json && ! grep -qi 'vid_04d8&pid_003c' $T/winlist.json
}
# wait_for counts tries; a Wine program takes seconds, so this one watches the clock.
win_wait() { # seconds, command...
    now_cs
    until_cs=$((NOW + $1 * 100))
    shift
    while :; do
        "$@" && return 0
        now_cs
        [ $NOW -lt $until_cs ] || return 1
        usleep 200000
    done
}
# The simulator on a fresh gadget, once Wine has seen it come.
win_start_sim() { # sim options, stay
    start_sim "$@" || return 1
    win_wait 30 win_lists_device
}

# What starting a Windows program costs here, apart from any device work.
now_cs
t0=$NOW
wine_exe --version >/dev/null 2>&1
now_cs
figure win_program_start_cs $((NOW - t0))

# 1. list, with the device and without it; the Linux build's list for comparison.
win_start_sim
rc=$?
now_cs
t0=$NOW
wine_exe list --json >$T/winlist.json 2>&1
now_cs
figure win_list_cs $((NOW - t0))
[ $rc = 0 ] && grep -qi 'hid#vid_04d8&pid_003c' $T/winlist.json
check win_list_present $? "$(tr -d '\r' <$T/winlist.json)"
now_cs
t0=$NOW
$V list --json >/dev/null 2>&1
now_cs
figure linux_list_cs $((NOW - t0))
stop_sim >/dev/null
/bin/rx4-gadget.sh unbind
wait_for 5 no_hidraw
win_wait 20 win_lists_nothing
check win_list_gone $? "$(tr -d '\r' <$T/winlist.json)"

in_host /usr/lib/wine/wineserver -k
finish
