#!/usr/bin/python3
"""The page's figures against their targets, side by side with the native tool:

- an upgrade of a 256 KiB image in headless Chromium against the simulated RX4 (wasm,
  realistic timing) takes at most 1.1 times what `vantrel upgrade --device sim` takes
  on the same image in the same run;
- vantrel-web (wasm and JS) is at most 100 KB gzipped;
- the page is ready within 300 ms of the navigation's start.

    bench/web-upgrade.py BUILD_DIR VANTREL [--bytes N]

BUILD_DIR is the wasm preset's build folder, VANTREL the native tool (a Release build
gives the fairest native figure). Needs what scripts/web-check installs.
"""

import argparse
import gzip
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def browser_test_module():
    spec = importlib.util.spec_from_file_location("browser_test", ROOT / "tests" / "web" / "browser-test.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def plain_hex(size):
    """A plain Intel HEX text of `size` bytes of program flash from 0x9D000000."""
    lines = []

    def record(kind, address, data):
        body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + data
        checksum = -sum(body) & 0xFF
        lines.append(":" + (body + bytes([checksum])).hex().upper() + "\r\n")

    record(0x04, 0, bytes([0x1D, 0x00]))
    for offset in range(0, size, 16):
        if offset and offset % 0x10000 == 0:
            record(0x04, 0, bytes([0x1D, offset >> 16]))
        record(0x00, offset & 0xFFFF, bytes((offset + i) * 7 & 0xFF for i in range(16)))
    record(0x01, 0, b"")
    return "".join(lines).encode()


def verdict(ok):
    return "within target" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("vantrel", type=pathlib.Path)
    parser.add_argument("--bytes", type=int, default=256 * 1024)
    args = parser.parse_args()
    build = args.build.resolve()
    missed = 0

    page_files = [build / "page" / "vantrel-web.wasm", build / "page" / "vantrel-web.js"]
    packed = sum(len(gzip.compress(f.read_bytes(), 9)) for f in page_files)
    ok = packed <= 100 * 1000
    missed += not ok
    print("vantrel-web gzipped: %.1f KB (target 100 KB): %s" % (packed / 1000, verdict(ok)))

    with tempfile.TemporaryDirectory() as folder:
        plain = pathlib.Path(folder) / "plain.hex"
        firmware = pathlib.Path(folder) / ("image-%dk.hex" % (args.bytes // 1024))
        plain.write_bytes(plain_hex(args.bytes))
        subprocess.run([str(args.vantrel), "encrypt", str(plain), "-o", str(firmware)], check=True)

        started = time.monotonic()
        subprocess.run([str(args.vantrel), "upgrade", str(firmware), "--device", "sim", "--quiet"],
                       check=True, stdout=subprocess.DEVNULL)
        native = time.monotonic() - started

        bt = browser_test_module()
        page = bt.Page(build)
        try:
            page.open()
            ready = page.driver.execute_script(
                "return performance.getEntriesByName('vantrel-ready')[0].startTime;")
            page.connect()
            page.choose(firmware)
            page.wait(lambda d: page.element("file-facts").is_displayed(), 10, "the file's facts")
            started = time.monotonic()
            page.click("upgrade")
            result = page.result(600)
            browser = time.monotonic() - started
        finally:
            page.close()
        if result != "Programming completed!":
            print("the browser's upgrade ended %r" % result)
            return 1

    ok = ready < 300
    missed += not ok
    print("page ready: %.0f ms after the navigation began (target 300 ms): %s" % (ready, verdict(ok)))
    ratio = browser / native
    ok = ratio <= 1.1
    missed += not ok
    print("upgrade of %d KiB: native %.2f s (the whole process), browser %.2f s (click to result), "
          "ratio %.2f (target 1.1): %s" % (args.bytes // 1024, native, browser, ratio, verdict(ok)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
