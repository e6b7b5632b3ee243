#!/usr/bin/python3
"""The page in a real headless Chromium, driven by clicks, against the simulated RX4.

A fake navigator.hid goes into every page before its own scripts run (the DevTools
protocol's Page.addScriptToEvaluateOnNewDocument); behind it the device model runs as
vantrel-sim.wasm in the same page.

    tests/web/browser-test.py BUILD_DIR VANTREL [--screenshot FILE]

BUILD_DIR is the wasm preset's build folder (page/ and test/ in it), VANTREL the native
tool (it enciphers a file with other settings).
"""

import argparse
import functools
import http.server
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = pathlib.Path(__file__).resolve().parent

# Loads the simulator only when the page first asks for a device, once the document
# has a head to hang its script on. The page's Content-Security-Policy lets it in: it
# comes from the page's own origin.
BOOTSTRAP = """
(() => {
  const config = %s;
  const hid = new EventTarget();
  let fake = null;
  function load() {
    if (!fake) fake = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = '/test/vantrel-sim.js';
      script.onload = () => VantrelSim({}).then((sim) => {
        const made = createFakeHid(sim, config);
        made.hid.addEventListener('disconnect', (e) => {
          const event = new Event('disconnect');
          event.device = e.device;
          hid.dispatchEvent(event);
        });
        window.__fakeHid = made;
        resolve(made);
      }, reject);
      script.onerror = reject;
      document.head.appendChild(script);
    });
    return fake;
  }
  hid.requestDevice = async (options) => (await load()).hid.requestDevice(options);
  hid.getDevices = async () => (fake ? (await fake).hid.getDevices() : []);
  Object.defineProperty(Navigator.prototype, 'hid', {get: () => hid, configurable: true});
})();
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """The page's folder at /, the simulator and the fake at /test/."""

    def __init__(self, *args, build=None, **kwargs):
        self.build = build
        super().__init__(*args, directory=str(build / "page"), **kwargs)

    def translate_path(self, path):
        if path.startswith("/test/"):
            name = path[len("/test/"):].split("?")[0]
            return str(self.build / "test" / name)
        return super().translate_path(path)

    def log_message(self, *args):
        pass


class Page:
    def __init__(self, build, watch_dialogs=True):
        handler = functools.partial(QuietHandler, build=build)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.profile = tempfile.mkdtemp(prefix="vantrel-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--user-data-dir=" + self.profile, "--window-size=1280,900"):
            options.add_argument(flag)
        # The DevTools events tell whether the browser asked before leaving the page: the
        # driver answers such a question itself, in headless mode always with "leave".
        # Logging every event slows the page down, so a benchmark goes without it.
        if watch_dialogs:
            options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.script_id = None
        self.fake_source = (HERE / "fake-hid.js").read_text()

    def open(self, sim_options="", deny_open=False):
        """Loads the page afresh with a new simulated device behind navigator.hid."""
        if self.script_id:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": self.script_id})
        config = json.dumps({"options": sim_options, "denyOpen": deny_open})
        source = self.fake_source + BOOTSTRAP % config
        self.script_id = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                     {"source": source})["identifier"]
        self.driver.get(self.url)
        self.driver.execute_cdp_cmd("Page.enable", {})
        self.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"), 10)

    def leave_questions(self):
        """The leave-page questions the browser asked since the last call."""
        asked = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Page.javascriptDialogOpening":
                asked.append(message["params"]["type"])
        return [kind for kind in asked if kind == "beforeunload"]

    def wait(self, condition, seconds, what=""):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(condition)
        except TimeoutException:
            raise AssertionError("timed out waiting for %s; status %r, result %r" % (
                what or "the page", self.text("status"), self.text("result-text"))) from None

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.driver.execute_script(
            "const e = document.getElementById(arguments[0]); return e ? e.textContent : null;", element_id)

    def click(self, element_id):
        self.wait(lambda d: self.element(element_id).is_enabled(), 10, element_id + " enabled")
        self.element(element_id).click()

    def connect(self):
        self.click("connect")
        self.wait(lambda d: self.text("status") == "Connected", 10, "Connected")

    def choose(self, path):
        self.click("loader")  # opens no chooser in headless mode; the file goes in directly
        self.element("file").send_keys(str(path))

    def result(self, seconds):
        self.wait(lambda d: self.element("result").is_displayed(), seconds, "a result")
        return self.text("result-text")

    def close(self):
        self.driver.quit()
        self.server.shutdown()
        shutil.rmtree(self.profile, ignore_errors=True)


def other_firmware(folder, vantrel):
    """A small firmware of its own, enciphered: 64 bytes at the demo's start address, so
    that its window and CRC differ from the demo's. Returns its path and CRC."""
    lines = [":020000041D00DD"]
    for offset in range(0, 64, 16):
        record = bytes([16, offset >> 8, offset & 0xFF, 0]) + bytes((offset + i) * 7 & 0xFF for i in range(16))
        lines.append(":" + (record + bytes([-sum(record) & 0xFF])).hex().upper())
    lines.append(":00000001FF")
    plain = folder / "other-plain.hex"
    plain.write_bytes(("\r\n".join(lines) + "\r\n").encode())
    enciphered = folder / "other.hex"
    subprocess.run([str(vantrel), "encrypt", str(plain), "-o", str(enciphered)], check=True)
    info = json.loads(subprocess.run([str(vantrel), "info", "--json", str(enciphered)], check=True,
                                     capture_output=True, text=True).stdout)
    assert info["window"]["length"] == 64, info
    return enciphered, info["window"]["crc"]


def cancel_chooser(page):
    page.driver.execute_script("document.getElementById('file').dispatchEvent(new Event('cancel'));")
    return page.text("note")


def chosen_last(page, vantrel):
    """The page shows and flashes the file chosen last, whatever its name: folders of the
    module's file system (tmp, dev) included. A file it cannot read leaves none loaded,
    and a cancelled chooser keeps the one loaded, and says so."""
    demo = ROOT / "examples" / "rx4-demo.hex"
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        other, other_crc = other_firmware(folder, vantrel)
        for name in ("tmp", "dev"):
            page.open("fast")
            page.connect()
            if name == "tmp":
                assert cancel_chooser(page) == "No file chosen; no firmware file is loaded.", page.text("note")
            page.choose(demo)
            page.wait(lambda d: page.text("file-crc") == "0x66EA", 5, "the demo's facts")
            if name == "tmp":
                assert cancel_chooser(page) == "No file chosen; rx4-demo.hex stays loaded.", page.text("note")
                assert page.element("file-facts").is_displayed() and page.element("upgrade").is_enabled()
            (folder / name).mkdir()
            renamed = folder / name / name
            shutil.copyfile(other, renamed)
            page.choose(renamed)
            page.wait(lambda d: page.text("file-name") == name, 5, "the facts of " + name)
            assert page.text("note") == "", page.text("note")
            assert page.text("file-window") == "0x9D000000, 64 bytes", page.text("file-window")
            assert page.text("file-crc") == "0x%04X" % other_crc, page.text("file-crc")
            page.click("upgrade")
            assert page.result(30) == "Programming completed!", page.text("result-detail")
            assert "0x%04X" % other_crc in page.text("result-figures"), page.text("result-figures")
            flashed = page.driver.execute_script("return window.__fakeHid.flashCrc(0x9D000000, 64);")
            assert flashed == other_crc, "%s: the device holds 0x%04X, not 0x%04X" % (name, flashed, other_crc)

        # A file the browser cannot read unloads the one before it, with the reason.
        page.open("fast")
        page.connect()
        page.choose(demo)
        page.wait(lambda d: page.element("upgrade").is_enabled(), 5, "Upgrade")
        page.driver.execute_script("""
            const read = File.prototype.arrayBuffer;
            File.prototype.arrayBuffer = function () {
              File.prototype.arrayBuffer = read;
              return Promise.reject(new DOMException('The file is gone.', 'NotReadableError'));
            };""")
        page.choose(demo)
        assert page.result(5) == "Hex file loading failed!"
        detail = page.text("result-detail")
        assert detail.startswith("rx4-demo.hex: the browser could not read the file"), detail
        assert not page.element("upgrade").is_enabled()
        assert not page.element("file-facts").is_displayed()
        assert cancel_chooser(page) == "No file chosen; no firmware file is loaded.", page.text("note")


def failure_then_retry(page):
    """After a failure that leaves the RX4 in its bootloader the page is ready at once
    for another go with the same file, and Connect is off while an upgrade runs."""
    page.open("fast,erase=300,flip_bit")
    page.connect()
    page.choose(ROOT / "examples" / "rx4-demo.hex")
    page.click("upgrade")
    page.wait(lambda d: page.text("phase") == "Erasing", 5, "Erasing")
    assert not page.element("connect").is_enabled()
    assert not page.element("loader").is_enabled()
    assert page.result(10) == "Verification failed!"
    assert "press Upgrade to start again" in page.text("result-detail"), page.text("result-detail")
    # Within the same turn as the result: no moment of "Disconnected" with the buttons off.
    state = [page.text("status")] + [page.element(b).is_enabled() for b in ("connect", "loader", "upgrade")]
    assert state == ["Connected", True, True, True], state
    assert page.text("file-name") == "rx4-demo.hex"
    page.click("upgrade")
    assert not page.element("connect").is_enabled()
    assert page.result(10) == "Programming completed!"
    assert page.element("connect").is_enabled()
    flashed = page.driver.execute_script("return window.__fakeHid.flashCrc(0x9D000000, 6144);")
    assert flashed == 0x66EA, hex(flashed)


def whole_upgrade(page, screenshot):
    page.open()
    ready = page.driver.execute_script(
        "return performance.getEntriesByName('vantrel-ready')[0].startTime;")
    print("     page ready %.0f ms after the navigation began" % ready)
    page.connect()
    page.choose(ROOT / "examples" / "rx4-demo.hex")
    page.wait(lambda d: page.element("file-facts").is_displayed(), 5, "the file's facts")
    assert page.text("file-name") == "rx4-demo.hex"
    assert page.text("file-size") == "17,417 bytes", page.text("file-size")
    assert page.text("file-window") == "0x9D000000, 6,144 bytes", page.text("file-window")
    assert page.text("file-crc") == "0x66EA", page.text("file-crc")
    clicked = time.monotonic()
    page.click("upgrade")
    assert page.result(30) == "Programming completed!"
    print("     upgrade %.2f s from the click to the result" % (time.monotonic() - clicked))
    assert page.text("result-caption") == "Upgrade finished"
    assert page.text("percent") == "100 %", page.text("percent")
    figures = page.text("result-figures")
    assert "CRC-16" in figures and "0x66EA" in figures, figures
    fake = page.driver.execute_script(
        "return window.__fakeHid.flashCrc(0x9D000000, 6144);")
    assert fake == 0x66EA, hex(fake)
    if screenshot:
        page.driver.save_screenshot(str(screenshot))


def refused_files(page):
    page.open("fast")
    page.connect()
    with tempfile.TemporaryDirectory() as folder:
        truncated = pathlib.Path(folder) / "truncated.hex"
        truncated.write_bytes((ROOT / "examples" / "rx4-demo.hex").read_bytes()[:5000])
        cases = [
            (ROOT / "examples" / "rx4-demo-plain.hex", "plain Intel HEX text, not an enciphered"),
            (truncated, "truncated.hex: line 112: unexpected byte 0x0B in the record"),
        ]
        for path, reason in cases:
            page.choose(path)
            assert page.result(5) == "Hex file loading failed!"
            assert page.text("result-caption") == "Load hex error"
            detail = page.text("result-detail")
            assert reason in detail, detail
            # What to do in the page, not at a desktop.
            assert "Loader and choose" in detail and "vantrel encrypt" not in detail, detail
            assert not page.element("upgrade").is_enabled()
            assert not page.element("file-facts").is_displayed()


def unplug_mid_upgrade(page):
    page.open("fast,unplug_in=program")
    page.connect()
    page.choose(ROOT / "examples" / "rx4-demo.hex")
    page.click("upgrade")
    # At once, with the cause and the phase; never a success.
    assert page.result(10) == "Programming failed!"
    assert page.text("result-caption") == "Upgrade error"
    detail = page.text("result-detail")
    assert "disconnected while programming" in detail, detail
    page.wait(lambda d: page.text("status") == "Disconnected", 10, "Disconnected")
    assert not page.element("upgrade").is_enabled()


def close_warning(page):
    page.open("erase=3000")
    page.connect()
    page.choose(ROOT / "examples" / "rx4-demo.hex")
    page.click("upgrade")
    page.wait(lambda d: page.text("phase") == "Erasing", 5, "Erasing")
    page.leave_questions()
    page.driver.execute_script("setTimeout(() => location.reload(), 0);")
    page.wait(lambda d: page.leave_questions(), 5, "the leave-page question")
    # After a finished upgrade the page closes without a question.
    page.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"), 10, "reload")
    page.connect()
    page.choose(ROOT / "examples" / "rx4-demo.hex")
    page.click("upgrade")
    assert page.result(30) == "Programming completed!"
    page.leave_questions()
    page.driver.execute_script("window.__before = 1; setTimeout(() => location.reload(), 0);")
    page.wait(lambda d: d.execute_script("return window.__before === undefined"), 10, "reload")
    assert not page.leave_questions()


def other_settings(page, vantrel):
    """A file enciphered with another seed loads once "Advanced" has it, and the seed is
    neither shown again nor kept unless asked."""
    with tempfile.TemporaryDirectory() as folder:
        other = pathlib.Path(folder) / "seed7.hex"
        subprocess.run([str(vantrel), "encrypt", str(ROOT / "examples" / "rx4-demo-plain.hex"),
                        "-o", str(other), "--seed", "7"], check=True)
        page.open("fast")
        page.connect()
        page.choose(other)
        assert page.result(5) == "Hex file loading failed!"
        detail = page.text("result-detail")
        assert "line 1:" in detail and "under Advanced" in detail and "--seed" not in detail, detail

        page.element("advanced").click()
        page.element("seed").send_keys("7")
        page.click("apply")
        assert page.element("seed").get_attribute("value") == ""
        assert "7" not in page.text("settings-note"), page.text("settings-note")
        stored = page.driver.execute_script("return JSON.stringify(localStorage)")
        assert stored == "{}", stored
        page.wait(lambda d: page.text("status") == "Connected", 10, "Connected again")
        page.choose(other)
        page.wait(lambda d: page.element("file-facts").is_displayed(), 5, "the file's facts")
        page.click("upgrade")
        assert page.result(30) == "Programming completed!"

        # Kept only when asked, and then in use after a reload without being shown.
        page.element("seed").send_keys("7")
        page.element("remember").click()
        page.click("apply")
        assert page.driver.execute_script("return localStorage.getItem('vantrel.cipher') !== null")
        page.driver.refresh()
        page.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"), 10, "reload")
        assert page.element("seed").get_attribute("value") == ""
        assert "kept on this computer" in page.text("settings-note"), page.text("settings-note")
        page.driver.execute_script("localStorage.clear()")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("vantrel", type=pathlib.Path, help="the native vantrel, to encipher a file")
    parser.add_argument("--screenshot", type=pathlib.Path)
    args = parser.parse_args()
    page = Page(args.build.resolve())
    failed = 0
    try:
        tests = [
            ("a whole upgrade by clicks ends \"Programming completed!\"",
             lambda: whole_upgrade(page, args.screenshot)),
            ("refused files show the reason with the line", lambda: refused_files(page)),
            ("the file chosen last is shown and flashed, whatever its name",
             lambda: chosen_last(page, args.vantrel)),
            ("after a failure the same file goes again at once; Connect is off meanwhile",
             lambda: failure_then_retry(page)),
            ("an unplug mid-upgrade disconnects and fails", lambda: unplug_mid_upgrade(page)),
            ("closing the tab mid-upgrade asks first", lambda: close_warning(page)),
            ("a file made with another seed loads with \"Advanced\"", lambda: other_settings(page, args.vantrel)),
        ]
        for name, run in tests:
            started = time.monotonic()
            try:
                run()
                print("ok   %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception as error:  # every failure is reported, then the next test runs
                failed += 1
                print("FAIL %s\n     %s: %s" % (name, type(error).__name__, error))
    finally:
        page.close()
    print("%d of %d failed" % (failed, len(tests)) if failed else "all %d passed" % len(tests))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
