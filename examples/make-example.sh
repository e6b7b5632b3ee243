#!/bin/sh
# Makes the example firmware for the Korvane RX4:
#   rx4-demo-plain.hex  a plain Intel HEX text laid out as a PIC32 build leaves it:
#                       CR LF line ends, 16-byte data records, extended linear address
#                       records, 6 KiB of pseudo-program at 0x1D000000, a boot-flash
#                       reset stub at 0x1FC00000 and the configuration words at
#                       0x1FC02FF0, then the end-of-file record;
#   rx4-demo.hex        the same enciphered by `vantrel encrypt` with the default settings.
# The output is deterministic, so running it again must leave both files unchanged.
#
# Usage: examples/make-example.sh [PATH-TO-VANTREL]
#   without an argument the vantrel of build/dev is used.
# Needs srec_cat (srecord) and python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
vantrel=${1:-$root/build/dev/src/cli/vantrel}
if [ ! -x "$vantrel" ]; then
    echo "make-example.sh: no vantrel binary at $vantrel; build it or pass its path" >&2
    exit 2
fi
command -v srec_cat >/dev/null || { echo "make-example.sh: srec_cat (srecord) is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 6 KiB of little-endian MIPS32-looking code: functions with a stack frame, a body of
# ordinary instructions and a return, drawn from a fixed pseudo-random sequence.
python3 - "$work/program.bin" <<'PY'
import struct, sys

state = 0x1D000000
def draw(n):
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return (state >> 8) % n

words = []
while len(words) < 1536 - 6:
    frame = 8 * (2 + draw(6))
    words += [0x27BD0000 | (-frame & 0xFFFF),           # addiu sp, sp, -frame
              0xAFBF0000 | (frame - 4)]                 # sw    ra, frame-4(sp)
    for _ in range(4 + draw(24)):
        rs, rt, rd, imm = draw(32), draw(32), 2 + draw(24), draw(0x10000)
        words.append([
            0x24000000 | rs << 21 | rt << 16 | imm,      # addiu
            0x8C000000 | 29 << 21 | rt << 16 | (imm & 0xFC),  # lw rt, off(sp)
            0xAC000000 | 29 << 21 | rt << 16 | (imm & 0xFC),  # sw rt, off(sp)
            0x00000021 | rs << 21 | rt << 16 | rd << 11, # addu
            0x00000025 | rs << 21 | rt << 16 | rd << 11, # or
            0x3C000000 | rt << 16 | imm,                 # lui
            0x0C000000 | (0x0740000 + draw(0x600)),      # jal into this code
            0x00000000,                                  # nop
        ][draw(8)])
    words += [0x8FBF0000 | (frame - 4),                 # lw    ra, frame-4(sp)
              0x03E00008,                               # jr    ra
              0x27BD0000 | frame]                       # addiu sp, sp, frame (delay slot)
words = words[:1536 - 6]
words += [0x1000FFFF, 0x00000000] * 3                   # b . ; nop: the idle loop
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(struct.pack("<I", w) for w in words))
PY

# Boot flash: lui k0, 0x9D00; ori k0, k0, 0; jr k0; nop: jump to the program.
python3 - "$work/boot.bin" "$work/config.bin" <<'PY'
import struct, sys
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<4I", 0x3C1A9D00, 0x375A0000, 0x03400008, 0x00000000))
# DEVCFG3, DEVCFG2, DEVCFG1, DEVCFG0.
with open(sys.argv[2], "wb") as out:
    out.write(struct.pack("<4I", 0xFFFF0000, 0xFFF979D9, 0xFF74CDDB, 0x7FFFFFFB))
PY

srec_cat \
    "$work/program.bin" -binary -offset 0x1D000000 \
    "$work/boot.bin" -binary -offset 0x1FC00000 \
    "$work/config.bin" -binary -offset 0x1FC02FF0 \
    -output "$work/plain.hex" -intel -output_block_size=16 -crlf -disable=exec_start_address

# Every line must end in CR LF; srec_cat's option is checked rather than trusted.
if [ "$(tr -cd '\n' <"$work/plain.hex" | wc -c)" -ne "$(tr -cd '\r' <"$work/plain.hex" | wc -c)" ] ||
    grep -q "$(printf '[^\r]$')" "$work/plain.hex"; then
    echo "make-example.sh: srec_cat did not write CR LF line ends" >&2
    exit 1
fi

# The default settings, whatever the caller's environment or config file says.
unset VANTREL_SEED VANTREL_START_WORD
mkdir "$work/config-home"
XDG_CONFIG_HOME="$work/config-home" "$vantrel" encrypt "$work/plain.hex" -o "$work/demo.hex"
XDG_CONFIG_HOME="$work/config-home" "$vantrel" decrypt "$work/demo.hex" -o "$work/check.hex"
cmp "$work/plain.hex" "$work/check.hex"

cp "$work/plain.hex" "$here/rx4-demo-plain.hex"
cp "$work/demo.hex" "$here/rx4-demo.hex"
echo "wrote $here/rx4-demo-plain.hex and $here/rx4-demo.hex"
