// The page in a real browser (Debian's Chromium, driven by playwright-core):
// served from 127.0.0.1 by this test, it is given every sample and a few
// damaged files, and what it shows, downloads and writes is checked against
// the native decoder. No page error, no console error, and no request
// beyond the page itself may happen. Then the same page opened from disk.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { unzipSync } from 'fflate';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

import { EXTENSIONS, FORM_SIZES, KINDS, native, paths, root, samples, scene, sha256 } from './support.mjs';

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const artefacts = join(root, 'build', 'web-test');

// One browser with a fresh profile, recording what a page could do wrong.
async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vesk-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: ARGS, acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
  });
  const seen = { requests: [], errors: [] };
  context.on('request', (r) => seen.requests.push(r.url()));
  context.on('weberror', (e) => seen.errors.push(`page error: ${e.error().message}`));
  const page = context.pages()[0] || (await context.newPage());
  page.on('console', (m) => m.type() === 'error' && seen.errors.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => seen.errors.push(`page error: ${e.message}`));
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, page, seen, close };
}

// Everything the page asked for: the page itself, its own workers (blob:)
// and inline data. Anything else would have left the machine.
function ownRequestsOnly(seen, pageUrl) {
  const foreign = seen.requests.filter((u) => u !== pageUrl && !u.startsWith('blob:') && !u.startsWith('data:'));
  assert.deepEqual(foreign, [], 'requests beyond the page itself');
  assert.deepEqual(seen.errors, [], 'page or console errors');
}

// A drop of files onto the drop zone, as a person's drag from a file manager.
async function drop(page, files) {
  const payload = files.map(({ name, bytes }) => ({ name, b64: Buffer.from(bytes).toString('base64') }));
  return page.evaluate((payload) => {
    const dt = new DataTransfer();
    for (const { name, b64 } of payload) {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      dt.items.add(new File([bytes], name));
    }
    const target = document.getElementById('drop');
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, payload);
}

const pngPixels = (bytes) => {
  const png = PNG.sync.read(Buffer.from(bytes));
  return { width: png.width, height: png.height, rgba: png.data };
};

// SHA-256 of the pixels now on the viewer's canvas, taken in the page.
const viewerHash = (page) => page.evaluate(async () => {
  const c = document.getElementById('viewer-canvas');
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
});

async function download(page, action) {
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

describe('the page, served from 127.0.0.1', () => {
  let server, url, browser, page;
  const served = [];
  const sampleFiles = samples();
  const nativeOf = new Map(native(sampleFiles).map((n, i) => [basename(sampleFiles[i]), n]));
  const card = readFileSync(join(paths.samples, 'testcard-gd2-lz.gd'));
  // Dropped with the samples: a copy under a Japanese name, and three files
  // that are not whole pictures.
  const extra = [
    { name: 'テストカード.GD', bytes: card, status: 'ok', same: 'testcard-gd2-lz.gd' },
    { name: 'notes.txt', bytes: Buffer.from('not a picture\n'), status: 'not-gd' },
    { name: 'empty.GD', bytes: Buffer.alloc(0), status: 'not-gd' },
    { name: 'GD9.GD', bytes: Buffer.from('GD9 is no format digit'), status: 'not-gd' },
    { name: 'cut.GD', bytes: card.subarray(0, 60000), status: 'truncated' },
  ];
  for (const e of extra) {
    const file = join(tmpdir(), `vesk-extra-${process.pid}-${basename(e.name)}`);
    writeFileSync(file, e.bytes);
    e.native = native([file], e.name)[0];
    rmSync(file);
  }
  const timings = {};

  before(async () => {
    const html = readFileSync(paths.page);
    server = createServer((req, res) => {
      served.push(req.url);
      if (req.url === '/' || req.url === '/index.html') {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(html);
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    url = `http://127.0.0.1:${server.address().port}/`;
    browser = await openBrowser();
    page = browser.page;
    mkdirSync(artefacts, { recursive: true });
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
    console.log(`# page ${readFileSync(paths.page).length} bytes; ` +
                Object.entries(timings).map(([k, v]) => `${k} ${v}`).join('; '));
  });

  test('loads, and its decoder is ready', async () => {
    const t0 = Date.now();
    await page.goto(url);
    const tiny = await page.evaluate(() => window.vesk.decode(new Uint8Array([1, 2, 3]), 'x.GD'));
    timings['open to decoder ready'] = `${Date.now() - t0} ms`;
    assert.equal(tiny.status, 'truncated');
    ownRequestsOnly(browser.seen, url);
  });

  test('shows every sample dropped on it, the damaged files with their reasons', async () => {
    const files = [...sampleFiles.map((f) => ({ name: basename(f), bytes: readFileSync(f) })), ...extra];
    await drop(page, files);
    await page.waitForFunction((n) => document.querySelectorAll('.card[data-status]').length === n,
                               files.length, { timeout: 60000 });
    const cards = await page.$$eval('.card', (all) => all.map((c) => ({
      name: c.dataset.name, status: c.dataset.status, canvas: !!c.querySelector('canvas'),
      meta: c.querySelector('.meta')?.textContent || '', reason: c.querySelector('.reason')?.textContent || '',
    })));
    assert.deepEqual(cards.map((c) => c.name), files.map((f) => f.name), 'one card a file, in order');
    for (const c of cards) {
      const nat = nativeOf.get(c.name) || extra.find((e) => e.name === c.name).native;
      const status = ['ok', 'truncated', 'not-gd'][nat.status];
      assert.equal(c.status, status, c.name);
      assert.equal(c.canvas, status !== 'not-gd', `${c.name} has a picture`);
      if (status === 'not-gd') assert.equal(c.reason, nat.refusal_text, `${c.name}: the reason`);
      if (status === 'truncated') assert.match(c.reason, /^truncated/, `${c.name} is marked`);
      if (status === 'ok') {
        assert.equal(c.reason, '');
        assert.match(c.meta, new RegExp(`^variant ${nat.variant} · .* · ${['raw', 'lz', 'chain', 'palette'][nat.coding]} · ${nat.width} × ${nat.height} · `));
      }
    }
    assert.equal(cards.filter((c) => c.status === 'ok').length, sampleFiles.length + 1);
    const summary = await page.textContent('#summary');
    assert.match(summary, new RegExp(`^${sampleFiles.length + 2} pictures, 1 truncated, 3 not read, decoded in`));
    const batch = await page.evaluate(() => window.vesk.stats.batches[0]);
    timings['drop to first picture'] = `${batch.first.toFixed(0)} ms`;
    timings['batch of ' + files.length] = `${batch.ms.toFixed(0)} ms (${(files.length / batch.ms * 1000).toFixed(0)} files/s, thumbnails included)`;
    await page.screenshot({ path: join(artefacts, 'page.png'), fullPage: true });
  });

  test('shows each picture the right way up in true colours (the viewer\'s pixels against the native decoder\'s)', async () => {
    const names = [...nativeOf.keys(), 'cut.GD', 'テストカード.GD'];
    for (const name of names) {
      await page.click(`.card[data-name="${name}"] .thumb`);
      await page.waitForSelector(`#viewer[data-ready="${name}"]`);
      const nat = nativeOf.get(name) || extra.find((e) => e.name === name).native;
      assert.equal(await viewerHash(page), sha256(nat.rgba), `${name} as shown`);
      if (name === 'testcard-gd3-lz.gd') await page.screenshot({ path: join(artefacts, 'viewer.png') });
      await page.keyboard.press('Escape');
      await page.waitForSelector('#viewer:not([open])', { state: 'attached' });
    }
  });

  test('window.vesk.decode gives the native decoder\'s pixels, hashed in the page', async () => {
    const rounds = 3;
    const result = await page.evaluate(async ({ files, rounds }) => {
      const bytes = files.map(({ b64 }) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      const out = [];
      const t0 = performance.now();
      for (let r = 0; r < rounds; r++) {
        const answers = await Promise.all(bytes.map((b, i) => window.vesk.decode(b, files[i].name)));
        if (r === 0) out.push(...answers);
      }
      const ms = performance.now() - t0;
      const hashes = [];
      for (const a of out) {
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', a.rgba));
        hashes.push({ status: a.status, width: a.width, height: a.height, form: a.form, coding: a.coding,
                      hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') });
      }
      return { hashes, ms };
    }, { files: sampleFiles.map((f) => ({ name: basename(f), b64: readFileSync(f).toString('base64') })), rounds });
    result.hashes.forEach((h, i) => {
      const nat = nativeOf.get(basename(sampleFiles[i]));
      assert.deepEqual([h.status, h.width, h.height, h.hash], ['ok', nat.width, nat.height, sha256(nat.rgba)],
                       basename(sampleFiles[i]));
    });
    const n = rounds * sampleFiles.length;
    timings['window.vesk.decode'] = `${(n / result.ms * 1000).toFixed(0)} pictures/s (${n} samples, full RGBA back)`;
  });

  test('downloads a picture as PNG with the same pixels', async () => {
    for (const name of ['testcard-gd3-chain-lower.gd', 'shapes.hhp', 'cut.GD']) {
      const got = await download(page, () => page.click(`.card[data-name="${name}"] button.png`));
      assert.equal(got.name, name.replace(/\.[^.]*$/, '.png'));
      const png = pngPixels(got.bytes);
      const nat = nativeOf.get(name) || extra.find((e) => e.name === name).native;
      assert.equal(png.width, nat.width);
      assert.equal(png.height, nat.height);
      assert.ok(png.rgba.equals(nat.rgba), `${name}: the PNG's pixels`);
    }
  });

  test('downloads every picture at once as one zip of PNGs', async () => {
    const got = await download(page, () => page.click('#zip-all'));
    assert.equal(got.name, 'gd-pictures.zip');
    const entries = unzipSync(new Uint8Array(got.bytes));
    const expected = [...nativeOf.keys(), 'テストカード.GD', 'cut.GD'].map((n) => n.replace(/\.[^.]*$/, '.png'));
    // testcard.hhp and the Japanese copy do not collide with anything; no name is lost.
    assert.deepEqual(Object.keys(entries).sort(), expected.sort());
    for (const [name, bytes] of Object.entries(entries)) {
      const source = [...nativeOf.keys(), 'テストカード.GD', 'cut.GD'].find((n) => n.replace(/\.[^.]*$/, '.png') === name);
      const nat = nativeOf.get(source) || extra.find((e) => e.name === source).native;
      assert.ok(pngPixels(bytes).rgba.equals(nat.rgba), `${name} in the zip`);
    }
  });

  test('takes a whole folder, leaving out the files that are not GD pictures', async () => {
    await page.click('#clear');
    await page.setInputFiles('#folder', paths.samples);
    await page.waitForFunction((n) => document.querySelectorAll('.card[data-status="ok"]').length === n,
                               sampleFiles.length, { timeout: 60000 });
    assert.match(await page.textContent('#summary'), /^17 pictures, decoded in .*, 1 other file in the folders left out$/);
    const names = await page.$$eval('.card', (all) => all.map((c) => c.dataset.name));
    assert.deepEqual(names, sampleFiles.map((f) => `samples/${basename(f)}`));
  });

  test('keeps the page responsive through a batch of hundreds, with its progress shown', async () => {
    await page.click('#clear');
    const copies = 12;
    await page.evaluate(({ files, copies }) => {
      const blobs = files.map(({ b64 }) => new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]));
      window.batchFiles = [];
      for (let k = 0; k < copies; k++) files.forEach(({ name }, i) => window.batchFiles.push(new File([blobs[i]], `${k}/${name}`)));
    }, { files: sampleFiles.map((f) => ({ name: basename(f), b64: readFileSync(f).toString('base64') })), copies });
    const seen = await page.evaluate(async () => {
      const longest = { task: 0, frame: 0 };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longest.task = Math.max(longest.task, e.duration);
      }).observe({ type: 'longtask' });
      const progress = new Set();
      new MutationObserver(() => progress.add(document.getElementById('summary').textContent.replace(/\d+/g, 'N')))
        .observe(document.getElementById('summary'), { childList: true, characterData: true, subtree: true });
      let last = performance.now(), busy = true;
      (function frame() {
        const now = performance.now();
        longest.frame = Math.max(longest.frame, now - last);
        last = now;
        if (busy) requestAnimationFrame(frame);
      })();
      const dt = new DataTransfer();
      for (const f of window.batchFiles) dt.items.add(f);
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      await new Promise((done) => {
        const poll = setInterval(() => {
          if (document.querySelectorAll('.card[data-status="ok"]').length === window.batchFiles.length) {
            clearInterval(poll);
            done();
          }
        }, 25);
      });
      busy = false;
      return { longest, progress: [...progress], batch: window.vesk.stats.batches[0] };
    }, null);
    assert.ok(seen.progress.includes('Decoding N of N…, N pictures'), seen.progress.join(' | '));
    assert.equal(seen.batch.total, copies * sampleFiles.length);
    // Generous: this machine may be shared; a batch that blocked the page
    // for each file would take seconds here.
    assert.ok(seen.longest.frame < 1500, `the longest frame took ${seen.longest.frame} ms`);
    timings[`batch of ${seen.batch.total}`] = `${(seen.batch.total / seen.batch.ms * 1000).toFixed(0)} files/s, ` +
      `first picture after ${seen.batch.first.toFixed(0)} ms, longest task ${seen.longest.task.toFixed(0)} ms, ` +
      `longest frame ${seen.longest.frame.toFixed(0)} ms`;
  });

  for (const [form, coding] of KINDS) {
    test(`writes a PNG as a GD picture: ${form}, ${coding}`, async () => {
      const [width, height] = FORM_SIZES[form];
      const pixels = scene(width, height, coding === 'palette' ? 64 : 0);
      const png = new PNG({ width, height });
      png.data = Buffer.from(pixels);
      await page.setInputFiles('#make-file', { name: '絵.png', mimeType: 'image/png', buffer: PNG.sync.write(png) });
      await page.waitForSelector('#make-go:not([disabled])');
      await page.selectOption('#make-form', form);
      await page.selectOption('#make-coding', coding);
      await page.evaluate(() => delete document.getElementById('make-text').dataset.ok);
      await page.click('#make-go');
      await page.waitForSelector('#make-text[data-ok]', { timeout: 30000 });
      assert.equal(await page.getAttribute('#make-text', 'data-ok'), 'yes', await page.textContent('#make-text'));
      const got = await download(page, () => page.click('#make-download'));
      assert.equal(got.name, '絵' + EXTENSIONS[form]);
      const file = join(artefacts, `made-${form}-${coding}${EXTENSIONS[form]}`);
      writeFileSync(file, got.bytes);
      const [nat] = native([file]);
      assert.equal(nat.status, 0, nat.status_text);
      assert.equal(['', 'gd2', 'gd3', 'headerless', 'hhp'][nat.form], form);
      assert.equal(['raw', 'lz', 'chain', 'palette'][nat.coding], coding);
      const expected = Buffer.from(pixels);
      if (coding === 'chain') {
        for (let p = 0; p < expected.length; p += 4)
          if (expected[p] === 255 && expected[p + 1] === 255 && expected[p + 2] === 255) expected[p + 2] = 254;
        assert.match(await page.textContent('#make-notes'), /pure white pixels written as 255, 255, 254/);
      }
      assert.ok(nat.rgba.equals(expected), 'the GD picture holds the PNG\'s pixels');
    });
  }

  test('fits a picture of another size, and reduces its colours for the palette coding', async () => {
    const pixels = scene(500, 500);
    const png = new PNG({ width: 500, height: 500 });
    png.data = Buffer.from(pixels);
    await page.setInputFiles('#make-file', { name: 'square.png', mimeType: 'image/png', buffer: PNG.sync.write(png) });
    await page.waitForSelector('#make-go:not([disabled])');
    await page.selectOption('#make-coding', 'palette');
    await page.selectOption('#make-fit', 'crop');
    assert.equal(await page.inputValue('#make-form'), 'hhp', 'the palette coding takes the .HHP form');
    await page.evaluate(() => delete document.getElementById('make-text').dataset.ok);
    await page.click('#make-go');
    await page.waitForSelector('#make-text[data-ok="yes"]', { timeout: 30000 });
    const notes = await page.textContent('#make-notes');
    assert.match(notes, /500 × 500 cropped to 640 × 400/);
    assert.match(notes, /colours reduced to 256/);
    const got = await download(page, () => page.click('#make-download'));
    assert.equal(got.name, 'square.HHP');
    const file = join(artefacts, 'made-square.HHP');
    writeFileSync(file, got.bytes);
    assert.equal(native([file])[0].status, 0);
  });

  test('asked nothing of the network and raised no error', () => {
    ownRequestsOnly(browser.seen, url);
    assert.deepEqual([...new Set(served)], ['/'], 'what the server was asked for');
  });
});

describe('the page, opened from disk', () => {
  test('decodes with no server at all', async () => {
    const browser = await openBrowser();
    try {
      const url = pathToFileURL(paths.page).href;
      await browser.page.goto(url);
      const file = join(paths.samples, 'testcard.hhp');
      const nat = native([file])[0];
      const answer = await browser.page.evaluate(async (b64) => {
        const r = await window.vesk.decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), '絵.HHP');
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', r.rgba));
        return { status: r.status, form: r.form, hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
      }, readFileSync(file).toString('base64'));
      assert.deepEqual(answer, { status: 'ok', form: 'hhp', hash: sha256(nat.rgba) });
      ownRequestsOnly(browser.seen, url);
    } finally {
      await browser.close();
    }
  });
});
