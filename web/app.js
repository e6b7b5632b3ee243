// The page: WebHID devices and the user's clicks on one side, the upgrade module
// (vantrel-web.wasm: the controller and the engine) on the other. All decisions are the
// module's; this file moves reports and events and draws what it hears.
'use strict';

(() => {
  const kVendorId = 0x04d8;
  const kProductId = 0x003c;
  const kTickMs = 5; // re-sends and time-outs fall due between reports
  const kStoredSettings = 'vantrel.cipher';
  // The module refuses larger files with these words; the page does before reading one.
  const kMaxFileBytes = 64 * 1024 * 1024;
  const kTooLarge = 'is too large to be firmware (more than 64 MiB)';

  const $ = (id) => document.getElementById(id);
  const hid = window.isSecureContext && navigator.hid ? navigator.hid : null;

  let module = null;
  let device = null;
  let sendChain = Promise.resolve();
  const listening = new WeakSet(); // devices whose input reports already come to us
  let file = null; // {name, size}: the file last handed to the module
  let upgrade = null; // {started, programmingStarted, bytes, crc}
  const offered = {loader: false, upgrade: false}; // what the module offers
  let choices = 0; // files chosen so far; a read that a later choice overtook is dropped
  let reading = false; // a chosen file is being read: nothing may start meanwhile
  let lastResult = null; // the module's last box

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

  const handlers = {
    button(e) {
      if (e.button !== 'loader' && e.button !== 'upgrade') return;
      offered[e.button] = e.enabled;
      drawButtons();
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
      lastResult = e;
      showResult({...e, detail: refusalDetail(e.detail)});
    },
    // How an upgrade ended, from the same session as the command line's.
    outcome(e) {
      showOutcome(e);
      drawButtons();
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

  // Connect stays off during an upgrade: another device would take its link.
  function drawButtons() {
    $('loader').disabled = !offered.loader || reading;
    $('upgrade').disabled = !offered.upgrade || reading;
    $('connect').disabled = !module || !hid || module._vantrel_upgrading() === 1;
  }

  function showNote(text) {
    $('note').textContent = text;
  }

  // The module's reasons end with what to do at a desktop (a command to run, flags and
  // variables to set); here the page says what to do in it instead.
  function refusalDetail(detail) {
    if (!detail) return detail;
    const reason = detail.split('\n\n')[0];
    const error = JSON.parse(module.UTF8ToString(module._vantrel_load_error()));
    let hint;
    if (/plain Intel HEX text/.test(reason)) {
      hint = 'The page loads enciphered firmware files only: press Loader and choose the ' +
        'enciphered file made from this text.';
    } else if (error.line === 1) {
      hint = 'Is the file enciphered with other settings? Enter its seed and start word under ' +
        'Advanced, press "Use these settings" and choose the file again, or choose another file.';
    } else {
      hint = 'Press Loader and choose another firmware file.';
    }
    return reason + '\n\n' + hint;
  }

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

  // Under the box's own text: the cause in the words every face uses, then what to do
  // here, in the page.
  function outcomeDetail(e) {
    const cause = e.cause ? e.cause.charAt(0).toUpperCase() + e.cause.slice(1) + '.' : '';
    const again = ' The RX4 stays in its bootloader: press Upgrade to start again.';
    switch (e.kind) {
      case 'removed':
        return cause + ' Plug it in again in its bootloader (press Connect if the page does ' +
          'not show "Connected") and press Upgrade.';
      case 'verification_failed':
      case 'device_failure':
      case 'no_reply':
        return cause + again;
      case 'not_answering':
      case 'no_device':
        return cause + ' Unplug the RX4, plug it in again in its bootloader and press Connect ' +
          'if the page does not show "Connected".';
      default:
        return cause;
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
    figure(figures, 'Window', hex(e.start, 8) + ', ' + e.length.toLocaleString('en') + ' bytes');
    figure(figures, 'CRC-16', hex(e.imageCrc, 4));
    // The work done, as every face reports it.
    for (const line of e.figures || []) figure(figures, '', line);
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
      $('no-access').hidden = false;
      $('no-access-linux').hidden = !/linux/i.test(navigator.userAgent);
      $('status').textContent = 'The RX4 could not be opened' +
        (error && error.message ? ': ' + error.message : '');
      return;
    }
    $('no-access').hidden = true;
    showNote('');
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
      showNote('The browser did not offer its device prompt' + (error && error.message ? ' (' + error.message + ')' : '') +
        '. Press Connect again.');
      return;
    }
    if (chosen) {
      await useDevice(chosen);
    } else if (!device) {
      showNote('No device chosen. Press Connect and allow the RX4 in the browser\'s prompt; it is ' +
        'listed there while it is plugged in and in its bootloader.');
    }
  }

  function onDisconnect(event) {
    if (event.device !== device) return;
    device = null;
    module._vantrel_detach();
  }

  // --- Files and settings -----------------------------------------------------------

  // Every choice reaches the module, which then holds that file or none: a file it
  // cannot take or the page cannot read unloads the previous one, never leaves it loaded
  // under the new name.
  async function loadFile(chosen) {
    const choice = ++choices;
    reading = true;
    drawButtons();
    hideResult();
    showFile(null);
    showNote('');
    let bytes = null;
    let problem = '';
    if (chosen.size > kMaxFileBytes) {
      problem = kTooLarge;
    } else {
      try {
        bytes = new Uint8Array(await chosen.arrayBuffer());
      } catch (error) {
        problem = 'the browser could not read the file' + (error && error.message ? ' (' + error.message + ')' : '');
      }
    }
    if (choice !== choices) return;
    reading = false;
    file = {name: chosen.name, size: chosen.size};
    lastResult = null;
    if (!handOver(chosen.name, bytes)) {
      const box = lastResult || {text: 'Hex file loading failed!', caption: 'Load hex error', warning: true};
      showResult({...box, detail: chosen.name + ': ' + (problem || 'the page has no room to keep the file') +
        '\n\nPress Loader and choose the file again.'});
    }
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    if (info.window && $('result').hidden) showFile(info);
    drawButtons();
  }

  // The chosen file's bytes to the module; false when they could not be kept (`bytes`
  // null: the file could not be read).
  function handOver(name, bytes) {
    return withText(name, (namePointer) => {
      const pointer = bytes ? module._malloc(Math.max(bytes.length, 1)) : 0;
      if (!pointer) return module._vantrel_load(namePointer, 0, -1, 0, -1) === 1;
      try {
        module.HEAPU8.set(bytes, pointer);
        return module._vantrel_load(namePointer, pointer, bytes.length, 0, -1) === 1;
      } finally {
        module._free(pointer);
      }
    });
  }

  // A cancelled chooser changes nothing: the module keeps what it holds.
  function noFileChosen() {
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    showNote(info.window && file
      ? 'No file chosen; ' + file.name + ' stays loaded.'
      : 'No file chosen; no firmware file is loaded.');
  }

  function startUpgrade() {
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    if (!info.window || reading) return;
    hideResult();
    showNote('');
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
    drawButtons();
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
    showNote('');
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

    drawButtons();
    $('connect').addEventListener('click', connect);
    $('loader').addEventListener('click', () => $('file').click());
    $('file').addEventListener('change', () => {
      const chosen = $('file').files[0];
      $('file').value = '';
      if (chosen) {
        loadFile(chosen);
      } else {
        noFileChosen();
      }
    });
    $('file').addEventListener('cancel', noFileChosen);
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
