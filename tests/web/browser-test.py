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
  if (config.languages) {
    Object.defineProperty(Navigator.prototype, 'languages', {get: () => config.languages, configurable: true});
  }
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

    def open(self, sim_options="", deny_open=False, languages=None):
        """Loads the page afresh with a new simulated device behind navigator.hid, and
        navigator.languages as given (the browser's own when None)."""
        if self.script_id:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": self.script_id})
        config = json.dumps({"options": sim_options, "denyOpen": deny_open, "languages": languages})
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

    def choose(self, *paths):
        self.click("loader")  # opens no chooser in headless mode; the files go in directly
        self.element("file").send_keys("\n".join(str(p) for p in paths))

    def drop(self, *paths, then_leave=False):
        """Drags files onto the page and drops them (or only drags them over and away):
        the files come from a chooser of the test's own, as a real drag would bring them."""
        self.driver.execute_script("""
            const input = document.createElement('input');
            input.type = 'file'; input.multiple = true; input.id = 'test-drop'; input.hidden = true;
            document.body.append(input);""")
        self.element("test-drop").send_keys("\n".join(str(p) for p in paths))
        return self.driver.execute_script("""
            const input = document.getElementById('test-drop');
            const carried = new DataTransfer();
            for (const file of input.files) carried.items.add(file);
            input.remove();
            const target = document.querySelector('.steps');
            const send = (type) => {
              const event = new DragEvent(type, {dataTransfer: carried, bubbles: true, cancelable: true});
              target.dispatchEvent(event);
              return event.defaultPrevented;
            };
            send('dragenter');
            // (A script's DataTransfer keeps its dropEffect "none" whatever the page sets.)
            const over = {prevented: send('dragover'), hint: !document.getElementById('drop-hint').hidden};
            over.dropped = arguments[0] ? !send('dragleave') && false : send('drop');
            over.hintAfter = !document.getElementById('drop-hint').hidden;
            return over;""", then_leave)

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


def result_lines_in_language(page):
    """The result of a failed verify and of the success after it, its cause and its
    figure lines in German and in Chinese as the dialogs word them, and in English as
    before."""
    window = "0x9D000000-0x9D0017FF"
    cases = [
        (["de-DE"], "Verbunden", "Überprüfung fehlgeschlagen!", "Der CRC des Geräts ist 0x",
         "CRC über %s: Gerät 0x" % window, "Programmierung abgeschlossen!",
         ["CRC 0x66EA über %s überprüft" % window,
          "Unsigniert: Kein vertrauenswürdiger Schlüssel ist eingerichtet"]),
        (["zh-CN"], "已连接", "校验失败！", "设备的 CRC 为 0x", "%s 上的 CRC：设备的为 0x" % window, "编程完成！",
         ["已校验 %s 上的 CRC 0x66EA" % window, "未签名：未配置受信任的密钥"]),
        (["en-GB"], "Connected", "Verification failed!", "The device's CRC is 0x",
         "CRC over %s: the device's 0x" % window, "Programming completed!",
         ["CRC 0x66EA verified over %s" % window, "Unsigned: no trusted key is configured"]),
    ]
    for wanted, connected, failed, cause, crcs, completed, figures in cases:
        page.open("fast,flip_bit", languages=wanted)
        page.click("connect")
        page.wait(lambda d: page.text("status") == connected, 10, connected)
        page.choose(ROOT / "examples" / "rx4-demo.hex")
        page.click("upgrade")
        assert page.result(10) == failed, wanted
        detail = page.text("result-detail")
        assert detail.startswith(cause) and "0x66EA" in detail, "%s: %r" % (wanted, detail)
        shown = page.text("result-figures")
        assert crcs in shown, "%s: %r" % (wanted, shown)
        page.click("upgrade")
        page.wait(lambda d: page.text("result-text") == completed, 10, completed)
        shown = page.text("result-figures")
        assert all(line in shown for line in figures), "%s: %r" % (wanted, shown)
        missing = page.driver.execute_script("return [...VantrelI18n.inUse.missing];")
        assert missing == [], "%s: no translation for %r" % (wanted, missing)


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


CMD_ERASE = 2
CMD_PROGRAM = 3


def minisign_key(folder, name):
    """A key pair made by Debian's minisign (no password); returns the public key file's
    text and the secret key's path."""
    subprocess.run(["minisign", "-G", "-W", "-p", str(folder / (name + ".pub")), "-s", str(folder / (name + ".key"))],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return (folder / (name + ".pub")).read_text(), folder / (name + ".key")


def minisign_sign(key, path, comment):
    subprocess.run(["minisign", "-S", "-s", str(key), "-m", str(path), "-t", comment], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    return pathlib.Path(str(path) + ".minisig")


def key_id(public):
    """The key's id as the page names it: minisign's, with its leading zeros."""
    return "0x" + public.split("minisign public key ")[1].split()[0].rjust(16, "0")


def trust(page, keys):
    """Trusted keys through the page's settings, as a user enters them."""
    if not page.element("advanced").get_attribute("open"):
        page.element("advanced").find_element(By.TAG_NAME, "summary").click()
    box = page.element("trusted-keys")
    box.clear()
    if keys:
        box.send_keys(keys)
    page.click("trust" if keys else "untrust")


def signed_firmware(page):
    """With a trusted key only the file minisign signed with it reaches the device, and
    the page says who signed; no signature, another key's or a changed byte is refused
    with the reason before any request (no erase at the simulator). The keys stay in the
    browser's storage from one visit to the next."""
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        public, secret = minisign_key(folder, "trusted")
        other_public, other_secret = minisign_key(folder, "other")
        demo = folder / "rx4-demo.hex"
        demo.write_bytes((ROOT / "examples" / "rx4-demo.hex").read_bytes())
        signature = minisign_sign(secret, demo, "RX4 demo 1.0")
        unsigned = folder / "unsigned" / "rx4-demo.hex"
        unsigned.parent.mkdir()
        shutil.copyfile(demo, unsigned)
        by_other = folder / "other" / "rx4-demo.hex"
        by_other.parent.mkdir()
        shutil.copyfile(demo, by_other)
        minisign_sign(other_secret, by_other, "RX4 demo 1.0")
        changed = folder / "changed" / "rx4-demo.hex"
        changed.parent.mkdir()
        flipped = bytearray(demo.read_bytes())
        flipped[9000] ^= 0x20
        changed.write_bytes(bytes(flipped))
        shutil.copyfile(signature, pathlib.Path(str(changed) + ".minisig"))

        page.open("fast")
        trust(page, public)
        assert key_id(public) in page.text("trust-note"), page.text("trust-note")
        page.connect()
        page.choose(demo, signature)
        page.wait(lambda d: page.element("file-facts").is_displayed(), 5, "the file's facts")
        signer = "signed by key %s (RX4 demo 1.0)" % key_id(public)
        assert page.text("file-signer") == signer, page.text("file-signer")
        page.click("upgrade")
        assert page.result(30) == "Programming completed!", page.text("result-detail")

        cases = [
            ("no signature", [unsigned], "rx4-demo.hex: no signature file next to it (rx4-demo.hex.minisig)",
             "Only signed firmware loads here"),
            ("another key", [by_other, str(by_other) + ".minisig"],
             "rx4-demo.hex: signed by an unknown key " + key_id(other_public), "add the signer's public key"),
            ("one byte changed", [changed, str(changed) + ".minisig"], "rx4-demo.hex: changed after signing",
             "not the file that was signed"),
        ]
        for what, files, reason, hint in cases:
            page.open("fast")  # a new device, the keys from the browser's storage
            assert key_id(public) in page.text("trust-note"), what
            page.connect()
            page.choose(*files)
            assert page.result(5) == "Hex file loading failed!", what
            detail = page.text("result-detail")
            assert detail.startswith(reason) and hint in detail, "%s: %r" % (what, detail)
            assert not page.element("upgrade").is_enabled(), what
            page.element("upgrade").click()  # off: nothing happens
            time.sleep(0.3)
            requests = page.driver.execute_script(
                "return [window.__fakeHid.frames(%d), window.__fakeHid.frames(%d)];" % (CMD_ERASE, CMD_PROGRAM))
            assert requests == [0, 0], "%s: erase and program requests %r" % (what, requests)
        # No key: files load unsigned again.
        trust(page, "")
        page.choose(unsigned)
        page.wait(lambda d: page.element("file-facts").is_displayed(), 5, "the unsigned file's facts")
        assert not page.element("file-signer").is_displayed()
        assert page.driver.execute_script("return localStorage.getItem('vantrel.trusted-keys')") is None


def dropped_files(page):
    """Files dropped on the page load as the chooser's: the firmware with its signature
    among them; while Loader is off a drop loads nothing (and the browser does not open
    the file in place of the page)."""
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        public, secret = minisign_key(folder, "trusted")
        demo = folder / "rx4-demo.hex"
        demo.write_bytes((ROOT / "examples" / "rx4-demo.hex").read_bytes())
        signature = minisign_sign(secret, demo, "dropped")
        page.open("fast,erase=1000")
        before = page.drop(demo)
        assert before["prevented"] and before["dropped"] and not before["hint"], before
        assert "connect the RX4 first" in page.text("note"), page.text("note")
        assert not page.element("file-facts").is_displayed()
        page.connect()
        over = page.drop(demo, then_leave=True)
        assert over["hint"] and not over["hintAfter"], over
        dropped = page.drop(demo)
        assert dropped["prevented"] and not dropped["hintAfter"], dropped
        page.wait(lambda d: page.text("file-crc") == "0x66EA", 5, "the dropped file's facts")
        trust(page, public)
        # The session starts anew under the keys: the file before goes, Loader comes back.
        assert not page.element("file-facts").is_displayed()
        page.wait(lambda d: page.element("loader").is_enabled(), 10, "Loader")
        page.drop(signature, demo)
        page.wait(lambda d: page.text("file-signer").endswith("(dropped)"), 5, "the signer")
        page.drop(demo, ROOT / "examples" / "rx4-demo-plain.hex")
        assert "Choose one firmware file" in page.text("note"), page.text("note")
        assert page.text("file-signer").endswith("(dropped)"), "two firmware files unloaded the one before"
        page.click("upgrade")
        page.wait(lambda d: page.text("phase") == "Erasing", 10, "Erasing")
        page.drop(demo, signature)
        assert page.text("note") == "Not during an upgrade.", page.text("note")
        assert page.result(30) == "Programming completed!"
        trust(page, "")


def oversized_file(page):
    """A file larger than any firmware for the RX4's flash is refused, with the limit,
    before the page reads it: one just over 64 MiB, and one of 1.5 GB."""
    with tempfile.TemporaryDirectory() as folder:
        page.open("fast")
        page.connect()
        for size in (64 * 1024 * 1024 + 1, 1536 * 1024 * 1024):
            big = pathlib.Path(folder) / ("big-%d.hex" % size)
            with open(big, "wb") as out:
                out.truncate(size)  # sparse: nothing is written
            started = time.monotonic()
            page.choose(big)
            assert page.result(10) == "Hex file loading failed!", size
            detail = page.text("result-detail")
            assert detail.startswith(big.name + ": is too large to be firmware (more than 64 MiB)"), detail
            assert time.monotonic() - started < 5, "the file was read"
            assert not page.element("upgrade").is_enabled()
            big.unlink()


def accessible_names(page):
    """Every control has its accessible name, read back from Chromium's accessibility
    tree, in English and in German."""
    expected = {
        "en": {("button", "Connect"), ("button", "Loader"), ("button", "Upgrade"),
               ("button", "Use these settings"), ("button", "Back to the defaults"),
               ("button", "Trust these keys"), ("button", "Trust no key"),
               ("textbox", "Seed"), ("textbox", "Start word"), ("textbox", "Public keys"),
               ("checkbox", "Remember on this computer"), ("status", "Device status"),
               ("progressbar", "Upgrade progress"), ("DisclosureTriangle", "Advanced")},
        "de": {("button", "Verbinden"), ("button", "Laden"), ("button", "Aktualisieren"),
               ("button", "Diese Einstellungen verwenden"), ("button", "Zurück zu den Standardwerten"),
               ("button", "Diesen Schlüsseln vertrauen"), ("button", "Keinem Schlüssel vertrauen"),
               ("textbox", "Startwert"), ("textbox", "Startwort"), ("textbox", "Öffentliche Schlüssel"),
               ("checkbox", "Auf diesem Computer merken"), ("status", "Gerätestatus"),
               ("progressbar", "Fortschritt der Aktualisierung"), ("DisclosureTriangle", "Erweitert")},
    }
    controls = {"button", "textbox", "checkbox", "progressbar", "status", "DisclosureTriangle", "combobox",
                "slider", "link", "radio", "spinbutton"}
    for language, names in expected.items():
        page.open("fast", languages=[language])
        page.click("connect")
        page.element("advanced").find_element(By.TAG_NAME, "summary").click()
        page.choose(ROOT / "examples" / "rx4-demo.hex")
        page.click("upgrade")
        page.wait(lambda d: page.element("bar").is_displayed(), 5, "the progress bar")
        tree = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        found = set()
        for node in tree:
            role = node.get("role", {}).get("value")
            if node.get("ignored") or role not in controls:
                continue
            name = node.get("name", {}).get("value", "")
            assert name.strip(), "%s: a %s without a name: %r" % (language, role, node)
            found.add((role, name))
        assert names <= found, "%s: missing %r; the tree has %r" % (language, names - found, found)
        description = page.driver.execute_cdp_cmd("Accessibility.getPartialAXTree", {
            "backendNodeId": page.driver.execute_cdp_cmd("DOM.describeNode", {
                "objectId": page.driver.execute_cdp_cmd("Runtime.evaluate", {
                    "expression": "document.getElementById('loader')"})["result"]["objectId"]})["node"]["backendNodeId"],
            "fetchRelatives": False})["nodes"][0].get("description", {}).get("value", "")
        assert "dropped on the page" in description or "auf die Seite gezogene" in description, description
        assert page.result(30) in ("Programming completed!", "Programmierung abgeschlossen!")


def languages(page):
    """The page speaks the first of the user's languages it has, English otherwise: its
    title, its own texts and the module's, and it misses none of the texts it shows."""
    cases = [
        (["de-DE", "en"], "de", "Vantrel: Firmware-Aktualisierung für den Korvane RX4", "Verbinden",
         "Verbunden", "Programmierung abgeschlossen!", "Laden der Hex-Datei fehlgeschlagen!",
         "rx4-demo-plain.hex: Die Datei ist ein einfacher Intel-HEX-Text"),
        (["fr-CA"], "fr", "Vantrel : mise à jour du firmware du Korvane RX4", "Connecter",
         "Connecté", "Programmation terminée !", "Échec du chargement du fichier hex !",
         "rx4-demo-plain.hex : le fichier est un texte Intel HEX en clair"),
        (["pt-BR", "es-419"], "es", "Vantrel: actualización del firmware del Korvane RX4", "Conectar",
         "Conectado", "¡Programación completada!", "¡Error al cargar el archivo hex!",
         "rx4-demo-plain.hex: el archivo es un texto Intel HEX sin cifrar"),
        (["zh-CN"], "zh-CN", "Vantrel：Korvane RX4 固件升级", "连接", "已连接", "编程完成！", "Hex 文件加载失败！",
         "rx4-demo-plain.hex：该文件是未加密的 Intel HEX 文本"),
        (["zh-TW", "ja"], "en", "Vantrel: Korvane RX4 firmware upgrade", "Connect", "Connected",
         "Programming completed!", "Hex file loading failed!",
         "rx4-demo-plain.hex: the file is a plain Intel HEX text"),
    ]
    for wanted, lang, title, connect, connected, completed, refused, plain in cases:
        page.open("fast", languages=wanted)
        state = page.driver.execute_script("return [document.documentElement.lang, document.title];")
        assert state == [lang, title], "%s: %r" % (wanted, state)
        assert page.text("connect") == connect, "%s: %r" % (wanted, page.text("connect"))
        page.click("connect")
        page.wait(lambda d: page.text("status") == connected, 10, connected)
        page.choose(ROOT / "examples" / "rx4-demo-plain.hex")
        assert page.result(5) == refused, wanted
        assert page.text("result-detail").startswith(plain), "%s: %r" % (wanted, page.text("result-detail"))
        page.choose(ROOT / "examples" / "rx4-demo.hex")
        page.wait(lambda d: page.element("file-facts").is_displayed(), 5, "the file's facts")
        page.click("upgrade")
        assert page.result(30) == completed, wanted
        missing = page.driver.execute_script("return [...VantrelI18n.inUse.missing];")
        assert missing == [], "%s: no translation for %r" % (wanted, missing)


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
            ("with a trusted key only a file signed by it reaches the device", lambda: signed_firmware(page)),
            ("files dropped on the page load as the chooser's", lambda: dropped_files(page)),
            ("a file larger than any firmware is refused with the limit", lambda: oversized_file(page)),
            ("every control has its accessible name", lambda: accessible_names(page)),
            ("the page speaks the user's language", lambda: languages(page)),
            ("a result's cause and figures are in the user's language", lambda: result_lines_in_language(page)),
        ]
        for name, run in tests:
            started = time.monotonic()
            try:
                run()
                # Trusted keys stay in the browser's storage: the next test starts without.
                page.driver.execute_script("localStorage.clear()")
                print("ok   %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception as error:  # every failure is reported, then the next test runs
                page.driver.execute_script("localStorage.clear()")
                failed += 1
                print("FAIL %s\n     %s: %s" % (name, type(error).__name__, error))
    finally:
        page.close()
    print("%d of %d failed" % (failed, len(tests)) if failed else "all %d passed" % len(tests))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
