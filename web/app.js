// The page: WebHID devices and the user's clicks on one side, the upgrade module
// (vantrel-web.wasm: the controller and the engine) on the other. All decisions are the
// module's; this file moves reports and events and draws what it hears.
'use strict';

(() => {
  const kVendorId = 0x04d8;
  const kProductId = 0x003c;
  const kTickMs = 5; // re-sends and time-outs fall due between reports
  const kStoredSettings = 'vantrel.cipher';

  const $ = (id) => document.getElementById(id);
  const hid = window.isSecureContext && navigator.hid ? navigator.hid : null;

  let module = null;
  let device = null;
  let sendChain = Promise.resolve();
  const timers = new Map();
  const listening = new WeakSet(); // devices whose input reports already come to us
  let file = null; // {name, size}
  let upgrade = null; // {started, programmingStarted, bytes, crc}

  // --- Calling into the module ----------------------------------------------------

  function withBytes(bytes, call) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    module.HEAPU8.set(bytes, pointer);
    try {
      return call(pointer, bytes.length);
    } finally {
      module._free(pointer);
    }
  }

  function withText(text, call) {
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    module.stringToUTF8(text, pointer, size);
    try {
      return call(pointer);
    } finally {
      module._free(pointer);
    }
  }

  function startSession(settings) {
    for (const id of timers.keys()) clearTimer(id);
    const started = settings
      ? module._vantrel_start(settings.seed, settings.startWord >>> 0)
      : module._vantrel_start_defaults();
    if (started && device && device.opened) attach(device);
    return started;
  }

  function attach(chosen) {
    withText(deviceName(chosen), (name) =>
      module._vantrel_attach(name, chosen.vendorId, chosen.productId));
  }

  function deviceName(chosen) {
    return chosen.productName || 'RX4 bootloader';
  }

  // --- Events from the module -----------------------------------------------------

  function clearTimer(id) {
    clearInterval(timers.get(id));
    timers.delete(id);
  }

  const handlers = {
    setTimer(e) {
      clearTimer(e.id);
      timers.set(e.id, setInterval(() => module._vantrel_timer(e.id), e.ms));
    },
    killTimer(e) {
      clearTimer(e.id);
    },
    button(e) {
      if (e.button === 'loader' || e.button === 'upgrade') $(e.button).disabled = !e.enabled;
    },
    status(e) {
      $('status').textContent = e.text;
    },
    progress(e) {
      if (!upgrade || e.upper === 0) return;
      showProgress(e.position / e.upper);
    },
    phase(e) {
      showPhase(e.phase);
    },
    records() {},
    // A box of the controller's: a refused file.
    result(e) {
      showResult(e);
    },
    // How an upgrade ended, from the same session as the command line's.
    outcome(e) {
      showOutcome(e);
    },
  };

  function onEvent(e) {
    const handle = handlers[e.type];
    if (handle) handle(e);
  }

  function onOutputReport(reportId, data) {
    const target = device;
    if (!target) return;
    // One report at a time, in order: WebHID queues nothing itself.
    sendChain = sendChain.then(() => target.sendReport(reportId, data)).catch(() => {});
  }

  // --- Drawing ----------------------------------------------------------------------

  const kPhaseText = {
    waiting: 'Waiting for the RX4',
    connected: 'Connected',
    erasing: 'Erasing',
    programming: 'Programming',
    verifying: 'Verifying',
    done: 'Finished',
  };

  function hex(value, digits) {
    return '0x' + (value >>> 0).toString(16).toUpperCase().padStart(digits, '0');
  }

  function showPhase(phase) {
    // The session connects anew before it erases; that is no phase of the upgrade's.
    if (!upgrade || phase === 'waiting' || phase === 'connected') return;
    $('phase').textContent = kPhaseText[phase] || phase;
    if (phase === 'programming') upgrade.programmingStarted = performance.now();
    if (phase === 'verifying') showProgress(1);
  }

  function showProgress(share) {
    const percent = Math.floor(share * 100);
    $('bar-fill').style.width = percent + '%';
    $('percent').textContent = percent + ' %';
    const since = upgrade.programmingStarted;
    if (since && share > 0.02 && share < 1) {
      const left = ((performance.now() - since) / share) * (1 - share);
      $('time-left').textContent = 'About ' + Math.max(1, Math.round(left / 1000)) + ' s left';
    } else if (share >= 1) {
      $('time-left').textContent = '';
    }
  }

  function showFile(info) {
    $('file-facts').hidden = !info;
    if (!info) return;
    $('file-name').textContent = file.name;
    $('file-size').textContent = file.size.toLocaleString('en') + ' bytes';
    $('file-window').textContent =
      hex(info.window.start, 8) + ', ' + info.window.length.toLocaleString('en') + ' bytes';
    $('file-crc').textContent = hex(info.window.crc, 4);
  }

  function figure(list, term, value) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }

  function showResult(e) {
    const box = $('result');
    box.hidden = false;
    box.classList.toggle('warning', e.warning);
    $('result-caption').textContent = e.caption;
    $('result-text').textContent = e.text;
    $('result-detail').hidden = !e.detail;
    $('result-detail').textContent = e.detail || '';
    $('result-figures').hidden = true;
  }

  const kDuring = {
    connect: 'before the upgrade began',
    check: 'during the check',
    erase: 'during the erase',
    program: 'while programming',
    verify: 'during the verify',
    run: 'while starting the firmware',
  };

  // What the dialogs do not say in their box: the cause, in the command line's terms.
  function outcomeDetail(e) {
    switch (e.kind) {
      case 'removed':
        return 'The RX4 was disconnected ' + kDuring[e.step] + '. Plug it in again and start the upgrade anew.';
      case 'verification_failed':
        return 'The device\'s CRC is ' + hex(e.deviceCrc, 4) + ', the file\'s ' + hex(e.imageCrc, 4) +
          '. The RX4 stays in its bootloader: start the upgrade again.';
      case 'device_failure':
        return 'The device answered a request with code ' + e.replyCode + ' ' + kDuring[e.step] +
          '. The RX4 stays in its bootloader: start the upgrade again.';
      case 'no_reply':
        return 'No reply ' + kDuring[e.step] + ' within ' + (e.waitedMs / 1000).toFixed(1) +
          ' s. The RX4 stays in its bootloader: start the upgrade again.';
      case 'not_answering':
      case 'no_device':
        return 'The RX4 did not answer. Unplug it and plug it in again in its bootloader.';
      default:
        return '';
    }
  }

  function showOutcome(e) {
    // The box the dialogs show; where they have none, the watchdog's.
    showResult({
      caption: e.caption,
      text: e.text || 'Programming  failed!',
      warning: e.warning,
      detail: outcomeDetail(e),
    });
    const figures = $('result-figures');
    figures.replaceChildren();
    figures.hidden = false;
    const seconds = e.elapsedMs / 1000;
    figure(figures, 'Time', seconds.toFixed(1) + ' s');
    figure(figures, 'Window', hex(e.start, 8) + ', ' + e.length.toLocaleString('en') + ' bytes');
    figure(figures, 'CRC-16', hex(e.imageCrc, 4));
    if (!e.warning && e.kind === 'completed' && seconds > 0) {
      figure(figures, 'Programmed', e.bytes.toLocaleString('en') + ' bytes');
      figure(figures, 'Rate', (e.bytes / 1024 / seconds).toFixed(1) + ' KB/s');
    }
    if (e.kind === 'completed' && upgrade) showProgress(1);
    $('time-left').textContent = '';
    upgrade = null;
  }

  function hideResult() {
    $('result').hidden = true;
  }

  // --- The device -------------------------------------------------------------------

  async function useDevice(chosen) {
    try {
      if (!chosen.opened) await chosen.open();
    } catch (error) {
      $('no-access').hidden = !/linux/i.test(navigator.userAgent);
      $('status').textContent = 'The RX4 could not be opened' +
        (error && error.message ? ': ' + error.message : '');
      return;
    }
    $('no-access').hidden = true;
    device = chosen;
    sendChain = Promise.resolve();
    // Once per device: a second listener would hand every report over twice.
    if (!listening.has(chosen)) {
      listening.add(chosen);
      chosen.addEventListener('inputreport', (event) => {
        if (event.device !== device) return;
        const view = event.data;
        withBytes(new Uint8Array(view.buffer, view.byteOffset, view.byteLength), (pointer, length) =>
          module._vantrel_input(pointer, length));
      });
    }
    attach(chosen);
  }

  async function connect() {
    // Another device now would take the link from the upgrade under way.
    if (module._vantrel_upgrading()) return;
    let chosen;
    try {
      [chosen] = await hid.requestDevice({filters: [{vendorId: kVendorId, productId: kProductId}]});
    } catch (error) {
      return;
    }
    if (chosen) await useDevice(chosen);
  }

  function onDisconnect(event) {
    if (event.device !== device) return;
    device = null;
    module._vantrel_detach();
  }

  // --- Files and settings -----------------------------------------------------------

  async function loadFile(chosen) {
    const bytes = new Uint8Array(await chosen.arrayBuffer());
    file = {name: chosen.name, size: chosen.size};
    hideResult();
    showFile(null);
    // A name of our own, so that the page never writes where the user's name points.
    const safeName = chosen.name.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '') || 'firmware.hex';
    withText(safeName, (name) => withBytes(bytes, (pointer, length) =>
      module._vantrel_load(name, pointer, length)));
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    if (info.window && $('result').hidden) showFile(info);
  }

  function startUpgrade() {
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    if (!info.window) return;
    hideResult();
    upgrade = {};
    $('progress-box').hidden = false;
    $('bar-fill').style.width = '0';
    $('percent').textContent = '0 %';
    $('time-left').textContent = '';
    $('phase').textContent = kPhaseText.erasing;
    // Its outcome may already be in when the call returns.
    if (!module._vantrel_upgrade() && upgrade) {
      upgrade = null;
      $('progress-box').hidden = true;
    }
  }

  function parseNumber(text, max) {
    const trimmed = text.trim();
    if (!/^(0[xX][0-9a-fA-F]+|[0-9]+)$/.test(trimmed)) return null;
    const value = Number(trimmed);
    return Number.isSafeInteger(value) && value <= max ? value : null;
  }

  function storedSettings() {
    try {
      const stored = JSON.parse(localStorage.getItem(kStoredSettings));
      return stored && Number.isInteger(stored.seed) && Number.isInteger(stored.startWord) ? stored : null;
    } catch (error) {
      return null;
    }
  }

  function applySettings() {
    const note = $('settings-note');
    const defaults = {seed: null, startWord: null};
    const seedText = $('seed').value;
    const wordText = $('start-word').value;
    const current = storedSettings() || defaults;
    const seed = seedText ? parseNumber(seedText, 0xff) : current.seed;
    const startWord = wordText ? parseNumber(wordText, 0xffffffff) : current.startWord;
    if ((seedText && seed === null) || (wordText && startWord === null)) {
      note.textContent = 'The seed is a number from 0 to 255 and the start word one from 0 to ' +
        '0xFFFFFFFF, in decimal or 0x hex.';
      return;
    }
    if (module._vantrel_upgrading()) {
      note.textContent = 'Not during an upgrade.';
      return;
    }
    // A missing value keeps the default.
    const settings = seed === null && startWord === null ? null : {
      seed: seed === null ? 0x5a : seed,
      startWord: startWord === null ? 0xb7e15163 : startWord,
    };
    $('seed').value = '';
    $('start-word').value = '';
    if ($('remember').checked && settings) {
      localStorage.setItem(kStoredSettings, JSON.stringify(settings));
    } else {
      localStorage.removeItem(kStoredSettings);
    }
    startSession(settings);
    resetFile();
    note.textContent = settings
      ? 'Your settings are in use' + ($('remember').checked ? ' and kept on this computer.' : ' until the page closes.')
      : 'The default settings are in use.';
  }

  function forgetSettings() {
    if (module._vantrel_upgrading()) return;
    localStorage.removeItem(kStoredSettings);
    $('seed').value = '';
    $('start-word').value = '';
    $('remember').checked = false;
    startSession(null);
    resetFile();
    $('settings-note').textContent = 'The default settings are in use.';
  }

  function resetFile() {
    file = null;
    showFile(null);
    hideResult();
    $('upgrade').disabled = true;
  }

  // --- Start ------------------------------------------------------------------------

  async function main() {
    $('connect').disabled = true;
    if (!hid) {
      $('no-webhid').hidden = false;
      $('status').textContent = 'WebHID is not available';
      return;
    }
    module = await VantrelWeb({onEvent, onOutputReport});
    const stored = storedSettings();
    startSession(stored);
    if (stored) $('settings-note').textContent = 'Settings kept on this computer are in use.';
    setInterval(() => module._vantrel_tick(), kTickMs);

    $('connect').disabled = false;
    $('connect').addEventListener('click', connect);
    $('loader').addEventListener('click', () => $('file').click());
    $('file').addEventListener('change', () => {
      const chosen = $('file').files[0];
      $('file').value = '';
      if (chosen) loadFile(chosen);
    });
    $('upgrade').addEventListener('click', startUpgrade);
    $('apply').addEventListener('click', applySettings);
    $('forget').addEventListener('click', forgetSettings);
    hid.addEventListener('disconnect', onDisconnect);
    hid.addEventListener('connect', (event) => {
      if (!device && event.device.vendorId === kVendorId && event.device.productId === kProductId) {
        useDevice(event.device);
      }
    });
    window.addEventListener('beforeunload', (event) => {
      if (!module._vantrel_upgrading()) return;
      event.preventDefault();
      event.returnValue = 'The upgrade is still running. Leave the page and stop it?';
    });

    // A device granted on an earlier visit needs no chooser.
    const granted = await hid.getDevices();
    const known = granted.find((d) => d.vendorId === kVendorId && d.productId === kProductId);
    if (known) await useDevice(known);
    performance.mark('vantrel-ready');
    document.body.dataset.ready = 'true';
  }

  main();
})();
