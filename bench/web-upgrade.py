#!/usr/bin/python3
"""The page's figures against their targets, side by side with the native tool:

- an upgrade of a 256 KiB image in headless Chromium against the simulated RX4 (wasm,
  realistic timing) takes at most 1.1 times what `vantrel upgrade --device sim` takes
  on the same image in the same run (the median of a few rounds, taken in turn);
- vantrel-web (wasm and JS) is at most 100 KB gzipped;
- the page is ready within 300 ms of the navigation's start: the median of a few loads
  in a browser already running, with its cache off so that every file is fetched anew
  (the browser's own first start is printed apart, not judged);
- the signature check adds at most 10 ms to loading a 1 MiB firmware file signed with
  Debian's minisign (prehashed, BLAKE2b in the module and Ed25519 in WebCrypto): the
  median of loads with a trusted key and the file's .minisig, less the median without.

    bench/web-upgrade.py BUILD_DIR VANTREL [--bytes N] [--loads N] [--rounds N] [--checks N]

BUILD_DIR is the wasm preset's build folder, VANTREL the native tool (a Release build
gives the fairest native figure). Needs what scripts/web-check installs.
"""

import argparse
import base64
import gzip
import importlib.util
import os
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


# In the page: a module of its own, a file loaded `rounds` times with the page's own check
# (web/signatures.js) and its signature, and as many times without a trusted key.
SIGNATURE_CHECK = """
const [fileBase64, signatureText, publicKey, rounds, done] = arguments;
(async () => {
  const bytes = Uint8Array.from(atob(fileBase64), (c) => c.charCodeAt(0));
  const signature = new TextEncoder().encode(signatureText);
  const web = await VantrelWeb({});
  const text = (value, call) => {
    const size = web.lengthBytesUTF8(value) + 1;
    const pointer = web._malloc(size);
    web.stringToUTF8(value, pointer, size);
    try { return call(pointer); } finally { web._free(pointer); }
  };
  const loaded = () => JSON.parse(web.UTF8ToString(web._vantrel_info()));
  async function load(signed) {
    const started = performance.now();
    const pointer = web._malloc(bytes.length);
    const sigPointer = web._malloc(signature.length);
    web.HEAPU8.set(bytes, pointer);
    web.HEAPU8.set(signature, sigPointer);
    let handIn = () => {};
    if (signed) {
      handIn = await VantrelSignatures.verifySignature(web, crypto.subtle, pointer, bytes.length, sigPointer,
        signature.length);
    }
    handIn();
    text('firmware.hex', (name) => web._vantrel_load(name, pointer, bytes.length, signed ? sigPointer : 0,
      signed ? signature.length : -1));
    web._free(pointer);
    web._free(sigPointer);
    return performance.now() - started;
  }
  const times = {signed: [], unsigned: []};
  for (const signed of [false, true]) {
    text(signed ? publicKey : '', (keys) => web._vantrel_set_trusted(keys));
    web._vantrel_start_defaults();
    for (let i = 0; i < rounds + 1; i++) {
      const ms = await load(signed);
      const info = loaded();
      if (!info.window || Boolean(info.signer) !== signed) throw new Error('not loaded: ' + JSON.stringify(info));
      if (i > 0) times[signed ? 'signed' : 'unsigned'].push(ms); // the first warms up
    }
  }
  done(times);
})().catch((error) => done({error: String(error)}));
"""


def median(values):
    return sorted(values)[len(values) // 2]


def seconds(values):
    return " ".join("%.2f" % v for v in values)


def verdict(ok):
    return "within target" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("vantrel", type=pathlib.Path)
    parser.add_argument("--bytes", type=int, default=256 * 1024)
    parser.add_argument("--loads", type=int, default=5, help="page loads timed")
    parser.add_argument("--rounds", type=int, default=3, help="upgrades timed on each side")
    parser.add_argument("--checks", type=int, default=15, help="1 MiB loads timed with and without the check")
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

        # A file of 1 MiB as the user gets it: enciphered, and signed with minisign.
        signed_plain = pathlib.Path(folder) / "signed-plain.hex"
        signed_plain.write_bytes(plain_hex(368 * 1024))
        signed_file = pathlib.Path(folder) / "signed.hex"
        subprocess.run([str(args.vantrel), "encrypt", str(signed_plain), "-o", str(signed_file)], check=True)
        subprocess.run(["minisign", "-G", "-W", "-p", folder + "/bench.pub", "-s", folder + "/bench.key"],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", folder + "/bench.key", "-m", str(signed_file), "-t", "bench"],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        signed_bytes = signed_file.read_bytes()

        bt = browser_test_module()
        page = bt.Page(build, watch_dialogs=False)
        natives, browsers = [], []
        try:
            page.open()
            page.driver.set_script_timeout(120)
            checks = page.driver.execute_async_script(
                SIGNATURE_CHECK, base64.b64encode(signed_bytes).decode(),
                pathlib.Path(str(signed_file) + ".minisig").read_text(),
                pathlib.Path(folder + "/bench.pub").read_text(), args.checks)
            if "error" in checks:
                print("the signature check failed: %s" % checks["error"])
                return 1
            readies = []
            for _ in range(1 + args.loads):
                page.open()
                readies.append(page.driver.execute_script(
                    "return performance.getEntriesByName('vantrel-ready')[0].startTime;"))
                if len(readies) == 1:
                    page.driver.execute_cdp_cmd("Network.enable", {})
                    page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
            first, readies = readies[0], sorted(readies[1:])
            ready = readies[len(readies) // 2]

            # Turn about, so that a change in the machine's load falls on both sides.
            for _ in range(args.rounds):
                started = time.monotonic()
                subprocess.run([str(args.vantrel), "upgrade", str(firmware), "--device", "sim", "--quiet"],
                               check=True, stdout=subprocess.DEVNULL)
                natives.append(time.monotonic() - started)

                page.open()
                page.connect()
                page.choose(firmware)
                page.wait(lambda d: page.element("file-facts").is_displayed(), 10, "the file's facts")
                started = time.monotonic()
                page.click("upgrade")
                result = page.result(600)
                browsers.append(time.monotonic() - started)
                if result != "Programming completed!":
                    print("the browser's upgrade ended %r" % result)
                    return 1
        finally:
            page.close()

    signed, unsigned = median(checks["signed"]), median(checks["unsigned"])
    ok = signed - unsigned <= 10
    missed += not ok
    print("signature check of a %d-byte file: %.1f ms more (a load %.1f ms with it, %.1f ms without; the "
          "median of %d each) (target 10 ms): %s" % (
              len(signed_bytes), signed - unsigned, signed, unsigned, args.checks, verdict(ok)))

    ok = ready < 300
    missed += not ok
    print("page ready: %.0f ms after the navigation began, the median of %d loads (%s; the "
          "browser's first: %.0f ms) (target 300 ms): %s" % (
              ready, len(readies), ", ".join("%.0f" % r for r in readies), first, verdict(ok)))
    native, browser = median(natives), median(browsers)
    ratio = browser / native
    ok = ratio <= 1.1
    missed += not ok
    print("upgrade of %d KiB, the median of %d rounds: native %.2f s (the whole process; %s), "
          "browser %.2f s (click to result; %s), ratio %.2f (target 1.1): %s" % (
              args.bytes // 1024, len(natives), native, seconds(natives), browser, seconds(browsers),
              ratio, verdict(ok)))
    print("load average at the end: %.1f on %d cores (figures stretch on a busy machine)" % (
        os.getloadavg()[0], os.cpu_count()))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
