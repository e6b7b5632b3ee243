#!/usr/bin/env bash
# The real USB HID path: boots a Debian kernel under QEMU with the RX4 stand-in on a USB
# gadget (dummy_hcd), and runs vantrel against it through usbhid, hidraw, hidapi and udev.
# Every check is a line of the guest's console (guest-init.sh); this script passes only
# when all of them passed.
#
#   tests/kernel/run.sh [BUILD_DIR]
#
# BUILD_DIR holds a built vantrel (src/cli/vantrel); without it the release preset is
# built. Downloads go to build/kernel (VANTREL_KERNEL_WORK moves it) and are reused.
# VANTREL_KERNEL_SIM_OPTIONS adds simulator options to every device the guest serves,
# e.g. flip_bit or word_us=... to try a device side that is wrong.
#
# A second boot runs the Windows build (vantrel.exe and vantrel-gui.exe, cross-built with
# the windows preset unless VANTREL_KERNEL_WINDOWS_EXE names a vantrel.exe in a Windows
# build tree that also holds the dialog and its driver) under Wine against the same
# gadget, through Wine's own HID stack (guest-windows.sh): enumeration with the device and
# without it, upgrades, an unplug, the dialog and a mute device.
# VANTREL_KERNEL_WINDOWS=0 leaves it out; VANTREL_KERNEL_WINDOWS_ALL=1 adds --all on two
# boards, which Wine's stack fails when the guest is slow.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${VANTREL_KERNEL_WORK:-$root/build/kernel}
sim_options=${VANTREL_KERNEL_SIM_OPTIONS:-}
upgrade_wait=20
qemu_limit_s=600
checks=(list_present list_gone upgrade_demo flash_demo run_leaves_demo upgrade_large
    flash_large run_leaves_large run_returns unplug_with_udevd unplug_without_udevd mute_fails
    user_list_no_permission user_upgrade_exit_5 rule_tags_device user_upgrade_with_rule
    fleet_reports_closed_device station_unit_per_appearance)

windows=${VANTREL_KERNEL_WINDOWS:-1}
windows_checks=(win_list_present win_list_gone win_upgrade_large win_unplug win_upgrade_demo
    win_dialog_upgrade win_mute_fails)
windows_all=${VANTREL_KERNEL_WINDOWS_ALL:-0}
((windows_all == 0)) || windows_checks+=(win_upgrade_all)
say() { printf 'kernel test: %s\n' "$*"; }
die() {
    printf 'kernel test: %s\n' "$*" >&2
    exit 1
}

# The Windows build under Wine, on a boot of its own: vantrel.exe, a Wine prefix made here
# from Debian's packages (its winebus told to use hidraw, which Wine 8 leaves off while
# SDL is missing), and the initramfs with the 9p and overlay modules and guest-windows.sh.
# The guest takes Wine and everything it loads from this machine's root, read-only.
windows_prepare() {
    local need=() p
    for p in g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest xvfb; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
    done
    if ((${#need[@]})); then
        local sudo=()
        [[ $(id -u) == 0 ]] || sudo=(sudo)
        say "installing ${need[*]}"
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${need[@]}" >/dev/null
    fi
    windows_exe=${VANTREL_KERNEL_WINDOWS_EXE:-}
    if [[ -z $windows_exe ]]; then
        say "building vantrel.exe, vantrel-gui.exe and the dialog's driver (windows preset)"
        (cd "$root" && cmake --preset windows >/dev/null &&
            cmake --build --preset windows --target vantrel vantrel-gui vantrel-dialog-driver)
        windows_exe=$root/build/windows/src/cli/vantrel.exe
    fi
    windows_exe=$(realpath "$windows_exe")
    [[ -f $windows_exe ]] || die "no vantrel.exe at $windows_exe"
    # The dialog and its driver come from the same Windows build tree.
    local windows_tree=${windows_exe%/src/cli/vantrel.exe}
    windows_gui=$windows_tree/src/win32/vantrel-gui.exe
    windows_driver=$windows_tree/tests/windows/vantrel-dialog-driver.exe
    [[ -f $windows_gui && -f $windows_driver ]] ||
        die "no vantrel-gui.exe or vantrel-dialog-driver.exe beside $windows_exe in $windows_tree"

    local prefix=$work/wine-prefix wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
    if [[ ! -f $prefix/vantrel-kernel-test ]]; then
        say "making the Wine prefix"
        rm -rf "$prefix"
        mkdir -p "$prefix"
        (
            export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
            timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
            "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
                /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
            "$wineserver" -k
            "$wineserver" -w
        ) || die "cannot make the Wine prefix in $prefix"
        grep -q '"Enable SDL"=dword:00000000' "$prefix/system.reg" ||
            die "the Wine prefix does not keep winebus on hidraw"
        touch "$prefix/vantrel-kernel-test"
    fi

    local windows_initramfs=$work/initramfs-windows m file
    rm -rf "$windows_initramfs"
    cp -a "$initramfs" "$windows_initramfs"
    for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache \
        9pnet 9pnet_virtio 9p overlay; do
        file=$(find "$modules" -name "$m.ko*" | head -n1)
        [[ -n $file ]] || die "no module $m in $kernel_deb"
        case $file in
        *.ko.xz) xz -dc "$file" >"$windows_initramfs/lib/modules/$m.ko" ;;
        *.ko.zst) zstd -qdc "$file" >"$windows_initramfs/lib/modules/$m.ko" ;;
        *) cp "$file" "$windows_initramfs/lib/modules/$m.ko" ;;
        esac
    done
    cp "$here/guest-windows.sh" "$windows_initramfs/bin/"
    printf 'WIN_EXE=%q\nWIN_GUI=%q\nWIN_DRIVER=%q\nWIN_PREFIX=%q\nWIN_ALL=%q\n' "$windows_exe" \
        "$windows_gui" "$windows_driver" "$prefix" "$windows_all" >>"$windows_initramfs/etc/kernel-test.conf"
    (cd "$windows_initramfs" && find . | cpio -o -H newc --quiet) >"$work/initramfs-windows.cpio"
}

windows_boot() {
    say "booting again for the Windows build under Wine"
    log_windows=$work/console-windows.log
    local start
    start=$(date +%s)
    timeout "$qemu_limit_s" qemu-system-x86_64 -m 2048 -smp 1 -display none -monitor none \
        -serial stdio -no-reboot -kernel "$vmlinuz" -initrd "$work/initramfs-windows.cpio" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init no_timer_check kt.windows" </dev/null |
        tr -d '\r' | tee "$log_windows" || true
    say "QEMU ran $(($(date +%s) - start)) s for the Windows build"
}

windows_verdict() {
    local name
    for name in "${windows_checks[@]}"; do
        if grep -q "^KT CHECK $name ok" "$log_windows"; then
            :
        elif grep -q "^KT CHECK $name FAILED" "$log_windows"; then
            say "FAILED: $(grep "^KT CHECK $name FAILED" "$log_windows" | head -n1)"
            failed=$((failed + 1))
        else
            say "FAILED: $name did not report"
            failed=$((failed + 1))
        fi
    done
    grep -q '^KT DONE' "$log_windows" || {
        say "the guest for the Windows build did not finish"
        failed=$((failed + 1))
    }
    grep '^KT FIGURE' "$log_windows" | sed 's/^KT FIGURE /kernel test: figure (windows boot) /' || true
}

# 1. Packages.
need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
[[ -x /bin/busybox ]] && ! ldd /bin/busybox >/dev/null 2>&1 || need+=(busybox-static)
command -v cpio >/dev/null || need+=(cpio)
command -v python3 >/dev/null || need+=(python3)
if ((${#need[@]})); then
    sudo=()
    [[ $(id -u) == 0 ]] || sudo=(sudo)
    say "installing ${need[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${need[@]}" >/dev/null
fi

# 2. The current Debian kernel and udev, unpacked, not installed.
mkdir -p "$work/debs"
download() {
    kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
    [[ -n $kernel_package ]] || return 1
    say "downloading $kernel_package and udev"
    (cd "$work/debs" && rm -f ./*.deb && apt-get download -q "$kernel_package" udev 2>&1 |
        grep -v '^W: Download is performed unsandboxed') || true
    compgen -G "$work/debs/linux-image-*.deb" >/dev/null && compgen -G "$work/debs/udev_*.deb" >/dev/null
}
if ! compgen -G "$work/debs/linux-image-*.deb" >/dev/null || ! compgen -G "$work/debs/udev_*.deb" >/dev/null; then
    # Stale package lists name versions the archive no longer has: refresh them once.
    if ! download; then
        [[ $(id -u) == 0 ]] && apt-get update -qq || sudo apt-get update -qq
        download || die "cannot download the Debian kernel and udev packages"
    fi
fi
kernel_deb=$(ls "$work/debs"/linux-image-*.deb | head -n1)
udev_deb=$(ls "$work/debs"/udev_*.deb | head -n1)
if [[ ! -f $work/unpacked.stamp || $(cat "$work/unpacked.stamp") != "$kernel_deb $udev_deb" ]]; then
    rm -rf "$work/kernel" "$work/udev"
    dpkg-deb -x "$kernel_deb" "$work/kernel"
    dpkg-deb -x "$udev_deb" "$work/udev"
    echo "$kernel_deb $udev_deb" >"$work/unpacked.stamp"
fi
vmlinuz=$(ls "$work/kernel/boot"/vmlinuz-* | head -n1)
modules=$(ls -d "$work/kernel/lib/modules"/* | head -n1)

# 3. Our binary, and the firmware files with the flash images they must leave.
build=${1:-}
if [[ -z $build ]]; then
    say "building vantrel (release preset)"
    (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target vantrel)
    build=$root/build/release
fi
vantrel=$build/src/cli/vantrel
[[ -x $vantrel ]] || die "no vantrel at $vantrel"

data=$work/data
rm -rf "$data"
mkdir -p "$data"
cp "$root/examples/rx4-demo.hex" "$data/demo.hex"
python3 "$here/firmware.py" make-large "$data/large-plain.hex"
"$vantrel" encrypt "$data/large-plain.hex" -o "$data/large.hex"
python3 "$here/firmware.py" image "$root/examples/rx4-demo-plain.hex" "$data/demo.flash"
python3 "$here/firmware.py" image "$data/large-plain.hex" "$data/large.flash"
rm "$data/large-plain.hex"
cp "$root/packaging/70-korvane-rx4.rules" "$data/"
say "large firmware: $(stat -c %s "$data/large.hex") bytes of text"

# 4. The initramfs: busybox, modules, our binaries and every shared library they load.
initramfs=$work/initramfs
rm -rf "$initramfs"
mkdir -p "$initramfs"/{bin,sbin,etc,lib/modules,lib/systemd,proc,sys,dev,tmp,run,root,data,usr}
ln -s ../bin "$initramfs/usr/bin"
ln -s ../sbin "$initramfs/usr/sbin"
cp /bin/busybox "$initramfs/bin/busybox"
copy_binary() { # source, destination in the initramfs
    cp "$1" "$initramfs$2"
    ldd "$1" | grep -o '/[^ ]*' | while read -r lib; do
        mkdir -p "$initramfs$(dirname "$lib")"
        cp -L "$lib" "$initramfs$lib"
    done
}
copy_binary "$vantrel" /bin/vantrel
copy_binary "$(command -v setpriv)" /sbin/util-setpriv # busybox's cannot change user
copy_binary "$work/udev/bin/udevadm" /bin/udevadm
ln -s /bin/udevadm "$initramfs/lib/systemd/systemd-udevd"
for applet in $(/bin/busybox --list); do
    [[ -e $initramfs/bin/$applet ]] || ln -s busybox "$initramfs/bin/$applet"
done
for m in usb-common usbcore udc-core configfs libcomposite usb_f_hid dummy_hcd hid usbhid hid-generic; do
    file=$(find "$modules" -name "$m.ko*" | head -n1)
    [[ -n $file ]] || die "no module $m in $kernel_deb"
    case $file in
    *.ko.xz) xz -dc "$file" >"$initramfs/lib/modules/$m.ko" ;;
    *.ko.zst) zstd -qdc "$file" >"$initramfs/lib/modules/$m.ko" ;;
    *) cp "$file" "$initramfs/lib/modules/$m.ko" ;;
    esac
done
cp "$root/scripts/rx4-gadget.sh" "$initramfs/bin/"
cp "$here/guest-init.sh" "$initramfs/init"
cp "$data"/* "$initramfs/data/"
printf 'root:x:0:0::/root:/bin/sh\ntester:x:1000:1000::/tmp:/bin/sh\n' >"$initramfs/etc/passwd"
printf 'root:x:0:\ntester:x:1000:\nrx4:x:1001:tester\n' >"$initramfs/etc/group"
printf 'SIM_OPTIONS=%q\nUPGRADE_WAIT=%q\n' "$sim_options" "$upgrade_wait" >"$initramfs/etc/kernel-test.conf"
(cd "$initramfs" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"
((windows == 0)) || windows_prepare

# 5. Boot on one CPU (more make software emulation's timing erratic) with a serial console.
say "booting $(basename "$vmlinuz") under QEMU${sim_options:+ (device options: $sim_options)}"
log=$work/console.log
start=$(date +%s)
timeout "$qemu_limit_s" qemu-system-x86_64 -m 768 -smp 1 -display none -monitor none \
    -serial stdio -no-reboot -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null |
    tr -d '\r' | tee "$log" || true
say "QEMU ran $(($(date +%s) - start)) s"

((windows == 0)) || windows_boot

# 6. Every check must have reported ok.
failed=0
for name in "${checks[@]}"; do
    if grep -q "^KT CHECK $name ok" "$log"; then
        :
    elif grep -q "^KT CHECK $name FAILED" "$log"; then
        say "FAILED: $(grep "^KT CHECK $name FAILED" "$log" | head -n1)"
        failed=$((failed + 1))
    else
        say "FAILED: $name did not report"
        failed=$((failed + 1))
    fi
done
grep -q '^KT DONE' "$log" || {
    say "the guest did not finish"
    failed=$((failed + 1))
}
((windows == 0)) || windows_verdict
grep '^KT FIGURE' "$log" | sed 's/^KT FIGURE /kernel test: figure /' || true
passed=0
for name in "${checks[@]}"; do
    grep -q "^KT CHECK $name ok" "$log" && passed=$((passed + 1))
done
((windows == 0)) || for name in "${windows_checks[@]}"; do
    grep -q "^KT CHECK $name ok" "$log_windows" && passed=$((passed + 1))
done
echo "kernel: $passed passed, $failed failed"
((failed == 0))
