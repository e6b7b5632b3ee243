// The page: WebHID devices and the user's clicks on one side, the upgrade module
// (vantrel-web.wasm: the controller and the engine) on the other. All decisions are the
// module's; this file moves reports and events and draws what it hears.
'use strict';

(() => {
  const kVendorId = 0x04d8;
  const kProductId = 0x003c;
  const kTickMs = 5; // re-sends and time-outs fall due between reports
  const kStoredSettings = 'vantrel.cipher';
  const kStoredKeys = 'vantrel.trusted-keys';
  // The module refuses larger files with these words (far more than a 1 MiB flash could
  // ever take); the page does before reading one, so that a file of gigabytes is never
  // read into memory.
  const kMaxFileBytes = 64 * 1024 * 1024;
  const kTooLarge = 'is too large to be firmware (more than 64 MiB)';
  // A signature file is a few hundred bytes; the module refuses one larger than this.
  const kMaxSignatureBytes = 4096;

  const $ = (id) => document.getElementById(id);
  const hid = window.isSecureContext && navigator.hid ? navigator.hid : null;
  const i18n = VantrelI18n.forLanguages(navigator.languages || [navigator.language]);
  const t = i18n.t; // the page's own texts
  const shown = i18n.shown; // the module's texts, in the user's language where the catalogue has them
  const shownText = i18n.shownText; // the module's texts with figures, {format, args}
  const number = (value) => value.toLocaleString(i18n.locale);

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
  let trustedKeys = []; // [{id, comment}]: the keys a file must be signed by, when any
  let ed25519 = null; // a promise: whether this browser's WebCrypto verifies Ed25519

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
    // A new session offers nothing until it says so; it tells only what changes.
    offered.loader = false;
    offered.upgrade = false;
    const started = settings
      ? module._vantrel_start(settings.seed, settings.startWord >>> 0)
      : module._vantrel_start_defaults();
    if (started && device && device.opened) attach(device);
    drawButtons();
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
      $('status').textContent = shown(e.text);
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
      showResult({...e, detail: refusalDetail(e)});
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
    $('loader').disabled = !canLoad();
    $('upgrade').disabled = !offered.upgrade || reading;
    $('connect').disabled = !module || !hid || module._vantrel_upgrading() === 1;
  }

  // What the chooser and a drop may do now.
  function canLoad() {
    return offered.loader && !reading;
  }

  function showNote(text) {
    $('note').textContent = text;
  }

  // The module gives the reason without what to do at a desktop (a command to run, flags
  // and variables to set); here the page says what to do in it instead.
  function refusalDetail(e) {
    if (!e.detail) return '';
    const reason = shownText(e.detail);
    const error = JSON.parse(module.UTF8ToString(module._vantrel_load_error()));
    let hint;
    if (e.plainText) {
      hint = t('The page loads enciphered firmware files only: press Loader and choose the ' +
        'enciphered file made from this text.');
    } else if (error.cause === 'not_signed') {
      hint = t('Only signed firmware loads here: choose the file together with its signature ' +
        '%1 (select both in the chooser, or drop both on the page).', (file ? file.name : '') + '.minisig');
    } else if (error.cause === 'unknown_signer') {
      hint = t('Choose a file signed by a trusted key, or add the signer\'s public key under Advanced.');
    } else if (error.cause === 'changed_after_signing') {
      hint = t('This is not the file that was signed: get it again from its maker.');
    } else if (error.cause === 'bad_signature_file') {
      hint = t('Choose the file with the signature file its maker published with it.');
    } else if (error.line === 1) {
      hint = t('Is the file enciphered with other settings? Enter its seed and start word under ' +
        'Advanced, press "Use these settings" and choose the file again, or choose another file.');
    } else {
      hint = t('Press Loader and choose another firmware file.');
    }
    return reason + '\n\n' + hint;
  }

  const kPhaseText = {
    waiting: t('Waiting for the RX4'),
    connected: t('Connected'),
    erasing: t('Erasing'),
    programming: t('Programming'),
    verifying: t('Verifying'),
    done: t('Finished'),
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
    $('bar').setAttribute('aria-valuenow', String(percent));
    $('percent').textContent = percent + ' %';
    const since = upgrade.programmingStarted;
    if (since && share > 0.02 && share < 1) {
      const left = ((performance.now() - since) / share) * (1 - share);
      $('time-left').textContent = t('About %1 s left', Math.max(1, Math.round(left / 1000)));
    } else if (share >= 1) {
      $('time-left').textContent = '';
    }
  }

  function showFile(info) {
    $('file-facts').hidden = !info;
    if (!info) return;
    $('file-name').textContent = file.name;
    $('file-size').textContent = t('%1 bytes', number(file.size));
    $('file-window').textContent = hex(info.window.start, 8) + ', ' + t('%1 bytes', number(info.window.length));
    $('file-crc').textContent = hex(info.window.crc, 4);
    // Who signed, in the words every face uses.
    $('file-signer-term').hidden = !info.signer;
    $('file-signer').hidden = !info.signer;
    $('file-signer').textContent = info.signer || '';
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
    $('result-caption').textContent = shown(e.caption);
    $('result-text').textContent = shown(e.text);
    $('result-detail').hidden = !e.detail;
    $('result-detail').textContent = e.detail || '';
    $('result-figures').hidden = true;
  }

  // Under the box's own text: the cause in the words every face uses, then what to do
  // here, in the page.
  function outcomeDetail(e) {
    const cause = e.cause && e.cause.format ? VantrelI18n.asSentence(shownText(e.cause)) : '';
    switch (e.kind) {
      case 'removed':
        return cause + ' ' + t('Plug it in again in its bootloader (press Connect if the page does ' +
          'not show "%1") and press Upgrade.', shown('Connected'));
      case 'verification_failed':
      case 'device_failure':
      case 'no_reply':
        return cause + ' ' + t('The RX4 stays in its bootloader: press Upgrade to start again.');
      case 'not_answering':
      case 'no_device':
        return cause + ' ' + t('Unplug the RX4, plug it in again in its bootloader and press Connect ' +
          'if the page does not show "%1".', shown('Connected'));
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
    figure(figures, t('Window'), hex(e.start, 8) + ', ' + t('%1 bytes', number(e.length)));
    figure(figures, 'CRC-16', hex(e.imageCrc, 4));
    // The work done, as every face reports it.
    for (const line of e.figures || []) figure(figures, '', shownText(line));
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
      $('status').textContent = t('The RX4 could not be opened') +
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
      showNote(t('The browser did not offer its device prompt. Press Connect again.') +
        (error && error.message ? ' (' + error.message + ')' : ''));
      return;
    }
    if (chosen) {
      await useDevice(chosen);
    } else if (!device) {
      showNote(t('No device chosen. Press Connect and allow the RX4 in the browser\'s prompt; it is ' +
        'listed there while it is plugged in and in its bootloader.'));
    }
  }

  function onDisconnect(event) {
    if (event.device !== device) return;
    device = null;
    module._vantrel_detach();
  }

  // --- Files and settings -----------------------------------------------------------

  // The files chosen or dropped together: one firmware file and, when among them, its
  // signature FILE.minisig, as minisign names it. Null: not one firmware file.
  function pickFiles(list) {
    const files = Array.from(list || []);
    const firmware = files.filter((f) => !/\.minisig$/i.test(f.name));
    if (firmware.length !== 1) return null;
    const signature = files.find((f) => f.name === firmware[0].name + '.minisig') || null;
    return {firmware: firmware[0], signature};
  }

  function chooseFiles(list) {
    const picked = pickFiles(list);
    if (picked) {
      loadFile(picked.firmware, picked.signature);
    } else if (list && list.length) {
      showNote(t('Choose one firmware file, with its .minisig when it is signed; nothing was loaded.'));
    } else {
      noFileChosen();
    }
  }

  // Every choice reaches the module, which then holds that file or none: a file it
  // cannot take or the page cannot read unloads the previous one, never leaves it loaded
  // under the new name.
  async function loadFile(chosen, signatureFile) {
    const choice = ++choices;
    reading = true;
    drawButtons();
    hideResult();
    showFile(null);
    showNote('');
    let bytes = null;
    let signature = null;
    let problem = '';
    if (chosen.size > kMaxFileBytes) {
      problem = kTooLarge;
    } else {
      try {
        bytes = new Uint8Array(await chosen.arrayBuffer());
        // One byte past the limit is enough for the module to refuse it.
        if (signatureFile) signature = new Uint8Array(await signatureFile.slice(0, kMaxSignatureBytes + 1).arrayBuffer());
      } catch (error) {
        bytes = null;
        problem = t('the browser could not read the file') + (error && error.message ? ' (' + error.message + ')' : '');
      }
    }
    if (bytes && trustedKeys.length && signature && !(await ed25519)) {
      bytes = null;
      problem = t('this browser cannot check signatures: its WebCrypto has no Ed25519 (Chrome and Edge ' +
        'have it from version 137)');
    }
    if (choice !== choices) return;
    file = {name: chosen.name, size: chosen.size};
    lastResult = null;
    const handed = await handOver(chosen.name, bytes, signature, () => choice === choices);
    if (handed === null) return; // a later choice overtook this one while it was checked
    reading = false;
    if (!handed) {
      const box = lastResult || {text: 'Hex file loading failed!', caption: 'Load hex error', warning: true};
      showResult({...box, detail: chosen.name + ': ' + (problem || t('the page has no room to keep the file')) +
        '\n\n' + t('Press Loader and choose the file again.')});
    }
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    if (info.window && $('result').hidden) showFile(info);
    drawButtons();
  }

  // The chosen file's bytes (null: they could not be read) and its signature's to the
  // module; with trusted keys the browser first makes the checks the module asks for.
  // True when the module took them (loaded or refused them itself), false when there was
  // no room, null when `current()` says a later choice overtook this one meanwhile.
  async function handOver(name, bytes, signature, current) {
    const pointer = bytes ? module._malloc(Math.max(bytes.length, 1)) : 0;
    const sigPointer = signature ? module._malloc(Math.max(signature.length, 1)) : 0;
    try {
      if (!pointer || (signature && !sigPointer)) {
        return withText(name, (n) => module._vantrel_load(n, 0, -1, 0, -1) === 1);
      }
      module.HEAPU8.set(bytes, pointer);
      if (signature) module.HEAPU8.set(signature, sigPointer);
      const sigLength = signature ? signature.length : -1;
      let handIn = () => {};
      if (trustedKeys.length && signature) {
        handIn = await VantrelSignatures.verifySignature(module, crypto.subtle, pointer, bytes.length, sigPointer,
          sigLength);
        if (!current()) return null;
      }
      // In one turn: no other file's checks come between the verdicts and the load.
      handIn();
      return withText(name, (n) => module._vantrel_load(n, pointer, bytes.length, sigPointer, sigLength) === 1);
    } finally {
      if (pointer) module._free(pointer);
      if (sigPointer) module._free(sigPointer);
    }
  }

  // A cancelled chooser changes nothing: the module keeps what it holds.
  function noFileChosen() {
    const info = JSON.parse(module.UTF8ToString(module._vantrel_info()));
    showNote(info.window && file
      ? t('No file chosen; %1 stays loaded.', file.name)
      : t('No file chosen; no firmware file is loaded.'));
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
      note.textContent = t('The seed is a number from 0 to 255 and the start word one from 0 to ' +
        '0xFFFFFFFF, in decimal or 0x hex.');
      return;
    }
    if (module._vantrel_upgrading()) {
      note.textContent = t('Not during an upgrade.');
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
    sessionSettings = settings;
    startSession(settings);
    resetFile();
    note.textContent = settings
      ? ($('remember').checked ? t('Your settings are in use and kept on this computer.')
        : t('Your settings are in use until the page closes.'))
      : t('The default settings are in use.');
  }

  function forgetSettings() {
    if (module._vantrel_upgrading()) return;
    localStorage.removeItem(kStoredSettings);
    $('seed').value = '';
    $('start-word').value = '';
    $('remember').checked = false;
    sessionSettings = null;
    startSession(null);
    resetFile();
    $('settings-note').textContent = t('The default settings are in use.');
  }

  // The session in use with the cipher settings it has now: the stored ones, or the
  // defaults (what "Use these settings" chose for this page only is kept too).
  let sessionSettings = null;

  // The trusted keys to the module, for the session started next; false (the keys before
  // stay) when the text holds something that is no public key.
  function setTrusted(text) {
    const answer = withText(text, (pointer) => JSON.parse(module.UTF8ToString(module._vantrel_set_trusted(pointer))));
    if (answer.error) {
      $('trust-note').textContent = t('Not a minisign public key: %1. The keys before stay in use.', answer.error);
      return false;
    }
    trustedKeys = answer.keys;
    $('trust-note').textContent = trustedKeys.length
      ? t('Only firmware signed by one of these keys loads:') + '\n' +
        trustedKeys.map((k) => k.id + (k.comment ? ' (' + k.comment + ')' : '')).join('\n')
      : t('No trusted key: firmware loads without a signature check.');
    return true;
  }

  function applyKeys(text) {
    if (module._vantrel_upgrading()) {
      $('trust-note').textContent = t('Not during an upgrade.');
      return;
    }
    if (!setTrusted(text)) return;
    if (text.trim()) {
      localStorage.setItem(kStoredKeys, text);
    } else {
      localStorage.removeItem(kStoredKeys);
    }
    $('trusted-keys').value = text;
    // Loaded under the keys before, the file goes: it must meet these.
    startSession(sessionSettings);
    resetFile();
  }

  function resetFile() {
    file = null;
    showFile(null);
    hideResult();
    showNote('');
  }

  // --- Start ------------------------------------------------------------------------

  // Files dragged over the page load as the chooser's would, when the chooser could open;
  // any other time a drop only says so (the browser would otherwise open the file itself,
  // leaving the page).
  function watchDrops() {
    const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
    let depth = 0; // dragenter and dragleave come for every element crossed
    const hint = (shown) => {
      $('drop-hint').hidden = !shown;
    };
    document.addEventListener('dragenter', (event) => {
      if (!carriesFiles(event)) return;
      depth += 1;
      hint(canLoad());
    });
    document.addEventListener('dragleave', (event) => {
      if (!carriesFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) hint(false);
    });
    document.addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = canLoad() ? 'copy' : 'none';
    });
    document.addEventListener('drop', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth = 0;
      hint(false);
      if (canLoad()) {
        chooseFiles(event.dataTransfer.files);
      } else {
        showNote(module._vantrel_upgrading() ? t('Not during an upgrade.')
          : t('A file can be dropped once Loader is offered: connect the RX4 first.'));
      }
    });
  }

  async function main() {
    i18n.translatePage(document);
    $('status').textContent = shown($('status').textContent);
    $('connect').disabled = true;
    if (!hid) {
      $('no-webhid').hidden = false;
      $('status').textContent = t('WebHID is not available');
      return;
    }
    ed25519 = VantrelSignatures.ed25519Available(window.crypto && crypto.subtle);
    module = await VantrelWeb({onEvent, onOutputReport});
    module._vantrel_crypto_available((await ed25519) ? 1 : 0);
    const keys = localStorage.getItem(kStoredKeys) || '';
    $('trusted-keys').value = keys;
    setTrusted(keys);
    const stored = storedSettings();
    sessionSettings = stored;
    startSession(stored);
    if (stored) $('settings-note').textContent = t('Settings kept on this computer are in use.');
    setInterval(() => module._vantrel_tick(), kTickMs);

    drawButtons();
    watchDrops();
    $('connect').addEventListener('click', connect);
    $('loader').addEventListener('click', () => $('file').click());
    $('file').addEventListener('change', () => {
      const chosen = Array.from($('file').files);
      $('file').value = '';
      chooseFiles(chosen);
    });
    $('file').addEventListener('cancel', noFileChosen);
    $('upgrade').addEventListener('click', startUpgrade);
    $('apply').addEventListener('click', applySettings);
    $('forget').addEventListener('click', forgetSettings);
    $('trust').addEventListener('click', () => applyKeys($('trusted-keys').value));
    $('untrust').addEventListener('click', () => applyKeys(''));
    hid.addEventListener('disconnect', onDisconnect);
    hid.addEventListener('connect', (event) => {
      if (!device && event.device.vendorId === kVendorId && event.device.productId === kProductId) {
        useDevice(event.device);
      }
    });
    window.addEventListener('beforeunload', (event) => {
      if (!module._vantrel_upgrading()) return;
      event.preventDefault();
      event.returnValue = t('The upgrade is still running. Leave the page and stop it?');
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
