# Sourced by guest-init.sh on the boot for the Windows build (kt.windows on the kernel's
# command line), with its helpers and the gadget's modules ready: vantrel.exe under Wine,
# through Wine's winebus, HID class driver, SetupAPI and HID.DLL, over the same hidraw
# nodes and the same simulator on the gadget. The host's root file system comes in
# read-only over virtio-9p (Wine, its libraries and vantrel.exe are the host's), and
# the checks run chrooted into it with this guest's proc, sys, dev, run and a tmpfs /tmp
# laid over it. The Linux build's figures for the same steps are taken in the same boot.
# The checks: enumeration with the board and without it; a 100 KiB upgrade; an unplug
# mid-programming; the demo; the dialog driven through an upgrade; a mute board; and, on
# request (WIN_ALL=1), two boards at once with --all. Each upgrade is on a board of its own. Wine 8 has been seen
# to hand a newly plugged board's replies to no program (its queries reach the board and
# Wine's HID class driver takes the replies, but the program never gets them): a board
# that answers nothing while connecting is replaced once, and the console says so.
# Settings (from /etc/kernel-test.conf): WIN_EXE, WIN_GUI and WIN_DRIVER, the paths on the
# host of vantrel.exe, vantrel-gui.exe and the dialog's driver;
# WIN_PREFIX, the host's Wine prefix, made there and used here through an overlay; WIN_ALL.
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
# The host's tree as it is, for what the tmpfs laid over its /tmp below hides: a checkout
# or a work folder under /tmp.
mkdir -p /hostro
mount -o bind $H /hostro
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
    -o lowerdir=/hostro$WIN_PREFIX,upperdir=$H/tmp/prefix-upper,workdir=$H/tmp/prefix-work $H/tmp/prefix || {
    check win_prefix 1 "cannot lay the Wine prefix's overlay"
    finish
}
cp "/hostro$WIN_EXE" $H/tmp/vantrel.exe || {
    check win_program 1 "cannot copy $WIN_EXE from the host"
    finish
}
WIN_EXE=/tmp/vantrel.exe

# Wine's device services take udev's events for the gadget's coming and going.
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon --resolve-names=never
wait_for 5 test -S /run/udev/control

in_host() {
    chroot $H /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp WINEPREFIX=/tmp/prefix WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 DISPLAY=:7 "$@"
}

# An X server before Wine starts, so that every Wine program, the dialog among them, knows
# its display. The keymaps it compiles go to a folder it can write.
mount -t tmpfs xkb $H/var/lib/xkb
in_host /usr/bin/Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >$T/xvfb.log 2>&1 &
XVFB_PID=$!
wait_for 30 test -S $H/tmp/.X11-unix/X7 || sed 's/^/  xvfb: /' $T/xvfb.log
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
    # The board before must be gone from Wine's view first: a board plugged in while
    # Wine still removes the one before gets its reports lost more often.
    win_wait 30 win_lists_nothing || return 1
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

# Each plug-in below is another board, with a serial of its own.
board=1
next_board() {
    board=$((board + 1))
    export RX4_SERIAL=$(printf '%012d' $board)
}

# Runs vantrel.exe upgrade with JSON events time-stamped into $T/up.log; sets UP_RC,
# UP_START and UP_END as run_upgrade does.
win_upgrade() { # firmware in /data, extra args...
    firmware=$1
    shift
    cp "/data/$firmware" "$H/tmp/$firmware"
    rm -f $T/up.rc
    now_cs
    UP_START=$NOW
    { in_host timeout 240 /usr/lib/wine/wine64 "$WIN_EXE" upgrade "/tmp/$firmware" --device hid \
        --wait 30 --json "$@" </dev/null 2>&1; echo $? >$T/up.rc; } | tr -d '\r' | stamp >$T/up.log
    now_cs
    UP_END=$NOW
    UP_RC=$(cat $T/up.rc)
    sed 's/^/  winup: /' $T/up.log | grep -v '"progress"'
}
# Wine's loss above: nothing answered while connecting. Any other outcome is the program's.
wine_lost_board() {
    [ "$UP_RC" = 1 ] && grep -q '"outcome":"not_answering"' $T/up.log &&
        grep -q '"phase":"connect"' $T/up.log
}
# A new board with the simulator options given, then vantrel.exe upgrade of a firmware. A
# board Wine lost is replaced once by another, and the console says so.
win_board_upgrade() { # sim options, firmware
    for attempt in 1 2; do
        next_board
        win_start_sim "$1"
        win_upgrade "$2"
        [ $attempt = 1 ] && wine_lost_board || return 0
        echo "  (Wine gave board $board's replies to no program; plugging in another)"
        stop_sim >/dev/null
        /bin/rx4-gadget.sh unbind
    done
}
# An upgrade through Wine's HID stack: the flash equals the image, and the device left for
# its application (the simulator ends when it does).
win_upgrade_check() { # name, firmware, flash image
    rm -f $T/flash.bin
    win_board_upgrade "" "$2"
    wait_sim
    left=$(grep -c 'left the bootloader (run)' $T/sim.log)
    stop_sim >/dev/null
    [ "$UP_RC" = 0 ] && result_says "Programming completed!" && cmp -s $T/flash.bin "$3" &&
        [ "$left" = 1 ]
    check "$1" $? "exit $UP_RC, device left: $left"
    figure "${1}_cs" $((UP_END - UP_START))
}

# 2. A 100 KiB upgrade.
win_upgrade_check win_upgrade_large large.hex /data/large.flash

# 3. An unplug in the middle of programming: the device leaving, not a failed upgrade.
win_board_upgrade unplug_after=40 large.hex
wait_sim
stop_sim
unplug_at=$(grep 'gadget unbound' $T/sim.log | cut -d' ' -f1)
[ "$UP_RC" = 1 ] && result_says "Programming failed! (the device was disconnected" &&
    [ -n "$unplug_at" ] && [ $((UP_END - unplug_at)) -lt 200 ]
check win_unplug $? "exit $UP_RC, unplug to exit $((UP_END - ${unplug_at:-0}))0 ms"
figure win_unplug_cs $((UP_END - ${unplug_at:-0}))

# 4. The demo.
win_upgrade_check win_upgrade_demo demo.hex /data/demo.flash

# 5. The dialog, driven as a user would: the board's arrival shows "Connected", "Loader"
# and "Upgrade" end in "Programming completed!" with the board's flash equal to the image,
# and the board leaving for its application shows "Disconnected".
cp /data/demo.hex $H/tmp/demo.hex
cp "/hostro$WIN_GUI" $H/tmp/vantrel-gui.exe
cp "/hostro$WIN_DRIVER" $H/tmp/dialog-driver.exe
win_dialog_run() {
    next_board
    rm -f $T/flash.bin
    win_start_sim
    now_cs
    t0=$NOW
    in_host /usr/lib/wine/wine64 explorer /desktop=vantrel,1024x768 'Z:\tmp\vantrel-gui.exe' \
        --device hid </dev/null >$T/gui.log 2>&1 &
    gui_pid=$!
    in_host timeout 240 /usr/lib/wine/wine64 /tmp/dialog-driver.exe --desktop vantrel \
        --timeout 120 --disconnected 'Z:\tmp\demo.hex' 'Z:\tmp\dialog.png' </dev/null 2>&1 |
        tr -d '\r' >$T/driver.log
    now_cs
    sed 's/^/  driver: /' $T/driver.log
}
# As for the command line, a board Wine lost (the dialog never connects) is replaced
# once; the dialog that waited for it is still open, so every Wine program ends first.
for attempt in 1 2; do
    win_dialog_run
    [ $attempt = 1 ] && grep -q 'waiting for the status "Connected"' $T/driver.log || break
    echo "  (Wine gave board $board's replies to no program; plugging in another)"
    stop_sim >/dev/null
    /bin/rx4-gadget.sh unbind
    kill $gui_pid 2>/dev/null
    in_host /usr/lib/wine/wineserver -k
    in_host /usr/lib/wine/wineserver -w
    in_host /usr/lib/wine/wineserver -p
    in_host /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
done
wait_sim
left=$(grep -c 'left the bootloader (run)' $T/sim.log)
stop_sim >/dev/null
kill $gui_pid 2>/dev/null
grep -q '^dialog-driver: PASSED' $T/driver.log && cmp -s $T/flash.bin /data/demo.flash && [ "$left" = 1 ]
check win_dialog_upgrade $? "driver: $(tail -n1 $T/driver.log), device left: $left"
figure win_dialog_cs $((NOW - t0))

# 6. A device that stops answering mid-programming: a failure, never a hang.
win_board_upgrade mute=program demo.hex
stop_sim >/dev/null
/bin/rx4-gadget.sh unbind
[ "$UP_RC" != 0 ] && [ "$UP_RC" != 124 ] && [ "$UP_RC" != 143 ] && grep -q 'failed' $T/up.log
check win_mute_fails $? "exit $UP_RC"

# 7. Only when asked for (WIN_ALL=1): two boards at once, --all upgrades both, each one's
# flash equal to the image. It passes on a quick machine; on a slow one (the guest at a
# third of a core) Wine's stack hands neither board's replies to the program, every time.
if [ "${WIN_ALL:-0}" = 1 ]; then
    /bin/rx4-gadget.sh remove >/dev/null 2>&1
    win_wait 30 win_lists_nothing
    rmmod dummy_hcd && insmod /lib/modules/dummy_hcd.ko num=2
    win_lists_two() {
        wine_exe list --json >$T/winlist.json 2>&1
        [ "$(grep -oi 'vid_04d8&pid_003c' $T/winlist.json | wc -l)" = 2 ]
    }
    rm -f $T/flash-a.bin $T/flash-b.bin
    start_board rx4 dummy_udc.0 000000000101 $T/flash-a.bin &&
        start_board rx4b dummy_udc.1 000000000102 $T/flash-b.bin && wait_for 10 two_nodes &&
        win_wait 30 win_lists_two
    listed=$?
    cp /data/demo.hex $H/tmp/demo.hex
    now_cs
    UP_START=$NOW
    { in_host timeout 240 /usr/lib/wine/wine64 "$WIN_EXE" upgrade /tmp/demo.hex --all --wait 30 \
        --json </dev/null 2>&1; echo $? >$T/up.rc; } | tr -d '\r' | stamp >$T/up.log
    now_cs
    UP_END=$NOW
    UP_RC=$(cat $T/up.rc)
    sed 's/^/  winall: /' $T/up.log | grep -v '"progress"'
    # Each board leaves after CMD_RUN and its simulator writes the flash out.
    wait_for 10 board_gone rx4
    wait_for 10 board_gone rx4b
    for b in rx4 rx4b; do
        kill "$(cat $T/$b.pid)" 2>/dev/null
        RX4_GADGET=$b /bin/rx4-gadget.sh remove >/dev/null 2>&1
    done
    [ $listed = 0 ] && [ "$UP_RC" = 0 ] && grep '"event":"summary"' $T/up.log | grep -q '"ok":true' &&
        cmp -s $T/flash-a.bin /data/demo.flash && cmp -s $T/flash-b.bin /data/demo.flash
    ok=$?
    # The boards' side of a failure: what each received.
    [ $ok = 0 ] || sed 's/^/  boards: /' $T/rx4.log $T/rx4b.log
    check win_upgrade_all $ok "exit $UP_RC, both listed: $([ $listed = 0 ] && echo yes || echo no)"
    figure win_upgrade_all_cs $((UP_END - UP_START))
fi

in_host /usr/lib/wine/wineserver -k
kill $XVFB_PID 2>/dev/null
finish
