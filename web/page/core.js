// The decoder and the encoders of the WebAssembly module (web/glue.cpp) as
// plain functions over byte arrays. The page's workers run it, and so do the
// tests in Node: both see exactly the same code.
(function (root) {
  'use strict';

  // vesk_status, vesk_form and vesk_coding of include/vesk.h, by number.
  const STATUS = ['ok', 'truncated', 'not-gd', 'bad-argument'];
  const FORMS = { gd2: 1, gd3: 2, headerless: 3, hhp: 4 };
  const CODINGS = { raw: 0, lz: 1, chain: 2, palette: 3 };

  function bytesOf(input) {
    if (input instanceof Uint8Array) return input;
    if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    throw new TypeError('expected bytes (Uint8Array or ArrayBuffer)');
  }

  function wrap(M) {
    // Memory may grow during any call: views are taken afresh after each.
    const u32 = (p, i) => M.HEAPU32[(p >> 2) + i];
    const i32 = (p, i) => M.HEAP32[(p >> 2) + i];

    function copyIn(bytes) {
      const p = M._malloc(Math.max(1, bytes.length));
      if (!p) throw new Error('out of memory');
      M.HEAPU8.set(bytes, p);
      return p;
    }

    function stringIn(text) {
      const size = M.lengthBytesUTF8(text) + 1;
      const p = M._malloc(size);
      if (!p) throw new Error('out of memory');
      M.stringToUTF8(text, p, size);
      return p;
    }

    // Decodes one picture. `name` (any script) decides the form as a file's
    // name does for the plug-in: ".HHP" alone makes the palette form; null
    // lets the content alone decide. See README.md for the fields.
    function decode(input, name) {
      const bytes = bytesOf(input);
      const data = copyIn(bytes);
      const namePtr = name == null ? 0 : stringIn(String(name));
      try {
        const p = M._vesk_web_decode(data, bytes.length, namePtr);
        if (!p) throw new Error('out of memory');
        const code = i32(p, 0);
        const refusal = i32(p, 1);
        const known = code !== 2 || refusal === 6;  // VESK_REFUSAL_NO_STREAM still says what it is
        const rgbaPtr = u32(p, 8);
        const result = {
          status: STATUS[code] || 'bad-argument',
          code,
          refusal,
          reason: M.UTF8ToString(code === 2 ? M._vesk_refusal_text(refusal) : M._vesk_status_text(code)),
          variant: known ? i32(p, 2) : null,
          form: known ? M.UTF8ToString(M._vesk_form_name(i32(p, 3))) : null,
          coding: known ? M.UTF8ToString(M._vesk_coding_name(i32(p, 4))) : null,
          letter: known && i32(p, 5) ? String.fromCharCode(i32(p, 5)) : '',
          width: known ? i32(p, 6) : 0,
          height: known ? i32(p, 7) : 0,
          rgba: rgbaPtr ? M.HEAPU8.slice(rgbaPtr, rgbaPtr + u32(p, 9)) : null,
        };
        M._vesk_web_free_picture(p);
        return result;
      } finally {
        M._free(data);
        if (namePtr) M._free(namePtr);
      }
    }

    // Writes a GD picture from top-down RGBA rows of the form's own size.
    // form: "gd2", "gd3", "headerless" or "hhp"; coding: "raw", "lz",
    // "chain" or "palette". The module checks the picture by decoding it
    // again before it returns it.
    function encode(rgba, width, height, form, coding) {
      const pixels = bytesOf(rgba);
      if (!(form in FORMS) || !(coding in CODINGS)) return { ok: false, why: 'unknown form or coding' };
      if (pixels.length !== width * height * 4) return { ok: false, why: 'the pixels do not fill the picture' };
      const data = copyIn(pixels);
      try {
        const p = M._vesk_web_encode(data, width, height, FORMS[form], CODINGS[coding]);
        if (!p) throw new Error('out of memory');
        const ok = i32(p, 0) === 1;
        const bytesPtr = u32(p, 5);
        const result = {
          ok,
          why: ok ? '' : M.UTF8ToString(u32(p, 7)),
          variant: ok ? i32(p, 1) : null,
          coloursBefore: u32(p, 2),
          coloursAfter: u32(p, 3),
          whitesChanged: u32(p, 4),
          bytes: ok ? M.HEAPU8.slice(bytesPtr, bytesPtr + u32(p, 6)) : null,
        };
        M._vesk_web_free_encoded(p);
        return result;
      } finally {
        M._free(data);
      }
    }

    return { decode, encode };
  }

  const api = { wrap, STATUS, FORMS, CODINGS };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.VeskCore = api;
})(typeof self !== 'undefined' ? self : this);
