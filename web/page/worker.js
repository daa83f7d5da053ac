// The page's worker: the WebAssembly module (VeskModule, put before this
// script by bundle.mjs) and core.js, behind messages. The page starts a few
// of these from the text of its own <script id="vesk-worker"> element, so
// that it works opened from disk too; where a browser refuses such workers,
// the page runs this same script on its own thread (see app.js).
//
// Messages in: {id, op: 'decode', file: Blob | bytes: ArrayBuffer, name,
// want: 'thumb' | 'rgba'} and {id, op: 'encode', rgba, width, height, form,
// coding}. Out: {id, result} or {id, error}; pixel buffers are transferred.
'use strict';

const veskReady = VeskModule().then((M) => self.VeskCore.wrap(M));

// The grid's pictures: a quarter of each side, every pixel the mean of a
// 4 x 4 square (each GD size divides by 4).
const THUMB_STEP = 4;
function thumbnail(rgba, width, height) {
  const tw = Math.floor(width / THUMB_STEP), th = Math.floor(height / THUMB_STEP);
  const out = new Uint8ClampedArray(tw * th * 4);
  const sums = new Uint32Array(tw * 3);
  for (let ty = 0; ty < th; ty++) {
    sums.fill(0);
    for (let dy = 0; dy < THUMB_STEP; dy++) {
      let p = ((ty * THUMB_STEP + dy) * width) * 4;
      for (let tx = 0; tx < tw; tx++) {
        let r = 0, g = 0, b = 0;
        for (let dx = 0; dx < THUMB_STEP; dx++, p += 4) {
          r += rgba[p];
          g += rgba[p + 1];
          b += rgba[p + 2];
        }
        sums[tx * 3] += r;
        sums[tx * 3 + 1] += g;
        sums[tx * 3 + 2] += b;
      }
    }
    const half = (THUMB_STEP * THUMB_STEP) >> 1, n = THUMB_STEP * THUMB_STEP;
    for (let tx = 0, q = ty * tw * 4; tx < tw; tx++, q += 4) {
      out[q] = (sums[tx * 3] + half) / n;
      out[q + 1] = (sums[tx * 3 + 1] + half) / n;
      out[q + 2] = (sums[tx * 3 + 2] + half) / n;
      out[q + 3] = 255;
    }
  }
  return { pixels: out, width: tw, height: th };
}

async function handle(message) {
  const core = await veskReady;
  if (message.op === 'decode') {
    const bytes = message.file ? new Uint8Array(await message.file.arrayBuffer()) : new Uint8Array(message.bytes);
    const result = core.decode(bytes, message.name);
    result.size = bytes.length;
    if (message.want === 'thumb') {
      if (result.rgba) result.thumb = thumbnail(result.rgba, result.width, result.height);
      result.rgba = null;
    }
    const transfer = [];
    if (result.rgba) transfer.push(result.rgba.buffer);
    if (result.thumb) transfer.push(result.thumb.pixels.buffer);
    return { result, transfer };
  }
  if (message.op === 'encode') {
    const result = core.encode(new Uint8Array(message.rgba), message.width, message.height, message.form, message.coding);
    return { result, transfer: result.bytes ? [result.bytes.buffer] : [] };
  }
  throw new Error('unknown request ' + message.op);
}

self.onmessage = (event) => {
  const message = event.data;
  handle(message).then(
    ({ result, transfer }) => self.postMessage({ id: message.id, result }, transfer),
    (error) => self.postMessage({ id: message.id, error: String((error && error.message) || error) }));
};
