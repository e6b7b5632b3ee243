#!/usr/bin/env python3
"""Firmware for the kernel test, made independently of vantrel's own code.

  firmware.py make-large OUT.hex   a plain Intel HEX text of 100 KiB of program at
                                   0x1D000000, laid out as the example firmware is
  firmware.py image IN.hex OUT     the 1 MiB program flash (from physical 0x1D000000,
                                   erased bytes 0xFF) that programming IN.hex leaves
"""
import random
import sys

FLASH_BASE = 0x1D000000
FLASH_SIZE = 0x00100000
LARGE_BYTES = 100 * 1024


def record(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def make_large(path):
    generator = random.Random(20261216)
    lines = []
    for offset in range(0, LARGE_BYTES, 16):
        address = FLASH_BASE + offset
        if offset % 0x10000 == 0:
            lines.append(record(4, 0, (address >> 16).to_bytes(2, "big")))
        data = bytes(generator.getrandbits(8) for _ in range(16))
        lines.append(record(0, address & 0xFFFF, data))
    lines.append(record(1, 0, b""))
    with open(path, "w", newline="") as out:
        out.write("".join(lines))


def image(source, path):
    flash = bytearray(b"\xff" * FLASH_SIZE)
    base = 0
    with open(source, newline="") as text:
        for line in text:
            raw = bytes.fromhex(line.strip()[1:])
            count, kind = raw[0], raw[3]
            offset = raw[1] << 8 | raw[2]
            data = raw[4:4 + count]
            if kind == 0:
                for i, byte in enumerate(data):
                    physical = (base + offset + i) & 0x1FFFFFFF
                    if FLASH_BASE <= physical < FLASH_BASE + FLASH_SIZE:
                        flash[physical - FLASH_BASE] &= byte
            elif kind == 1:
                break
            elif kind == 2:
                base = int.from_bytes(data, "big") << 4
            elif kind == 4:
                base = int.from_bytes(data, "big") << 16
    with open(path, "wb") as out:
        out.write(flash)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make-large":
        make_large(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "image":
        image(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
