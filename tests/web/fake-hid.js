// A simulated RX4 behind the WebHID interface (navigator.hid and HIDDevice), for the
// page's tests in Node and in a real browser. The device model is vantrel-sim.wasm;
// its reports come and go with the model's own timing on the performance clock.
'use strict';

(function (root) {
  const kVendorId = 0x04d8;
  const kProductId = 0x003c;

  // `sim`: an instance of the VantrelSim module. `options`: the simulator's option text
  // (docs/simulator.md). `denyOpen`: open() fails as on Linux without the udev rule.
  function createFakeHid(sim, {options = '', startWord = 0xb7e15163, denyOpen = false} = {}) {
    const text = (value) => {
      const size = sim.lengthBytesUTF8(value) + 1;
      const pointer = sim._malloc(size);
      sim.stringToUTF8(value, pointer, size);
      return pointer;
    };
    const optionsPointer = text(options);
    const created = sim._sim_create(optionsPointer, startWord >>> 0);
    sim._free(optionsPointer);
    if (!created) throw new Error('simulator options refused: ' + sim.UTF8ToString(sim._sim_error()));

    const nowUs = () => performance.now() * 1000;
    // Browsers stretch chained timers to 4 ms at least; a device that answers within a
    // millisecond is woken through a message channel instead, which is not stretched.
    const channel = new MessageChannel();
    let soon = null;
    channel.port1.onmessage = () => {
      const run = soon;
      soon = null;
      if (run) run();
    };
    const kStretchMs = 4;
    function after(ms, run) {
      if (ms >= kStretchMs) return setTimeout(run, ms - 1);
      soon = run;
      channel.port2.postMessage(0);
      return null;
    }
    // How far the host may write ahead before a write waits: 16 reports of 1 ms, as in
    // the desktop's in-process simulator.
    const kQueueMs = 16;
    const report = sim._malloc(65);
    const hid = new EventTarget();
    const device = new EventTarget();
    let granted = false;
    let pluggedIn = true;
    let pumpTimer = null;
    let pumpDue = Infinity;

    Object.assign(device, {
      vendorId: kVendorId,
      productId: kProductId,
      productName: 'RX4 bootloader (simulated)',
      opened: false,
      collections: [{usagePage: 0xff00, usage: 1, inputReports: [{reportId: 0}], outputReports: [{reportId: 0}]}],
      async open() {
        if (!pluggedIn) throw new DOMException('The device was disconnected.', 'NotFoundError');
        if (denyOpen) throw new DOMException('Failed to open the device.', 'NotAllowedError');
        device.opened = true;
      },
      async close() {
        device.opened = false;
      },
      async sendReport(reportId, data) {
        if (!pluggedIn) throw new DOMException('The device was disconnected.', 'NotFoundError');
        if (!device.opened) throw new DOMException('The device must be opened first.', 'InvalidStateError');
        const bytes = new Uint8Array(65);
        bytes[0] = reportId;
        bytes.set(new Uint8Array(data.buffer || data, data.byteOffset || 0, Math.min(64, data.byteLength)), 1);
        sim.HEAPU8.set(bytes, report);
        const takenUs = sim._sim_receive(report, 65, nowUs());
        noticeUnplug();
        schedulePump();
        // The endpoint takes one report per interval (1 ms by default); the host may write
        // a queue's worth ahead before its write waits.
        const aheadMs = (takenUs - nowUs()) / 1000 - kQueueMs;
        if (aheadMs > 0) await new Promise((resolve) => setTimeout(resolve, aheadMs));
      },
      async sendFeatureReport() {
        throw new DOMException('No feature reports.', 'NotAllowedError');
      },
      async receiveFeatureReport() {
        throw new DOMException('No feature reports.', 'NotAllowedError');
      },
    });

    function schedulePump() {
      const due = sim._sim_next_due();
      if (due < 0 || due >= pumpDue) return;
      clearTimeout(pumpTimer);
      pumpDue = due;
      pumpTimer = after(Math.max(0, (due - nowUs()) / 1000), pump);
    }

    function pump() {
      // Early (a stretched or rounded timer): wait on for the report's time.
      if (pumpDue !== Infinity && nowUs() < pumpDue) {
        pumpTimer = after((pumpDue - nowUs()) / 1000, pump);
        return;
      }
      pumpTimer = null;
      pumpDue = Infinity;
      while (sim._sim_take(nowUs(), report)) {
        if (!device.opened) continue;
        const event = new Event('inputreport');
        event.device = device;
        event.reportId = sim.HEAPU8[report];
        event.data = new DataView(sim.HEAPU8.slice(report + 1, report + 65).buffer);
        device.dispatchEvent(event);
      }
      noticeUnplug();
      schedulePump();
    }

    function noticeUnplug() {
      if (!pluggedIn || sim._sim_plugged_in()) return;
      pluggedIn = false;
      device.opened = false;
      const event = new Event('disconnect');
      event.device = device;
      hid.dispatchEvent(event);
    }

    Object.assign(hid, {
      async requestDevice({filters = []} = {}) {
        const matches = filters.some((f) =>
          (f.vendorId === undefined || f.vendorId === kVendorId) &&
          (f.productId === undefined || f.productId === kProductId));
        if (!pluggedIn || !matches) return [];
        granted = true;
        return [device];
      },
      async getDevices() {
        return granted && pluggedIn ? [device] : [];
      },
    });

    return {
      hid,
      device,
      // Pulls the device out now, as a user would.
      unplug() {
        sim._sim_unplug(nowUs());
        noticeUnplug();
      },
      flashCrc: (start, length) => sim._sim_flash_crc(start >>> 0, length >>> 0),
      frames: (command) => sim._sim_frames(command),
    };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = {createFakeHid};
  } else {
    root.createFakeHid = createFakeHid;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
