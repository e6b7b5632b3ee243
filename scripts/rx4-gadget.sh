#!/bin/sh
# Makes (or removes) a USB HID gadget that shows up on the host as the Korvane RX4's
# bootloader (04D8:003C), for `vantrel simulate --hidg /dev/hidgN` on a board with a USB
# device port (or on dummy_hcd). Runs as root; POSIX sh, so busybox will do.
#
#   rx4-gadget.sh create [UDC]   make the gadget, bind it, print its /dev/hidgN
#   rx4-gadget.sh bind [UDC]     put it on the bus
#   rx4-gadget.sh unbind         take it off the bus (an unplug)
#   rx4-gadget.sh remove         unbind and delete it
#
# UDC defaults to the only controller in /sys/class/udc. RX4_GADGET names the gadget's
# configfs folder (rx4); RX4_SERIAL sets its serial number string.
set -eu

name=${RX4_GADGET:-rx4}
serial=${RX4_SERIAL:-000000000001}
config=/sys/kernel/config
gadget=$config/usb_gadget/$name
function_dir=$gadget/functions/hid.usb0

fail() {
    echo "rx4-gadget.sh: $*" >&2
    exit 1
}

setup_configfs() {
    # Modules may be built in, loaded already, or (on a bare system) loaded by the caller.
    if command -v modprobe >/dev/null 2>&1; then
        modprobe libcomposite 2>/dev/null || true
        modprobe usb_f_hid 2>/dev/null || true
    fi
    if [ ! -d "$config/usb_gadget" ]; then
        grep -qs " $config configfs " /proc/mounts || mount -t configfs none "$config" ||
            fail "cannot mount configfs on $config"
    fi
    [ -d "$config/usb_gadget" ] ||
        fail "$config/usb_gadget is missing: load libcomposite (and usb_f_hid)"
}

pick_udc() {
    if [ -n "${1:-}" ]; then
        echo "$1"
        return
    fi
    set -- $(ls /sys/class/udc 2>/dev/null)
    [ $# -eq 1 ] || fail "found $# USB device controllers in /sys/class/udc; name one: $0 bind UDC"
    echo "$1"
}

# Vendor-defined page, one 64-byte input report and one 64-byte output report, no
# report IDs: byte for byte what the bootloader declares.
write_report_descriptor() {
    printf '\006\000\377\011\001\241\001\025\000\046\377\000\165\010\225\100\011\001\201\002\225\100\011\001\221\002\300' \
        >"$function_dir/report_desc"
}

device_node() {
    # The function's char device number is MAJOR:MINOR; the node is /dev/hidgMINOR.
    dev=$(cat "$function_dir/dev")
    echo "/dev/hidg${dev#*:}"
}

bind() {
    udc=$(pick_udc "${1:-}")
    current=$(cat "$gadget/UDC")
    [ -z "$current" ] || [ "$current" = "$udc" ] || fail "the gadget is bound to $current"
    [ -n "$current" ] || echo "$udc" >"$gadget/UDC"
}

unbind() {
    # An empty write is refused ("Bad address"); a newline unbinds.
    if [ -n "$(cat "$gadget/UDC" 2>/dev/null)" ]; then
        echo >"$gadget/UDC"
    fi
}

create() {
    setup_configfs
    [ ! -e "$gadget" ] || fail "$gadget exists already; remove it first ($0 remove)"
    mkdir "$gadget"
    echo 0x04d8 >"$gadget/idVendor"
    echo 0x003c >"$gadget/idProduct"
    echo 0x0100 >"$gadget/bcdDevice"
    echo 0x0200 >"$gadget/bcdUSB"
    mkdir "$gadget/strings/0x409"
    echo "Korvane" >"$gadget/strings/0x409/manufacturer"
    echo "RX4 Bootloader" >"$gadget/strings/0x409/product"
    echo "$serial" >"$gadget/strings/0x409/serialnumber"

    mkdir "$function_dir" || fail "cannot make a HID function: load usb_f_hid"
    echo 0 >"$function_dir/protocol"
    echo 0 >"$function_dir/subclass"
    echo 64 >"$function_dir/report_length"
    write_report_descriptor

    mkdir "$gadget/configs/c.1"
    mkdir "$gadget/configs/c.1/strings/0x409"
    echo "Bootloader" >"$gadget/configs/c.1/strings/0x409/configuration"
    echo 100 >"$gadget/configs/c.1/MaxPower"
    ln -s "$function_dir" "$gadget/configs/c.1/"
    bind "${1:-}"
    device_node
}

remove() {
    [ -d "$gadget" ] || return 0
    unbind
    rm -f "$gadget/configs/c.1/hid.usb0"
    rmdir "$gadget/configs/c.1/strings/0x409" "$gadget/configs/c.1" "$function_dir" \
        "$gadget/strings/0x409" "$gadget"
}

case "${1:-}" in
create) create "${2:-}" ;;
bind)
    bind "${2:-}"
    device_node
    ;;
unbind) unbind ;;
remove) remove ;;
*)
    echo "usage: $0 create [UDC] | bind [UDC] | unbind | remove" >&2
    exit 2
    ;;
esac
