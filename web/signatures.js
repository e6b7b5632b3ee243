// The Ed25519 half of a signature check, for the page and its tests: the module names the
// verifications a chosen file's signature needs (BLAKE2b and the rules are the module's),
// the browser's WebCrypto makes them, and the verdicts go back before the module loads
// the file. Nothing here decides whether a file loads.
'use strict';

(function (root) {
  // RFC 8032's first test vector (an empty message): a browser that verifies it, and
  // refuses it with one byte more, has Ed25519.
  const kTestKey = 'd75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a';
  const kTestSignature = 'e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555f' +
    'b8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b';

  function fromHex(text) {
    return new Uint8Array(text.match(/../g).map((pair) => parseInt(pair, 16)));
  }

  async function verify(subtle, key, signature, message) {
    const imported = await subtle.importKey('raw', key, {name: 'Ed25519'}, false, ['verify']);
    return subtle.verify({name: 'Ed25519'}, imported, signature, message);
  }

  // Whether `subtle` (crypto.subtle) verifies Ed25519; Chrome and Edge do from version 137.
  async function ed25519Available(subtle) {
    if (!subtle) return false;
    try {
      const key = fromHex(kTestKey);
      const signature = fromHex(kTestSignature);
      return (await verify(subtle, key, signature, new Uint8Array(0))) &&
        !(await verify(subtle, key, signature, new Uint8Array(1)));
    } catch (error) {
      return false;
    }
  }

  // The verifications the module asks for the bytes at `pointer` and the signature text
  // at `signaturePointer`, made; returns a function that hands the verdicts in, to be
  // called in the same turn as the load (so that no other file's checks come between).
  async function verifySignature(module, subtle, pointer, length, signaturePointer, signatureLength) {
    const asked = JSON.parse(module.UTF8ToString(
      module._vantrel_signature_checks(pointer, length, signaturePointer, signatureLength)));
    // Copies now: the module's memory may move while the browser verifies.
    const checks = asked.checks.map((c) => ({
      key: module.HEAPU8.slice(c.key, c.key + 32),
      signature: module.HEAPU8.slice(c.signature, c.signature + 64),
      message: module.HEAPU8.slice(c.message, c.message + c.length),
    }));
    const verdicts = await Promise.all(checks.map((c) =>
      verify(subtle, c.key, c.signature, c.message).catch(() => false)));
    return () => verdicts.forEach((valid, index) =>
      module._vantrel_signature_verdict(asked.collection, index, valid ? 1 : 0));
  }

  const api = {ed25519Available, verifySignature};
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.VantrelSignatures = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
