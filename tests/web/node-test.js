// The page's module against the simulated RX4, both WebAssembly, in Node: what the
// module reads from firmware files (against the native CLI's `info`), and upgrades that
// succeed, survive a lost reply, fail verification, or lose the device.
//
//   node tests/web/node-test.js BUILD_DIR VANTREL_BINARY
//
// BUILD_DIR is the wasm preset's build folder (page/ and test/ in it).
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {createFakeHid} = require('./fake-hid.js');
const signatures = require('../../web/signatures.js');
const i18n = require('../../web/i18n.js');
// A text of the module's, {format, args}, in its English.
const english = i18n.forCatalogue('').shownText;
const {subtle} = require('node:crypto').webcrypto;

const [buildDir, vantrel] = process.argv.slice(2);
const root = path.resolve(__dirname, '..', '..');
const CMD_PROGRAM = 3;

// The page's glue in a few lines: the module's events and reports on one side, the fake
// device on the other.
class CPage {
  constructor(web) {
    this.web = web;
    this.events = [];
    this.waiters = [];
    this.device = null;
    web.onEvent = (e) => this.onEvent(e);
    web.onOutputReport = (id, data) => {
      const device = this.device;
      if (device) this.sendChain = this.sendChain.then(() => device.sendReport(id, data)).catch(() => {});
    };
    this.sendChain = Promise.resolve();
    this.tick = setInterval(() => web._vantrel_tick(), 5);
  }

  onEvent(e) {
    this.events.push(e);
    for (const text of [e.text, e.caption]) if (text && e.type !== 'records') moduleTexts.add(text);
    this.waiters = this.waiters.filter((w) => !w(e));
  }

  // The first event (from now on, or already seen since `from`) that `match` accepts.
  waitFor(match, timeoutMs, from = this.events.length) {
    const seen = this.events.slice(from).find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no such event in ' + timeoutMs + ' ms; saw ' +
        JSON.stringify(this.events.slice(from).filter((e) => e.type !== 'progress')))), timeoutMs);
      this.waiters.push((e) => {
        if (!match(e)) return false;
        clearTimeout(timer);
        resolve(e);
        return true;
      });
    });
  }

  start() {
    this.events = [];
    this.web._vantrel_start_defaults();
  }

  attach(fake) {
    this.device = fake.device;
    fake.hid.addEventListener('disconnect', (event) => {
      if (event.device !== this.device) return;
      this.device = null;
      this.web._vantrel_detach();
    });
    fake.device.addEventListener('inputreport', (event) => {
      const bytes = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
      this.withBytes(bytes, (pointer, length) => this.web._vantrel_input(pointer, length));
    });
    return fake.device.open().then(() => this.withText(fake.device.productName,
      (name) => this.web._vantrel_attach(name, fake.device.vendorId, fake.device.productId)));
  }

  // `bytes` null: the page could not read the file, and the module must hold none.
  load(name, bytes) {
    const from = this.events.length;
    this.withText(name, (n) => bytes
      ? this.withBytes(bytes, (p, l) => assert.equal(this.web._vantrel_load(n, p, l, 0, -1), 1))
      : assert.equal(this.web._vantrel_load(n, 0, -1, 0, -1), 0));
    return this.loaded(from);
  }

  // As the page loads a file with its signature text (null: none chosen): the browser's
  // verdicts first, unless `skipVerdicts`.
  async loadSigned(name, bytes, signature, {skipVerdicts = false, loadInstead = null} = {}) {
    const text = signature === null ? null : new TextEncoder().encode(signature);
    const pointer = this.web._malloc(Math.max(1, bytes.length));
    const sigPointer = this.web._malloc(Math.max(1, text ? text.length : 0));
    try {
      this.web.HEAPU8.set(bytes, pointer);
      if (text) this.web.HEAPU8.set(text, sigPointer);
      const sigLength = text ? text.length : -1;
      const handIn = await signatures.verifySignature(this.web, subtle, pointer, bytes.length, sigPointer, sigLength);
      if (!skipVerdicts) handIn();
      // The page's bytes changed between the checks and the load (the same length).
      if (loadInstead) this.web.HEAPU8.set(loadInstead, pointer);
      const from = this.events.length;
      this.withText(name, (n) => assert.equal(this.web._vantrel_load(n, pointer, bytes.length, sigPointer, sigLength), 1));
      return this.loaded(from);
    } finally {
      this.web._free(pointer);
      this.web._free(sigPointer);
    }
  }

  loaded(from) {
    const info = JSON.parse(this.web.UTF8ToString(this.web._vantrel_info()));
    const refused = this.events.slice(from).find((e) => e.type === 'result');
    const error = JSON.parse(this.web.UTF8ToString(this.web._vantrel_load_error()));
    return {info, refused, error};
  }

  // The page's trusted keys (text as in its settings) for the session started next.
  trust(text) {
    return this.withText(text, (t) => JSON.parse(this.web.UTF8ToString(this.web._vantrel_set_trusted(t))));
  }

  withBytes(bytes, call) {
    const pointer = this.web._malloc(Math.max(1, bytes.length));
    this.web.HEAPU8.set(bytes, pointer);
    try {
      return call(pointer, bytes.length);
    } finally {
      this.web._free(pointer);
    }
  }

  withText(text, call) {
    return this.withBytes(new TextEncoder().encode(text + '\0'), (pointer) => call(pointer));
  }

  close() {
    clearInterval(this.tick);
  }
}

function nativeInfo(file) {
  const run = childProcess.spawnSync(vantrel, ['info', '--json', file], {encoding: 'utf8'});
  return {status: run.status, out: run.stdout, err: run.stderr.split('\n')[0]};
}

// The examples and files broken in the ways a download or a mix-up breaks them.
function firmwareCases(dir) {
  const demo = fs.readFileSync(path.join(root, 'examples', 'rx4-demo.hex'));
  const flipped = Buffer.from(demo);
  flipped[9000] ^= 0x20;
  const cases = {
    'rx4-demo.hex': demo,
    'rx4-demo-plain.hex': fs.readFileSync(path.join(root, 'examples', 'rx4-demo-plain.hex')),
    'truncated.hex': demo.subarray(0, 5000),
    'flipped.hex': flipped,
    'empty.hex': Buffer.alloc(0),
  };
  return Object.entries(cases).map(([name, bytes]) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    return {name, file, bytes};
  });
}

// A small firmware of its own, enciphered by the native tool: its window (64 bytes) and
// CRC differ from the demo's, which starts at the same address.
function otherFirmware(dir) {
  const lines = [':020000041D00DD'];
  for (let offset = 0; offset < 64; offset += 16) {
    const record = [16, offset >> 8, offset & 0xff, 0];
    for (let i = 0; i < 16; i++) record.push((offset + i) * 7 & 0xff);
    record.push(-record.reduce((a, b) => a + b, 0) & 0xff);
    lines.push(':' + Buffer.from(record).toString('hex').toUpperCase());
  }
  lines.push(':00000001FF');
  const plain = path.join(dir, 'other-plain.hex');
  const enciphered = path.join(dir, 'other.hex');
  fs.writeFileSync(plain, lines.join('\r\n') + '\r\n');
  childProcess.execFileSync(vantrel, ['encrypt', plain, '-o', enciphered]);
  return {bytes: fs.readFileSync(enciphered), info: JSON.parse(nativeInfo(enciphered).out)};
}

const tests = [];
const test = (name, run) => tests.push({name, run});
// Every text the module told the page in these tests (statuses, boxes): the page shows
// them in the user's language.
const moduleTexts = new Set();

test('info equals the native CLI on the examples and on broken files', async (page) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));
  try {
    for (const c of firmwareCases(dir)) {
      const native = nativeInfo(c.file);
      const web = page.load(c.name, c.bytes);
      if (native.status === 0) {
        const expected = JSON.parse(native.out);
        delete expected.file;
        assert.deepEqual(web.info, expected, c.name);
        assert.equal(web.refused, undefined, c.name);
      } else {
        assert.equal(native.status, 3, c.name + ': ' + native.err);
        assert.deepEqual(web.info, {}, c.name);
        const where = web.error.line ? 'line ' + web.error.line + ': ' : '';
        assert.equal('vantrel: ' + c.file + ': ' + where + web.error.message, native.err, c.name);
        assert.equal(web.refused.text, 'Hex file loading failed!', c.name);
        assert.ok(web.refused.warning, c.name);
        // The box names the file and the line, or says what the file really is; what to
        // do about it is the page's to say.
        const plain = c.name === 'rx4-demo-plain.hex';
        const expected = plain
          ? /^rx4-demo-plain\.hex: the file is a plain Intel HEX text, not an enciphered firmware file\.$/
          : new RegExp('^' + c.name.replace('.', '\\.') + ': ' + where);
        assert.match(english(web.refused.detail), expected, c.name);
        assert.equal(web.refused.plainText, plain, c.name);
      }
    }
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('a file chosen under any name replaces the one loaded before, or leaves none loaded', async (page) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));
  try {
    const demo = fs.readFileSync(path.join(root, 'examples', 'rx4-demo.hex'));
    const other = otherFirmware(dir);
    const demoWindow = page.load('rx4-demo.hex', demo).info.window;
    assert.notEqual(demoWindow.crc, other.info.window.crc);
    // Folders of the module's file system, the name of the file loaded before, names
    // that are no file name at all.
    for (const name of ['tmp', 'dev', 'proc', 'home', 'rx4-demo.hex', '.', '..', '', 'a/../b.hex', 'x\\y']) {
      assert.deepEqual(page.load('rx4-demo.hex', demo).info.window, demoWindow, name);
      const {info, refused} = page.load(name, other.bytes);
      assert.equal(refused, undefined, name);
      assert.deepEqual(info.window, other.info.window, JSON.stringify(name));
    }
    // A refused file, or one the page could not read, unloads the one before.
    const cases = [
      ['tmp', demo.subarray(0, 5000), /^tmp: line 112: /],
      ['dev', null, /^dev: /],
    ];
    for (const [name, bytes, reason] of cases) {
      assert.ok(page.load('rx4-demo.hex', demo).info.window, name);
      const from = page.events.length;
      const {info, refused} = page.load(name, bytes);
      assert.deepEqual(info, {}, name);
      assert.equal(refused.text, 'Hex file loading failed!', name);
      assert.match(english(refused.detail), reason, name);
      assert.ok(!page.events.slice(from).some((e) => e.type === 'button' && e.button === 'upgrade' && e.enabled), name);
      assert.equal(page.web._vantrel_upgrade(), 0, name);
    }
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

// Connects, loads the demo, clicks Upgrade and returns the outcome event.
async function upgrade(page, fake, timeoutMs) {
  await page.attach(fake);
  await page.waitFor((e) => e.type === 'status' && e.text === 'Connected', 5000);
  const demo = fs.readFileSync(path.join(root, 'examples', 'rx4-demo.hex'));
  const {info, refused} = page.load('rx4-demo.hex', demo);
  assert.equal(refused, undefined);
  await page.waitFor((e) => e.type === 'button' && e.button === 'upgrade' && e.enabled, 1000, 0);
  const from = page.events.length;
  assert.equal(page.web._vantrel_upgrade(), 1);
  assert.equal(page.web._vantrel_upgrading(), 1);
  const result = await page.waitFor((e) => e.type === 'outcome', timeoutMs);
  // The session connects anew first; the upgrade's own phases follow.
  const phases = page.events.slice(from).filter((e) => e.type === 'phase').map((e) => e.phase);
  return {result, info, phases: phases.slice(phases.indexOf('erasing'))};
}

test('an upgrade with the device\'s realistic timing ends "Programming completed!" with the file in flash', async (page, sim) => {
  const fake = createFakeHid(sim, {options: ''});
  const started = performance.now();
  const {result, info, phases} = await upgrade(page, fake, 30000);
  assert.equal(result.text, 'Programming completed!');
  assert.equal(result.caption, 'Upgrade finished');
  assert.equal(result.warning, false);
  assert.deepEqual(phases, ['erasing', 'programming', 'verifying', 'done']);
  assert.equal(fake.flashCrc(info.window.start, info.window.length), info.window.crc);
  // The figures the command line reports, from the same session.
  assert.equal(result.kind, 'completed');
  assert.equal(result.step, 'verify');
  assert.deepEqual([result.start, result.length, result.imageCrc, result.deviceCrc],
    [info.window.start, info.window.length, info.window.crc, info.window.crc]);
  assert.equal(result.records, info.record_count);
  assert.equal(result.bytes, 6176);
  assert.ok(result.elapsedMs > 400, 'the erase alone takes 400 ms: ' + result.elapsedMs);
  assert.equal(result.leftBootloader, true);
  assert.equal(page.web._vantrel_upgrading(), 0);
  // The run request follows: the device leaves its bootloader and the page hears so.
  await page.waitFor((e) => e.type === 'status' && e.text === 'Disconnected', 2000, 0);
  console.log('    upgrade took ' + Math.round(performance.now() - started) + ' ms');
});

test('a lost reply costs one re-sent batch, not the upgrade', async (page, sim) => {
  const clean = createFakeHid(sim, {options: 'fast'});
  assert.equal((await upgrade(page, clean, 30000)).result.text, 'Programming completed!');
  const batches = clean.frames(CMD_PROGRAM);
  page.start();
  const fake = createFakeHid(sim, {options: 'fast,lose_reply=4'});
  const {result, info} = await upgrade(page, fake, 30000);
  assert.equal(result.text, 'Programming completed!');
  assert.equal(fake.flashCrc(info.window.start, info.window.length), info.window.crc);
  assert.equal(fake.frames(CMD_PROGRAM), batches + 1);
});

test('a flash that disagrees ends "Verification failed!" and the device is not started', async (page, sim) => {
  const fake = createFakeHid(sim, {options: 'fast,flip_bit'});
  const {result} = await upgrade(page, fake, 30000);
  assert.equal(result.text, 'Verification failed!');
  assert.equal(result.caption, 'Upgrade error');
  assert.ok(result.warning);
  assert.equal(result.kind, 'verification_failed');
  assert.equal(result.step, 'verify');
  assert.notEqual(result.deviceCrc, result.imageCrc);
  assert.equal(fake.frames(5), 0, 'the run request was sent');
  // The device stays in its bootloader, so the upgrade may be started again at once
  // with the same file: never "Disconnected" with the buttons off in between.
  const from = page.events.indexOf(result);
  const after = () => page.events.slice(from);
  assert.equal(page.web._vantrel_upgrading(), 0);
  for (const button of ['loader', 'upgrade']) {
    const told = after().filter((e) => e.type === 'button' && e.button === button);
    assert.ok(told.length > 0 && told.every((e) => e.enabled), button + ': ' + JSON.stringify(told));
  }
  assert.ok(!after().some((e) => e.type === 'status' && e.text === 'Disconnected'));
  // flip_bit flips once: the second upgrade of the same file completes.
  const second = page.events.length;
  assert.equal(page.web._vantrel_upgrade(), 1);
  const again = await page.waitFor((e) => e.type === 'outcome', 30000, second);
  assert.equal(again.text, 'Programming completed!');
  assert.equal(fake.flashCrc(again.start, again.length), again.imageCrc);
});

// The outcome's cause and figure lines as the page shows them: a failed verify, then the
// success that follows, in German and in Chinese as the dialogs word them, and in
// English, the command line's words, unchanged.
test('the outcome\'s cause and figures read in the user\'s language, as in the dialogs', async (page, sim) => {
  const fake = createFakeHid(sim, {options: 'fast,flip_bit'});
  const {result: failed} = await upgrade(page, fake, 30000);
  assert.equal(failed.kind, 'verification_failed');
  const second = page.events.length;
  assert.equal(page.web._vantrel_upgrade(), 1);
  const completed = await page.waitFor((e) => e.type === 'outcome', 30000, second);
  assert.equal(completed.kind, 'completed');
  const device = '0x' + failed.deviceCrc.toString(16).toUpperCase().padStart(4, '0');
  const window = '0x9D000000-0x9D0017FF';
  const cases = [
    ['de', failed, `Der CRC des Geräts ist ${device}, der der Datei 0x66EA.`,
      [/^6176 Bytes \(389 Datensätze\) in \d+\.\d s programmiert, \d+\.\d KiB\/s$/,
        `CRC über ${window}: Gerät ${device}, Datei 0x66EA`]],
    ['de', completed, '',
      [/^6176 Bytes \(389 Datensätze\) in \d+\.\d s programmiert, \d+\.\d KiB\/s$/,
        `CRC 0x66EA über ${window} überprüft`,
        '32 Bytes außerhalb des Programmspeichers (Boot, Konfiguration) sind nicht abgedeckt',
        'Unsigniert: Kein vertrauenswürdiger Schlüssel ist eingerichtet']],
    ['zh_CN', failed, `设备的 CRC 为 ${device}，文件的为 0x66EA。`,
      [/^已编程 6176 字节（389 条记录），用时 \d+\.\d s，\d+\.\d KiB\/s$/,
        `${window} 上的 CRC：设备的为 ${device}，文件的为 0x66EA`]],
    ['zh_CN', completed, '',
      [/^已编程 6176 字节（389 条记录），用时 \d+\.\d s，\d+\.\d KiB\/s$/,
        `已校验 ${window} 上的 CRC 0x66EA`, '程序闪存以外的 32 字节（引导区、配置区）未被覆盖',
        '未签名：未配置受信任的密钥']],
    ['', failed, `The device's CRC is ${device}, the file's 0x66EA.`,
      [/^Programmed 6176 bytes \(389 records\) in \d+\.\d s, \d+\.\d KiB\/s$/,
        `CRC over ${window}: the device's ${device}, the file's 0x66EA`]],
  ];
  for (const [catalogue, outcome, cause, figures] of cases) {
    const name = (catalogue || 'en') + ' ' + outcome.kind;
    const reader = i18n.forCatalogue(catalogue);
    const shownCause = outcome.cause.format ? i18n.asSentence(reader.shownText(outcome.cause)) : '';
    assert.equal(shownCause, cause, name);
    const lines = outcome.figures.map(reader.shownText);
    assert.equal(lines.length, figures.length, name + ': ' + lines.join(' | '));
    lines.forEach((line, i) => (typeof figures[i] === 'string'
      ? assert.equal(line, figures[i], name) : assert.match(line, figures[i], name)));
  }
});

test('an unplug while programming disconnects and ends in a failure, never a success', async (page, sim) => {
  const fake = createFakeHid(sim, {options: 'fast,unplug_in=program'});
  const {result} = await upgrade(page, fake, 20000);
  assert.ok(page.events.some((e) => e.type === 'status' && e.text === 'Disconnected'));
  assert.equal(result.kind, 'removed');
  assert.equal(result.step, 'program');
  assert.ok(result.warning);
  assert.equal(page.web._vantrel_upgrading(), 0);
});

// New settings start the page's session anew with the device still attached: the new
// session takes the device and upgrades with a file made under those settings.
test('a session started anew with other settings upgrades a file made with them', async (page, sim) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));
  try {
    const seeded = path.join(dir, 'seed7.hex');
    const made = childProcess.spawnSync(vantrel, ['encrypt', path.join(root, 'examples', 'rx4-demo-plain.hex'),
      '-o', seeded, '--seed', '7'], {encoding: 'utf8'});
    assert.equal(made.status, 0, made.stderr);
    const fake = createFakeHid(sim, {options: 'fast'});
    await page.attach(fake);
    await page.waitFor((e) => e.type === 'status' && e.text === 'Connected', 5000);
    // Refused under the settings before.
    assert.equal(page.load('seed7.hex', fs.readFileSync(seeded)).refused.text, 'Hex file loading failed!');
    assert.equal(page.web._vantrel_start(7, 0xb7e15163), 1);
    await page.withText(fake.device.productName,
      (name) => page.web._vantrel_attach(name, fake.device.vendorId, fake.device.productId));
    await page.waitFor((e) => e.type === 'button' && e.button === 'loader' && e.enabled, 5000);
    const {info, refused} = page.load('seed7.hex', fs.readFileSync(seeded));
    assert.equal(refused, undefined);
    await page.waitFor((e) => e.type === 'button' && e.button === 'upgrade' && e.enabled, 1000, 0);
    const from = page.events.length;
    assert.equal(page.web._vantrel_upgrade(), 1);
    const result = await page.waitFor((e) => e.type === 'outcome', 30000, from);
    assert.equal(result.text, 'Programming completed!', JSON.stringify(result));
    assert.equal(fake.flashCrc(info.window.start, info.window.length), info.window.crc);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

// RFC 7693's self-test (its Appendix E): the input and key bytes of a length, from a
// Fibonacci-like sequence.
function selfTestSequence(length, seed) {
  const out = new Uint8Array(length);
  let a = Math.imul(0xdead4bad, seed) >>> 0;
  let b = 1;
  for (let i = 0; i < length; i++) {
    const t = (a + b) >>> 0;
    a = b;
    b = t;
    out[i] = t >>> 24;
  }
  return out;
}

function blake2b(page, outLength, data, key = new Uint8Array(0)) {
  const web = page.web;
  const out = web._malloc(64);
  try {
    return page.withBytes(key, (k, kl) => page.withBytes(data, (d, dl) => {
      assert.equal(web._vantrel_blake2b(out, outLength, k, kl, d, dl), 1);
      return Buffer.from(web.HEAPU8.slice(out, out + outLength));
    }));
  } finally {
    web._free(out);
  }
}

test('BLAKE2b meets RFC 7693 (its example and its self-test) and OpenSSL at every block edge', async (page) => {
  assert.equal(blake2b(page, 64, Buffer.from('abc')).toString('hex'),
    'ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1' +
    '7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923');
  // Every digest length and input length of the self-test, unkeyed and keyed, hashed
  // into one BLAKE2b-256.
  const results = [];
  for (const outLength of [20, 32, 48, 64]) {
    for (const inLength of [0, 3, 128, 129, 255, 1024]) {
      const input = selfTestSequence(inLength, inLength);
      results.push(blake2b(page, outLength, input));
      results.push(blake2b(page, outLength, input, selfTestSequence(outLength, outLength)));
    }
  }
  assert.equal(blake2b(page, 32, Buffer.concat(results)).toString('hex'),
    'c23a7800d98123bd10f506c61e29da5603d763b8bbad2e737f5e765a7bccd475');
  const data = Buffer.alloc(1 << 20);
  for (let i = 0; i < data.length; i++) data[i] = (i * 2654435761) >>> 24;
  for (const length of [1, 127, 128, 129, 255, 256, 257, 1000, data.length]) {
    const part = data.subarray(0, length);
    assert.equal(blake2b(page, 64, part).toString('hex'),
      require('node:crypto').createHash('blake2b512').update(part).digest('hex'), 'length ' + length);
  }
  const out = page.web._malloc(1);
  assert.equal(page.web._vantrel_blake2b(out, 65, 0, 0, 0, 0), 0, 'a digest of 65 bytes');
  page.web._free(out);
});

// Debian's minisign: a key pair (no password), and a signature made with it.
function minisignKey(dir, name) {
  const made = childProcess.spawnSync('minisign', ['-G', '-W', '-p', path.join(dir, name + '.pub'),
    '-s', path.join(dir, name + '.key')], {encoding: 'utf8', input: ''});
  assert.equal(made.status, 0, made.stderr);
  return {pub: fs.readFileSync(path.join(dir, name + '.pub'), 'utf8'), key: path.join(dir, name + '.key')};
}

function minisignSign(key, file, comment, legacy = false) {
  const made = childProcess.spawnSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', key, '-m', file,
    '-x', file + '.minisig', '-t', comment], {encoding: 'utf8', input: ''});
  assert.equal(made.status, 0, made.stderr);
  return fs.readFileSync(file + '.minisig', 'utf8');
}

test('with a trusted key only a file minisign signed with it loads, and says who signed', async (page) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));
  try {
    const trusted = minisignKey(dir, 'trusted');
    const other = minisignKey(dir, 'other');
    const demo = fs.readFileSync(path.join(root, 'examples', 'rx4-demo.hex'));
    const file = path.join(dir, 'rx4-demo.hex');
    fs.writeFileSync(file, demo);
    const signed = minisignSign(trusted.key, file, 'RX4 demo 1.0');
    const legacy = minisignSign(trusted.key, file, 'RX4 demo, legacy', true);
    const byOther = minisignSign(other.key, file, 'RX4 demo 1.0');
    // As minisign names a key (without its leading zeros), and as this tool does.
    const idOf = (pub) => '0x' + pub.match(/minisign public key ([0-9A-F]+)/)[1].padStart(16, '0');
    const id = idOf(trusted.pub);
    const otherId = idOf(other.pub);
    const keys = page.trust(trusted.pub + '\n' + other.pub.split('\n')[1]);
    assert.deepEqual(keys.keys.map((k) => k.id), [id, otherId]);
    assert.match(page.trust('untrusted comment: x\nRWQnotbase64').error, /^key 1: /);
    page.trust(trusted.pub);
    page.start();

    const flipped = Buffer.from(demo);
    flipped[9000] ^= 0x20;
    const lines = signed.split('\n');
    const otherComment = [lines[0], lines[1], 'trusted comment: RX4 demo 2.0', lines[3]].join('\n');
    const cases = [
      // name, bytes, signature, cause, the detail's reason
      ['signed (ED)', demo, signed, null, 'signed by key ' + id + ' (RX4 demo 1.0)'],
      ['signed (Ed, legacy)', demo, legacy, null, 'signed by key ' + id + ' (RX4 demo, legacy)'],
      ['no signature', demo, null, 'not_signed', 'rx4-demo.hex: no signature file next to it (rx4-demo.hex.minisig)'],
      ['another key', demo, byOther, 'unknown_signer', 'rx4-demo.hex: signed by an unknown key ' + otherId],
      ['one byte changed', flipped, signed, 'changed_after_signing', 'rx4-demo.hex: changed after signing'],
      ['trusted comment changed', demo, otherComment, 'changed_after_signing',
        'rx4-demo.hex: the signature\'s trusted comment was changed after signing'],
      ['not a signature', demo, 'untrusted comment: x\n', 'bad_signature_file',
        'rx4-demo.hex.minisig: is not a minisign signature'],
      ['a signature file far too large', demo, signed + ' '.repeat(5000), 'bad_signature_file',
        'rx4-demo.hex.minisig: is larger than 4096 bytes'],
    ];
    for (const [what, bytes, signature, cause, reason] of cases) {
      // The file loaded before goes whatever happens: a refusal leaves none loaded.
      assert.ok((await page.loadSigned('rx4-demo.hex', demo, signed)).info.window, what);
      const {info, refused, error} = await page.loadSigned('rx4-demo.hex', bytes, signature);
      if (!cause) {
        assert.equal(refused, undefined, what);
        assert.equal(info.signer, reason, what);
        assert.equal(info.window.crc, 0x66ea, what);
        continue;
      }
      assert.deepEqual(info, {}, what);
      assert.equal(error.cause, cause, what);
      assert.equal(refused.text, 'Hex file loading failed!', what);
      assert.ok(english(refused.detail).startsWith(reason), what + ': ' + english(refused.detail));
    }
    // Verdicts on one file's bytes do not let others load in their place, however alike.
    const swapped = await page.loadSigned('rx4-demo.hex', demo, signed, {loadInstead: flipped});
    assert.equal(swapped.error.cause, 'changed_after_signing');
    // Verdicts the browser never gave are no verdicts: the file does not load.
    const unchecked = await page.loadSigned('rx4-demo.hex', demo, signed, {skipVerdicts: true});
    assert.equal(unchecked.error.cause, 'changed_after_signing');
    // Nor do a file's verdicts count for another one's checks.
    const collection = JSON.parse(page.web.UTF8ToString(page.web._vantrel_signature_checks(0, -1, 0, -1))).collection;
    assert.equal(page.web._vantrel_signature_verdict(collection - 1, 0, 1), 0);
    // With no trusted key, files load unsigned as before.
    page.trust('');
    page.start();
    const {info, refused} = page.load('rx4-demo.hex', demo);
    assert.equal(refused, undefined);
    assert.equal(info.signer, undefined);
  } finally {
    page.trust('');
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

// The texts the page uses: its data-i18n elements and attributes, and every t('...') of
// app.js, which takes literals only (concatenated or not), so that all can be found.
function pageTexts() {
  const web = path.join(root, 'web');
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const decode = (text) => text.replace(/&nbsp;/g, '\u00a0').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  const texts = new Set();
  // As i18n.keyOf reads an element: child elements as %1, %2 ..., white space as one space.
  for (const m of html.matchAll(/<(\w+)\b[^>]*\bdata-i18n\b(?!-)[^>]*>([\s\S]*?)<\/\1>/g)) {
    let n = 0;
    const inner = m[2].replace(/<(\w+)\b[^>]*>[\s\S]*?<\/\1>/g, () => '%' + ++n);
    texts.add(decode(inner).replace(/\s+/g, ' ').trim());
  }
  for (const m of html.matchAll(/<\w+\b([^>]*\bdata-i18n-attrs="([^"]*)"[^>]*)>/g)) {
    for (const name of m[2].split(/\s+/)) {
      const value = m[1].match(new RegExp('\\s' + name + '="([^"]*)"'));
      assert.ok(value, name + ' is not set in ' + m[0]);
      texts.add(decode(value[1]));
    }
  }
  const js = fs.readFileSync(path.join(web, 'app.js'), 'utf8');
  const unquote = (literal) => literal.slice(1, -1).replace(/\\(.)/g, (w, c) => ({n: '\n'}[c] || c));
  let literals = 0;
  for (const m of js.matchAll(/\bt\(\s*((?:'(?:[^'\\]|\\.)*'\s*\+?\s*)+)[,)]/g)) {
    literals += 1;
    texts.add([...m[1].matchAll(/'(?:[^'\\]|\\.)*'/g)].map((l) => unquote(l[0])).join(''));
  }
  assert.equal(literals, [...js.matchAll(/\bt\(/g)].length, 'a t() call without a literal text');
  for (const m of js.matchAll(/\bshown\('((?:[^'\\]|\\.)*)'\)/g)) texts.add(unquote("'" + m[1] + "'"));
  return texts;
}

// A Qt catalogue's translations by their English source.
function qtCatalogue(language) {
  const ts = fs.readFileSync(path.join(root, 'res', 'translations', 'vantrel_' + language + '.ts'), 'utf8');
  const decode = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, '\'').replace(/&amp;/g, '&');
  const table = new Map();
  for (const m of ts.matchAll(/<source>([\s\S]*?)<\/source>\s*<translation[^>]*>([\s\S]*?)<\/translation>/g)) {
    table.set(decode(m[1]), decode(m[2]));
  }
  return table;
}

// The texts the outcome report and the refused file's description mark for the
// catalogues: the module tells them as formats with their figures, and the page looks
// each up as the dialogs do.
function reportTexts() {
  const source = ['session/OutcomeReport.cpp', 'dialog/RefusedFile.cpp']
    .map((file) => fs.readFileSync(path.join(root, 'src', file), 'utf8')).join('\n');
  const unquote = (body) => body.replace(/\\(.)/g, (w, c) => ({n: '\n'}[c] || c));
  const texts = new Set();
  for (const m of source.matchAll(/VANTREL_TEXT\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)/g)) {
    texts.add([...m[1].matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((l) => unquote(l[1])).join(''));
  }
  return texts;
}

test('every catalogue has every text the page uses, the module\'s among them, as the dialogs translate them', async () => {
  const used = pageTexts();
  const report = reportTexts();
  assert.ok(report.has('CRC over %1: the device\'s %2, the file\'s %3') && report.size > 40, [...report].join(', '));
  for (const text of report) used.add(text);
  assert.ok(used.has('Vantrel: Korvane RX4 firmware upgrade'), 'the page title');
  assert.ok(used.has('Upgrade progress') && used.has('Connect'), 'names and buttons');
  assert.ok(moduleTexts.has('Programming completed!') && moduleTexts.has('Hex file loading failed!'),
    [...moduleTexts].join(', '));
  for (const language of ['de', 'fr', 'es', 'zh_CN']) {
    const catalogue = i18n.catalogues[language];
    const qt = qtCatalogue(language);
    const missing = [...used, ...moduleTexts].filter((text) => !Object.hasOwn(catalogue, text));
    assert.deepEqual(missing, [], language + ' lacks these');
    for (const [english, translated] of Object.entries(catalogue)) {
      if (qt.has(english)) assert.equal(translated, qt.get(english), language + ': ' + english);
      // What is filled in, all of it, and nothing else.
      const holes = (text) => (text.match(/%\d/g) || []).sort().join();
      assert.equal(holes(translated), holes(english), language + ': ' + english);
      assert.notEqual(translated.trim(), '', language + ': ' + english);
    }
    const unused = Object.keys(catalogue).filter((text) => !used.has(text) && !qt.has(text));
    assert.deepEqual(unused, [], language + ': texts the page no longer uses');
  }
});

test('the language is the first of the user\'s that has a catalogue; English otherwise', async () => {
  const cases = [
    [['de-DE', 'en'], 'de'],
    [['en-GB', 'de'], ''],
    [['pt-BR', 'fr-CA', 'de'], 'fr'],
    [['es-419'], 'es'],
    [['zh-CN'], 'zh_CN'],
    [['zh-Hans-SG'], 'zh_CN'],
    [['zh'], 'zh_CN'],
    [['zh-TW', 'es'], 'es'],
    [['zh-Hant', 'zh-HK'], ''],
    [['ja', 'ko'], ''],
    [[], ''],
  ];
  for (const [languages, catalogue] of cases) {
    assert.equal(i18n.chooseCatalogue(languages), catalogue, JSON.stringify(languages));
  }
  const german = i18n.forLanguages(['de']);
  assert.equal(german.t('No file chosen; %1 stays loaded.', 'a.hex'), 'Keine Datei gewählt; a.hex bleibt geladen.');
  assert.equal(german.shown('Programming completed!'), 'Programmierung abgeschlossen!');
  // A text of the module's that no catalogue has stays as the module wrote it.
  assert.equal(german.shown('a new text'), 'a new text');
  assert.equal(i18n.forLanguages(['en']).t('%1 bytes', '17,417'), '17,417 bytes');
});

async function main() {
  const VantrelWeb = require(path.resolve(buildDir, 'page', 'vantrel-web.js'));
  const VantrelSim = require(path.resolve(buildDir, 'test', 'vantrel-sim.js'));
  // Handed over as bytes: this emscripten would fetch() a path, which Node's fetch refuses.
  const wasm = (dir, name) => fs.readFileSync(path.resolve(buildDir, dir, name));
  const web = await VantrelWeb({wasmBinary: wasm('page', 'vantrel-web.wasm')});
  const sim = await VantrelSim({wasmBinary: wasm('test', 'vantrel-sim.wasm')});
  const page = new CPage(web);
  let failed = 0;
  // The catalogues last: they are held to every text the module told in the tests before.
  tests.sort((a, b) => (a.name.startsWith('every catalogue') ? 1 : 0) - (b.name.startsWith('every catalogue') ? 1 : 0));
  for (const t of tests) {
    page.start();
    try {
      await t.run(page, sim);
      console.log('ok   ' + t.name);
    } catch (error) {
      failed += 1;
      console.log('FAIL ' + t.name + '\n' + (error.stack || error));
    }
    // The next test's device replaces this one's.
    page.device = null;
  }
  page.close();
  console.log(failed ? failed + ' of ' + tests.length + ' failed' : 'all ' + tests.length + ' passed');
  process.exit(failed ? 1 : 0);
}

main();
