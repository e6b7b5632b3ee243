#!/usr/bin/python3
"""The station's dashboard in a real headless Chromium, while simulated boards are flashed.

    tests/station/dashboard-browser-test.py VANTREL [--screenshot FILE]

Starts `vantrel station --serve 0` on simulated slots (one of them pulls its boards out
mid-upgrade), opens the page, and checks that it follows the slots (a bar while flashing,
PASS, FAIL with its cause) and that its totals are the log's once the station stops.
"""

import argparse
import json
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

ROOT = pathlib.Path(__file__).resolve().parents[2]
UNITS = 8

# Every change of a slot's card, as the page made it, for the test to read afterwards.
WATCH = """
window.__seen = [];
new MutationObserver((changes) => {
  for (const change of changes) {
    const card = change.target.closest && change.target.closest('.slot');
    if (card) window.__seen.push([card.dataset.slot, card.dataset.state,
                                  card.querySelector('.detail').textContent]);
  }
}).observe(document.getElementById('slots'),
           {subtree: true, childList: true, attributes: true, characterData: true});
"""


def wait(driver, condition, seconds, what):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(condition)
    except TimeoutException:
        raise AssertionError("timed out waiting for " + what) from None


def serving_url(out_path, station, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for line in out_path.read_text().splitlines():
            event = json.loads(line)
            if event.get("event") == "serving":
                return event["url"]
        if station.poll() is not None:
            break
        time.sleep(0.02)
    raise AssertionError("the station did not serve: " + out_path.read_text())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vantrel", type=pathlib.Path)
    parser.add_argument("--screenshot", type=pathlib.Path)
    args = parser.parse_args()
    started = time.monotonic()
    folder = pathlib.Path(tempfile.mkdtemp(prefix="vantrel-dashboard-"))
    log = folder / "units.db"
    out = folder / "station.jsonl"
    driver = None
    station = None
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--user-data-dir=" + str(folder / "profile"), "--window-size=1280,800"):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

        # An erase of 400 ms keeps each board on the page's bar for a moment; boards come
        # back 400 ms after they leave, as new units.
        with out.open("w") as stdout:
            station = subprocess.Popen(
                [str(args.vantrel), "station", str(ROOT / "examples" / "rx4-demo.hex"),
                 "--device", "sim:count=2,fast,erase=400,return_after=400,new_board",
                 "--device", "sim:fast,erase=400,return_after=400,new_board,unplug_in=program",
                 "--units", str(UNITS), "--log", str(log), "--json", "--serve", "0"],
                stdout=stdout, stderr=subprocess.PIPE, text=True)
        url = serving_url(out, station)
        driver.get(url)
        driver.execute_script(WATCH)
        wait(driver, lambda d: d.execute_script("return document.body.dataset.connection") == "live",
             10, "the event stream")

        if args.screenshot:
            # Mid-run: a pass, a failure and a bar on the page at once.
            wait(driver, lambda d: d.execute_script(
                "const s = new Set([...document.querySelectorAll('.slot')].map(c => c.dataset.state));"
                "return s.has('passed') && s.has('failed') && s.has('flashing');"), 30, "a picture")
            driver.save_screenshot(str(args.screenshot))

        wait(driver, lambda d: d.execute_script("return document.body.dataset.connection") == "stopped",
             60, "the station to stop after %d units" % UNITS)
        code = station.wait(10)
        assert code == 0, "the station ended %d: %s" % (code, station.stderr.read())

        seen = driver.execute_script("return window.__seen")
        states = {}
        for slot, state, detail in seen:
            states.setdefault(slot, set()).add(state)
            if state == "failed":
                assert detail, "a FAIL shows its cause"
        assert set(states) == {"sim#1", "sim#2", "sim#3"}, states
        for slot in ("sim#1", "sim#2"):
            assert {"flashing", "passed"} <= states[slot], (slot, states[slot])
        assert {"flashing", "failed"} <= states["sim#3"], states["sim#3"]
        bars = [detail for slot, state, detail in seen if state == "flashing"]
        assert "erasing" in bars, bars

        rows = sqlite3.connect(str(log)).execute(
            "SELECT count(*), sum(outcome IN ('completed', 'already_up_to_date')) FROM units").fetchone()
        units, passed = rows
        shown = driver.execute_script(
            "return ['units', 'passed', 'failed', 'yield']"
            ".map(id => document.getElementById(id).textContent);")
        expected = [str(units), str(passed), str(units - passed), "%.1f %%" % (100.0 * passed / units)]
        assert units == UNITS, units
        assert shown == expected, (shown, expected)
        cards = driver.execute_script(
            "return [...document.querySelectorAll('.slot')].map(c => [c.dataset.slot, c.dataset.state,"
            " c.querySelector('.state').textContent]);")
        last = dict((slot, outcome) for slot, outcome in sqlite3.connect(str(log)).execute(
            "SELECT slot, outcome FROM units ORDER BY id"))
        for slot, state, text in cards:
            want = "passed" if last[slot] == "completed" else "failed"
            assert state == want and text == ("PASS" if want == "passed" else "FAIL"), (slot, state, text)
        print("ok   the dashboard follows %d units on 3 slots and ends with the log's totals "
              "(%.1f s)" % (UNITS, time.monotonic() - started))
        return 0
    except AssertionError as error:
        print("FAIL the station's dashboard in the browser\n     %s" % error)
        return 1
    finally:
        if station and station.poll() is None:
            station.terminate()
            station.wait(10)
        if driver:
            driver.quit()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
