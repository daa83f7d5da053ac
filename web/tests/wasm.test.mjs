// The WebAssembly decoder (the page's, through core.js) against the native
// one, byte for byte, on every sample and every file of the fuzz corpus; and
// the encoders behind the page's "Make a GD picture", checked natively.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { corpus, EXTENSIONS, FORM_SIZES, KINDS, native, paths, samples, scene, wasmCore } from './support.mjs';

const FORMS = ['any', 'gd2', 'gd3', 'headerless', 'hhp'];
const CODINGS = ['raw', 'lz', 'chain', 'palette'];
const STATUS = ['ok', 'truncated', 'not-gd', 'bad-argument'];

let core, scratch;
before(async () => {
  core = await wasmCore();
  scratch = mkdtempSync(join(tmpdir(), 'vesk-web-'));
});
after(() => rmSync(scratch, { recursive: true, force: true }));

// Every field of the page's answer against the native answer.
function same(page, nat, what) {
  assert.equal(page.status, STATUS[nat.status], `${what}: status`);
  assert.equal(page.code, nat.status, `${what}: code`);
  assert.equal(page.refusal, nat.refusal, `${what}: refusal`);
  assert.equal(page.reason, nat.status === 2 ? nat.refusal_text : nat.status_text, `${what}: reason`);
  const known = nat.status !== 2 || nat.refusal === 6;
  assert.equal(page.variant, known ? nat.variant : null, `${what}: variant`);
  assert.equal(page.form, known ? FORMS[nat.form] : null, `${what}: form`);
  assert.equal(page.coding, known ? CODINGS[nat.coding] : null, `${what}: coding`);
  assert.equal(page.letter, nat.letter ? String.fromCharCode(nat.letter) : '', `${what}: letter`);
  assert.equal(page.width, nat.width, `${what}: width`);
  assert.equal(page.height, nat.height, `${what}: height`);
  if (!nat.rgba) {
    assert.equal(page.rgba, null, `${what}: no pixels`);
  } else {
    assert.equal(page.rgba.length, nat.rgba.length, `${what}: pixel bytes`);
    assert.ok(Buffer.from(page.rgba.buffer, page.rgba.byteOffset, page.rgba.length).equals(nat.rgba),
              `${what}: the pixels differ`);
  }
}

describe('the WebAssembly decoder gives what the native one gives', () => {
  test('every sample, by its own name', () => {
    const files = samples();
    assert.ok(files.length >= 17);
    native(files).forEach((nat, i) => {
      same(core.decode(readFileSync(files[i]), basename(files[i])), nat, basename(files[i]));
      assert.equal(nat.status, 0, `${basename(files[i])} decodes in full`);
    });
  });

  test('every sample matches gdconv\'s own BMP (bottom-up BGR rows)', () => {
    const out = join(scratch, 'bmp');
    const run = spawnSync(paths.gdconv, ['convert', ...samples(), '-d', out, '--format', 'bmp', '--force']);
    assert.equal(run.status, 0, String(run.stderr));
    for (const file of samples()) {
      const page = core.decode(readFileSync(file), basename(file));
      const bmp = readFileSync(join(out, basename(file).replace(/\.[^.]*$/, '.bmp')));
      const { width, height, rgba } = page;
      assert.equal(bmp.length, 54 + width * height * 3);
      for (let y = 0; y < height; y++) {
        const row = 54 + (height - 1 - y) * width * 3;
        for (let x = 0; x < width; x++) {
          const p = (y * width + x) * 4, q = row + x * 3;
          if (rgba[p] !== bmp[q + 2] || rgba[p + 1] !== bmp[q + 1] || rgba[p + 2] !== bmp[q] || rgba[p + 3] !== 255)
            assert.fail(`${basename(file)}: pixel ${x}, ${y} differs from gdconv's`);
        }
      }
    }
  });

  for (const [label, name] of [['with no name (the content decides)', null], ['named .HHP (the palette form)', 'corpus.HHP']]) {
    test(`every file of the fuzz corpus, ${label}`, () => {
      const files = corpus();
      assert.ok(files.length > 100, 'the corpus is there');
      const seen = new Map();
      native(files, name).forEach((nat, i) => {
        same(core.decode(readFileSync(files[i]), name), nat, `${files[i]} as ${name}`);
        seen.set(STATUS[nat.status], (seen.get(STATUS[nat.status]) || 0) + 1);
      });
      // The corpus reaches every outcome, so the comparison covers them all.
      if (name === null) for (const s of ['ok', 'truncated', 'not-gd']) assert.ok(seen.get(s) > 0, `some ${s}`);
      console.log(`# ${files.length} corpus files ${label}: ${[...seen].map(([s, n]) => `${n} ${s}`).join(', ')}`);
    });
  }

  test('refusals, pictures cut short, and names in other scripts', () => {
    const card = readFileSync(join(paths.samples, 'testcard-gd2-lz.gd'));
    const cases = [
      [new Uint8Array(0), 'empty.GD'],
      [new Uint8Array([71, 68]), 'two.GD'],
      [Buffer.from('GD4 not a picture'), 'digit.GD'],
      [card.subarray(0, 5000), 'short-header.GD'],
      [card.subarray(0, 9030), 'no-stream.GD'],
      [card.subarray(0, 60000), 'テストカード.GD'],
      [card, '写真.txt'],
      [card, '画像.gd'],
      [readFileSync(join(paths.samples, 'shapes.hhp')), 'かたち.HHP'],
      [readFileSync(join(paths.samples, 'shapes.hhp')), 'かたち.gd'],
    ];
    const dir = join(scratch, 'cases');
    spawnSync('mkdir', ['-p', dir]);
    cases.forEach(([bytes, name], i) => {
      const file = join(dir, `${i}-${name}`);
      writeFileSync(file, bytes);
      const [nat] = native([file], name);
      const page = core.decode(bytes, name);
      same(page, nat, name);
    });
    assert.equal(core.decode(new Uint8Array(0), 'empty.GD').status, 'not-gd');
    assert.equal(core.decode(card.subarray(0, 60000), 'テストカード.GD').status, 'truncated');
    assert.equal(core.decode(card, '写真.txt').refusal, 1);
    assert.equal(core.decode(card, '画像.gd').status, 'ok');
  });
});

describe('the encoders give pictures that the native decoder reads back', () => {
  const white = (rgba) => {
    const out = Uint8Array.from(rgba);
    for (let p = 0; p < out.length; p += 4) if (out[p] === 255 && out[p + 1] === 255 && out[p + 2] === 255) out[p + 2] = 254;
    return out;
  };

  for (const [form, coding] of KINDS) {
    test(`${form} ${coding}`, () => {
      const [width, height] = FORM_SIZES[form];
      const pixels = scene(width, height, coding === 'palette' ? 64 : 0);
      const made = core.encode(pixels, width, height, form, coding);
      assert.ok(made.ok, made.why);
      const file = join(scratch, `${form}-${coding}${EXTENSIONS[form]}`);
      writeFileSync(file, made.bytes);
      const [nat] = native([file]);
      assert.equal(nat.status, 0, nat.status_text);
      assert.equal(FORMS[nat.form], form);
      assert.equal(CODINGS[nat.coding], coding);
      assert.equal(nat.variant, made.variant);
      const expected = coding === 'chain' ? white(pixels) : pixels;
      assert.ok(nat.rgba.equals(Buffer.from(expected)), 'decodes to the pixels encoded');
      if (coding === 'chain') assert.ok(made.whitesChanged > 0, 'the scene has pure white');
    });
  }

  test('the palette coding reduces a picture of many colours to 256 first', () => {
    const pixels = scene(640, 400);
    const made = core.encode(pixels, 640, 400, 'hhp', 'palette');
    assert.ok(made.ok, made.why);
    assert.ok(made.coloursBefore > 256 && made.coloursAfter <= 256, `${made.coloursBefore} -> ${made.coloursAfter}`);
    const file = join(scratch, 'many.HHP');
    writeFileSync(file, made.bytes);
    const [nat] = native([file]);
    assert.equal(nat.status, 0);
    const colours = new Set();
    for (let p = 0; p < nat.rgba.length; p += 4) colours.add(nat.rgba.readUInt32LE(p));
    assert.ok(colours.size <= 256 && colours.size > 200, `${colours.size} colours`);
  });

  test('what a form cannot hold is refused with a reason', () => {
    const pixels = scene(640, 480);
    assert.match(core.encode(pixels, 640, 480, 'headerless', 'raw').why, /headerless/);
    assert.match(core.encode(pixels, 640, 480, 'gd2', 'palette').why, /palette/);
    assert.match(core.encode(scene(640, 400), 640, 400, 'hhp', 'lz').why, /HHP/);
    assert.match(core.encode(pixels, 640, 480, 'gd3', 'lz').why, /size/);
    assert.equal(core.encode(pixels, 640, 480, 'gd9', 'lz').ok, false);
  });
});
