#!/bin/sh
# The guest's /init: loads the USB and HID modules, makes the RX4 gadget on dummy_hcd and
# runs every check against vantrel through the kernel's usbhid, hidraw and udev. Each
# result is one line, "KT CHECK <name> ok|FAILED <detail>", which run.sh reads off the
# serial console; figures are "KT FIGURE <name> <value>". It powers the guest off at the end.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
export HOME=/root
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /tmp /run /root
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
exec </dev/console >/dev/console 2>&1

. /etc/kernel-test.conf # SIM_OPTIONS, UPGRADE_WAIT
T=/tmp
V=/bin/vantrel
GADGET=/sys/kernel/config/usb_gadget/rx4
failures=0

# NOW: centiseconds since boot, without a fork (the stamps must keep up).
now_cs() {
    read -r up _ </proc/uptime
    NOW=$((${up%.*} * 100 + 1${up#*.} - 100))
}
check() { # name, status (0 = ok), detail
    if [ "$2" -eq 0 ]; then
        echo "KT CHECK $1 ok $3"
    else
        echo "KT CHECK $1 FAILED $3"
        failures=$((failures + 1))
    fi
}
figure() { echo "KT FIGURE $1 $2"; }
finish() {
    echo "KT DONE failures=$failures"
    sync
    poweroff -f
}
# Prefixes each line with the centiseconds since boot.
stamp() {
    while IFS= read -r line; do
        now_cs
        echo "$NOW $line"
    done
}
hidraw_node() {
    for d in /sys/class/hidraw/hidraw*; do
        [ -e "$d" ] && echo "/dev/${d##*/}" && return 0
    done
    return 1
}
wait_for() { # seconds, command...
    limit=$(($1 * 10))
    shift
    while [ $limit -gt 0 ]; do
        "$@" && return 0
        usleep 100000
        limit=$((limit - 1))
    done
    return 1
}
as_user() { # gid, command...
    gid=$1
    shift
    # util-linux's setpriv: the shell would run busybox's own applet for a bare name.
    HOME=/tmp /sbin/util-setpriv --reuid=1000 --regid="$gid" --clear-groups "$@"
}
gadget_bound() { [ -n "$(cat $GADGET/UDC 2>/dev/null)" ]; }
gadget_unbound() { ! gadget_bound; }
no_hidraw() { ! hidraw_node >/dev/null; }
hidraw_present() { hidraw_node >/dev/null; }
hidraw_usable() { node=$(hidraw_node) && [ -c "$node" ]; }

echo "KT FIGURE boot_s $(cut -d' ' -f1 /proc/uptime)"
for m in usb-common usbcore udc-core configfs libcomposite usb_f_hid dummy_hcd hid usbhid hid-generic; do
    insmod /lib/modules/$m.ko || {
        check modules 1 "insmod $m failed"
        finish
    }
done
mount -t configfs none /sys/kernel/config

# Starts the simulator on the gadget (made anew and bound first); its notes go to
# $T/sim.log with time stamps. Extra options: $1; it ends when the device first leaves
# unless $2 is "stay".
start_sim() {
    /bin/rx4-gadget.sh remove >/dev/null 2>&1
    hidg=$(/bin/rx4-gadget.sh create) || return 1
    wait_for 10 hidraw_usable || return 1
    rm -f $T/sim.pid
    {
        $V simulate --hidg "$hidg" --options "fast${SIM_OPTIONS:+,$SIM_OPTIONS}${1:+,$1}" \
            --flash-out $T/flash.bin $([ "${2:-}" = stay ] || echo --once) 2>&1 &
        echo $! >$T/sim.pid
        wait
    } | stamp >$T/sim.log &
    SIM_PIPE=$!
    wait_for 2 test -s $T/sim.pid
    SIM_PID=$(cat $T/sim.pid)
    usleep 200000
}
# Waits up to 10 s for the simulator to end by itself (it leaves with --once when the
# device does); a simulator still serving then is stopped, and the wait fails.
sim_gone() { ! kill -0 $SIM_PID 2>/dev/null; }
wait_sim() {
    wait_for 10 sim_gone && wait $SIM_PIPE 2>/dev/null && return 0
    stop_sim >/dev/null
    return 1
}
stop_sim() {
    kill $SIM_PID 2>/dev/null
    wait $SIM_PIPE 2>/dev/null
    sed 's/^/  sim: /' $T/sim.log
}
# Runs an upgrade with JSON events time-stamped into $T/up.log; sets UP_RC, UP_START, UP_END.
run_upgrade() { # firmware, extra args...
    firmware=$1
    shift
    rm -f $T/up.rc
    now_cs
    UP_START=$NOW
    { timeout 120 $V upgrade "$firmware" --wait "$UPGRADE_WAIT" --json "$@" 2>&1; echo $? >$T/up.rc; } |
        stamp >$T/up.log
    now_cs
    UP_END=$NOW
    UP_RC=$(cat $T/up.rc)
    sed 's/^/  up: /' $T/up.log | grep -v '"progress"'
}
# The result message starts with this text; the phase and cause follow it.
result_says() { grep -q "\"message\":\"$1" $T/up.log; }
# Two boards at once (dummy_hcd with num=2): one gadget and one simulator per controller.
start_board() { # gadget name, controller, serial, flash file
    RX4_GADGET=$1 RX4_SERIAL=$3 /bin/rx4-gadget.sh create "$2" >$T/$1.hidg || return 1
    $V simulate --hidg "$(cat $T/$1.hidg)" --options "fast${SIM_OPTIONS:+,$SIM_OPTIONS}" \
        --flash-out "$4" --once >$T/$1.log 2>&1 &
    echo $! >$T/$1.pid
}
two_nodes() { [ "$(ls /sys/class/hidraw | wc -l)" = 2 ]; }
board_gone() { ! kill -0 "$(cat $T/$1.pid)" 2>/dev/null; }

# The boot for the Windows build runs its own checks (guest-windows.sh) and ends there.
if grep -q 'kt.windows' /proc/cmdline; then
    . /bin/guest-windows.sh
fi

# 1. list shows the device with its hidraw path, and nothing once the gadget is unbound.
start_sim || check gadget 1 "the gadget or its hidraw node did not come up"
node=$(hidraw_node)
$V list --json >$T/list.json 2>&1
grep -q "\"path\":\"$node\"" $T/list.json && grep -q '"usb_port":"1-1"' $T/list.json
check list_present $? "$node: $(cat $T/list.json)"
stop_sim >/dev/null
/bin/rx4-gadget.sh unbind
wait_for 5 no_hidraw
$V list --json >$T/list.json 2>&1
! grep -q '"path"' $T/list.json
check list_gone $? "$(cat $T/list.json)"

# 2 and 3. Upgrades over the gadget; the device side's flash equals the image built from
# the plain file; after CMD_RUN the gadget leaves the bus and the removal ends the run
# before the tool's 2 s grace for it would have run out.
for fw in demo large; do
    rm -f $T/flash.bin
    start_sim
    run_upgrade /data/$fw.hex
    wait_sim
    stop_sim
    [ "$UP_RC" = 0 ] && result_says "Programming completed!"
    check "upgrade_$fw" $? "exit $UP_RC"
    cmp -s $T/flash.bin /data/$fw.flash
    check "flash_$fw" $? "device flash vs the image of the plain file"
    figure "upgrade_gadget_${fw}_cs" $((UP_END - UP_START))
    done_at=$(grep '"phase":"done"' $T/up.log | cut -d' ' -f1)
    gadget_unbound && [ -n "$done_at" ] && [ $((UP_END - done_at)) -lt 180 ]
    check "run_leaves_$fw" $? "unbound=$(gadget_unbound && echo yes || echo no), done to exit $((UP_END - ${done_at:-0}))0 ms"
done

# With the return option the device comes back on the bus after CMD_RUN, in its bootloader.
start_sim "return_after=300" stay
run_upgrade /data/demo.hex >/dev/null
returned=1
wait_for 10 hidraw_usable && grep -q 'back on the bus' $T/sim.log && returned=0
$V list --json >$T/list.json 2>&1
stop_sim >/dev/null
[ "$UP_RC" = 0 ] && [ $returned = 0 ] && grep -q '"path":"/dev/hidraw' $T/list.json
check run_returns $? "exit $UP_RC, returned=$returned: $(cat $T/list.json)"

# The same simulator on a socket in the guest, for comparison.
for fw in demo large; do
    $V simulate --listen $T/rx4.sock --options "fast${SIM_OPTIONS:+,$SIM_OPTIONS}" --once --quiet &
    pid=$!
    usleep 200000
    run_upgrade /data/$fw.hex --device socket:$T/rx4.sock >/dev/null
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    figure "upgrade_socket_${fw}_cs" $((UP_END - UP_START))
done

# 4. An unplug in the middle of programming, with and without udevd.
unplug_check() { # name
    start_sim "unplug_after=40"
    run_upgrade /data/large.hex
    wait_sim
    stop_sim
    unplug_at=$(grep 'gadget unbound' $T/sim.log | cut -d' ' -f1)
    [ "$UP_RC" = 1 ] && result_says "Programming failed! (the device was disconnected" &&
        [ -n "$unplug_at" ] && [ $((UP_END - unplug_at)) -lt 200 ]
    check "$1" $? "exit $UP_RC, unplug to exit $((UP_END - ${unplug_at:-0}))0 ms"
    figure "${1}_cs" $((UP_END - ${unplug_at:-0}))
}
mkdir -p /run/udev /etc/udev/rules.d
/lib/systemd/systemd-udevd --daemon --resolve-names=early
wait_for 5 test -S /run/udev/control
unplug_check unplug_with_udevd
udevadm control --exit
usleep 300000
unplug_check unplug_without_udevd

# 5. A device that stops answering mid-programming: a failure text, never a hang.
start_sim "mute=program"
run_upgrade /data/demo.hex
stop_sim >/dev/null
[ "$UP_RC" != 0 ] && [ "$UP_RC" != 124 ] && [ "$UP_RC" != 143 ] && grep -q 'failed' $T/up.log
check mute_fails $? "exit $UP_RC"

# 6. An unprivileged user: no permission without a rule, an upgrade with it.
start_sim
as_user 1000 $V list >$T/list.txt 2>&1
grep -q 'no permission' $T/list.txt && grep -q '70-korvane-rx4.rules' $T/list.txt
check user_list_no_permission $? "$(cat $T/list.txt)"
as_user 1000 timeout 60 $V upgrade /data/demo.hex --wait 3 --quiet >$T/user.txt 2>&1
rc=$?
[ $rc = 5 ]
check user_upgrade_exit_5 $? "exit $rc: $(cat $T/user.txt)"
stop_sim >/dev/null

# Our own rule tags the node; the session-less equivalent of the uaccess ACL then gives
# the tagged node to a group the user is in.
cp /data/70-korvane-rx4.rules /etc/udev/rules.d/
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", GROUP="rx4", MODE="0660"' >/etc/udev/rules.d/71-test-group.rules
/lib/systemd/systemd-udevd --daemon --resolve-names=early
wait_for 5 test -S /run/udev/control
start_sim
udevadm settle -t 10
node=$(hidraw_node)
udevadm info "$node" | grep -q 'uaccess'
check rule_tags_device $? "$(udevadm info "$node" | grep -i tag)"
rm -f $T/flash.bin
as_user 1001 timeout 120 $V upgrade /data/demo.hex --wait "$UPGRADE_WAIT" --quiet >$T/user.txt 2>&1
rc=$?
wait_sim
stop_sim
[ $rc = 0 ] && cmp -s $T/flash.bin /data/demo.flash
check user_upgrade_with_rule $? "exit $rc: $(ls -l "$node") $(cat $T/user.txt)"

# 7. Two boards on one bus, one of them closed to the user (a missing rule for that seat,
# or udev not done with it yet): --all upgrades the other, names this one as not
# accessible and fails with the permission exit code, never "all succeeded".
/bin/rx4-gadget.sh remove >/dev/null 2>&1
rmmod dummy_hcd && insmod /lib/modules/dummy_hcd.ko num=2
rm -f $T/flash-a.bin $T/flash-b.bin
start_board rx4 dummy_udc.0 000000000001 $T/flash-a.bin &&
    start_board rx4b dummy_udc.1 000000000002 $T/flash-b.bin && wait_for 10 two_nodes
udevadm settle -t 10
closed=
for d in /sys/class/hidraw/hidraw*; do
    case $(readlink -f "$d/device") in
    */dummy_hcd.1/*) closed=/dev/${d##*/} ;;
    esac
done
[ -n "$closed" ] && chmod 600 "$closed"
as_user 1001 timeout 120 $V upgrade /data/demo.hex --all --wait 3 --json >$T/fleet.log 2>&1
rc=$?
wait_for 10 board_gone rx4 # it leaves after CMD_RUN and writes its flash out
for b in rx4 rx4b; do
    kill "$(cat $T/$b.pid)" 2>/dev/null
    RX4_GADGET=$b /bin/rx4-gadget.sh remove >/dev/null 2>&1
done
sed 's/^/  fleet: /' $T/fleet.log | grep -v '"progress"'
# One device entry per line of the summary.
grep '"event":"summary"' $T/fleet.log | tr '{' '\n' >$T/summary.txt
[ $rc = 5 ] && [ -n "$closed" ] &&
    grep "$closed" $T/summary.txt | grep -q '"outcome":"not_accessible"' &&
    grep -v "$closed" $T/summary.txt | grep -q '"outcome":"completed"' &&
    cmp -s $T/flash-a.bin /data/demo.flash && ! cmp -s $T/flash-b.bin /data/demo.flash
check fleet_reports_closed_device $? "exit $rc, closed node ${closed:-none}"

# 8. The station: two boards, each flashed, leaving (CMD_RUN) and plugged in again; every
# appearance is one unit, logged once, and a board is never taken twice while it stays,
# not even when two --device specs name it. Slots are named by their USB ports.
boards_gone() { board_gone rx4 && board_gone rx4b; }
# Sets ST_OK (0: all four units passed) and ST_HONEST (yes: some boards were not flashed,
# and the station logged exactly those appearances as failed units, with their causes).
station_check() {
    rm -f $T/units.db $T/units.db-wal $T/units.db-shm $T/sims.log
    timeout 180 $V station /data/demo.hex --device hid --device hid:/dev/hidraw0 \
        --log $T/units.db --units 4 --json >$T/station.log 2>&1 &
    station=$!
    rounds=0
    unflashed=0
    for round in 1 2; do
        rm -f $T/flash-a.bin $T/flash-b.bin
        start_board rx4 dummy_udc.0 000000000001 $T/flash-a.bin &&
            start_board rx4b dummy_udc.1 000000000002 $T/flash-b.bin && wait_for 60 boards_gone
        flashed=0
        for f in a b; do
            if cmp -s $T/flash-$f.bin /data/demo.flash; then
                flashed=$((flashed + 1))
            else
                unflashed=$((unflashed + 1))
            fi
        done
        [ $flashed = 2 ] && rounds=$((rounds + 1))
        for b in rx4 rx4b; do
            kill "$(cat $T/$b.pid)" 2>/dev/null
            RX4_GADGET=$b /bin/rx4-gadget.sh remove >/dev/null 2>&1
        done
        wait_for 2 boards_gone
        sed "s/^/  round $round: /" $T/rx4.log $T/rx4b.log >>$T/sims.log
    done
    wait_for 20 eval '! kill -0 $station 2>/dev/null'
    wait $station
    rc=$?
    sed 's/^/  station: /' $T/station.log | grep -v '"progress"\|"phase"'
    $V station report $T/units.db >$T/report.txt 2>&1
    sed 's/^/  report: /' $T/report.txt
    units=$(grep -c '"event":"unit"' $T/station.log)
    failed_units=$(grep '"event":"unit"' $T/station.log | grep -c '"ok":false')
    [ $rc = 0 ] && [ "$units" = 4 ] &&
        [ "$(grep '"event":"unit"' $T/station.log | grep -c '"slot":"usb:1-1"')" = 2 ] &&
        [ "$(grep '"event":"unit"' $T/station.log | grep -c '"slot":"usb:2-1"')" = 2 ]
    counted=$?
    [ $counted = 0 ] && [ $rounds = 2 ] && grep '"event":"summary"' $T/station.log | grep -q '"passed":4'
    ST_OK=$?
    ST_HONEST=no
    [ $counted = 0 ] && [ $unflashed -gt 0 ] && [ "$failed_units" = $unflashed ] &&
        [ "$(grep '"event":"unit"' $T/station.log | grep '"ok":false' | grep -c '"message":"[^"]')" = $unflashed ] &&
        ST_HONEST=yes
    # The boards' side of a failure: what each received, and replies the bus refused.
    [ $ST_OK = 0 ] || cat $T/sims.log
}
# Now and then, in the second round, one of the two gadgets on dummy_hcd takes none of
# the host's reports after its first queries: the station must then log that appearance
# as a failed unit with its cause. Such a run is repeated on fresh boards, at most twice,
# and the last must pass as a whole.
station_check
for again in 1 2; do
    [ $ST_OK != 0 ] && [ $ST_HONEST = yes ] || break
    echo "  (the bus lost a board's reports; the station logged it as a failed unit: once more)"
    station_check
done
check station_unit_per_appearance $ST_OK "exit $rc, rounds $rounds, $units units, $failed_units failed"
finish
