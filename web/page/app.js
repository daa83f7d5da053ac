// The page: files in (drop, pick, folders), pictures out (grid, viewer, PNG,
// zip), and GD pictures made from any picture the browser reads. Decoding
// and encoding run in workers (worker.js); this thread only draws.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  // A GD picture is never near this size (the largest, raw 800 x 600, is
  // 1.4 MiB); a larger file is read only this far, which is more than any
  // picture's stream can use.
  const MAX_READ = 64 * 1024 * 1024;
  const FORM_SIZES = { gd2: [640, 480], gd3: [800, 600], headerless: [640, 480], hhp: [640, 400] };
  const FORM_EXTENSIONS = { gd2: '.GD', gd3: '.GD', headerless: '.DCL', hhp: '.HHP' };

  // The plug-in's extension test: the last "." after the last "/", "\" or
  // space, compared ignoring case with .HHP, .DCL (4 characters) and .GD (3).
  function isGdName(name) {
    const m = /\.[^./\\ ]*$/.exec(name);
    const ext = m ? m[0].toUpperCase() : '';
    return ext.startsWith('.HHP') || ext.startsWith('.DCL') || ext.startsWith('.GD');
  }

  function baseName(name) {
    const slash = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const dot = name.lastIndexOf('.');
    return dot > slash + 1 ? name.slice(0, dot) : name;
  }

  const number = new Intl.NumberFormat('en');
  function formText(r) {
    const letter = r.letter ? ` “${r.letter}”` : '';
    switch (r.form) {
      case 'gd2': return 'GD2' + letter;
      case 'gd3': return 'GD3' + letter;
      case 'headerless': return r.letter ? 'headerless' + letter : 'headerless, no letter';
      case 'hhp': return 'palette form (.HHP)';
      default: return '';
    }
  }
  const describe = (r) =>
    `variant ${r.variant} · ${formText(r)} · ${r.coding} · ${r.width} × ${r.height} · ${number.format(r.size)} bytes`;

  // ---- workers ------------------------------------------------------------

  const workerSource = $('vesk-worker').textContent;

  // The worker script run on this thread, for browsers that refuse workers
  // made from the page's own text: same messages, no transfers needed.
  function workerOnThisThread() {
    const port = { onmessage: null, onerror: null, terminate() {} };
    const inner = {
      onmessage: null,
      postMessage: (data) => setTimeout(() => port.onmessage && port.onmessage({ data })),
    };
    new Function('self', workerSource)(inner);  // eslint-disable-line no-new-func
    port.postMessage = (data) => setTimeout(() => inner.onmessage({ data }));
    return port;
  }

  function startWorker(onThisThread) {
    if (!onThisThread) {
      try {
        const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
        return new Worker(url);
      } catch (e) {
        // fall through
      }
    }
    return workerOnThisThread();
  }

  // A few workers, each given at most two requests at a time (one decoding,
  // one reading its file), the rest waiting here: a batch of thousands of
  // files costs memory for their cards only.
  class Pool {
    constructor(size) {
      this.waiting = [];
      this.nextId = 1;
      this.slots = [];
      for (let i = 0; i < size; i++) this.slots.push(this.open({ jobs: new Map(), alive: false }, false));
    }

    open(slot, onThisThread) {
      slot.onThisThread = onThisThread;
      slot.port = startWorker(onThisThread);
      slot.port.onmessage = (event) => this.answer(slot, event.data);
      slot.port.onerror = (event) => {
        if (event && event.preventDefault) event.preventDefault();
        this.failed(slot);
      };
      return slot;
    }

    // A worker that never started (its script refused) moves to this
    // thread; one that broke down is started afresh. Its requests go again.
    failed(slot) {
      const again = [...slot.jobs.values()];
      slot.jobs.clear();
      slot.port.terminate();
      this.open(slot, slot.onThisThread || !slot.alive);
      for (const job of again) this.send(slot, job);
    }

    answer(slot, message) {
      slot.alive = true;
      const job = slot.jobs.get(message.id);
      if (!job) return;
      slot.jobs.delete(message.id);
      if (message.error) {
        job.reject(new Error(message.error));
        // The module may be left unusable (out of memory): start afresh.
        slot.port.terminate();
        this.open(slot, slot.onThisThread);
        for (const other of slot.jobs.values()) this.send(slot, other);
      } else {
        job.resolve(message.result);
      }
      this.pump();
    }

    send(slot, job) {
      slot.jobs.set(job.message.id, job);
      slot.port.postMessage(job.message, job.transfer || []);
    }

    pump() {
      while (this.waiting.length) {
        let best = null;
        for (const slot of this.slots) if (slot.jobs.size < 2 && (!best || slot.jobs.size < best.jobs.size)) best = slot;
        if (!best) return;
        this.send(best, this.waiting.shift());
      }
    }

    run(message, transfer) {
      return new Promise((resolve, reject) => {
        message.id = this.nextId++;
        this.waiting.push({ message, transfer, resolve, reject });
        this.pump();
      });
    }
  }

  const pool = new Pool(Math.min(4, Math.max(2, (navigator.hardwareConcurrency || 2) - 1)));

  const readable = (file) => (file.size > MAX_READ ? file.slice(0, MAX_READ) : file);
  const decodeFile = (item, want) => pool.run({ op: 'decode', file: readable(item.file), name: item.file.name, want });

  // ---- pictures in ----------------------------------------------------------

  const grid = $('grid');
  const items = [];
  const counts = { ok: 0, truncated: 0, refused: 0 };
  let batch = null;
  let generation = 0;  // bumped by Clear: answers for cleared cards are dropped

  // New cards join the grid a few hundred a frame, and the summary is
  // written once a frame: a drop of thousands of files never holds up
  // the page for long.
  const unplaced = [];
  let frameAsked = false;
  function nextFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(() => {
      frameAsked = false;
      const now = document.createDocumentFragment();
      now.append(...unplaced.splice(0, 200));
      grid.append(now);
      summarise();
      if (unplaced.length) nextFrame();
    });
  }

  async function filesInFolder(dir, out, skipped) {
    const reader = dir.createReader();
    const entries = [];
    for (;;) {
      const chunk = await new Promise((ok, bad) => reader.readEntries(ok, bad));
      if (!chunk.length) break;
      entries.push(...chunk);
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      if (entry.isDirectory) {
        await filesInFolder(entry, out, skipped);
      } else if (isGdName(entry.name)) {
        const file = await new Promise((ok, bad) => entry.file(ok, bad));
        out.push({ file, path: entry.fullPath.replace(/^\//, '') });
      } else {
        skipped.count++;
      }
    }
  }

  // Files dropped one by one are all tried (a refusal says why); from
  // folders only the GD names are taken, and the others counted.
  async function dropped(dataTransfer) {
    // Entries must be taken before the drop event returns.
    const taken = [...dataTransfer.items].filter((i) => i.kind === 'file')
      .map((i) => ({ entry: i.webkitGetAsEntry ? i.webkitGetAsEntry() : null, file: i.getAsFile() }));
    const out = [], skipped = { count: 0 };
    for (const { entry, file } of taken) {
      if (entry && entry.isDirectory) await filesInFolder(entry, out, skipped);
      else if (file) out.push({ file, path: file.name });
    }
    addFiles(out, skipped.count);
  }

  function addFiles(list, skipped) {
    if (!list.length && !skipped) return;
    $('toolbar').hidden = false;
    if (!batch) {
      batch = { start: performance.now(), total: 0, done: 0, first: null, skipped: 0 };
    }
    batch.total += list.length;
    batch.skipped += skipped;
    const mine = generation;
    for (const { file, path } of list) {
      const item = { file, path, index: items.length, result: null, card: makeCard(path) };
      items.push(item);
      unplaced.push(item.card);
      decodeFile(item, 'thumb').then(
        (result) => mine === generation && shown(item, result),
        (error) => mine === generation && shown(item, { status: 'error', reason: 'could not be read: ' + error.message }));
    }
    nextFrame();
  }

  function makeCard(path) {
    const li = document.createElement('li');
    li.className = 'card pending';
    li.dataset.name = path;
    const thumb = document.createElement('button');
    thumb.type = 'button';
    thumb.className = 'thumb';
    thumb.disabled = true;
    const name = document.createElement('div');
    name.className = 'name';
    name.textContent = path;
    li.append(thumb, name);
    return li;
  }

  function shown(item, result) {
    item.result = result;
    const card = item.card;
    card.classList.remove('pending');
    card.dataset.status = result.status;
    const thumb = card.querySelector('.thumb');
    const viewable = result.status === 'ok' || result.status === 'truncated';
    counts[viewable ? result.status : 'refused']++;
    if (viewable) {
      const t = result.thumb;
      const canvas = document.createElement('canvas');
      canvas.width = t.width;
      canvas.height = t.height;
      canvas.getContext('2d').putImageData(new ImageData(t.pixels, t.width, t.height), 0, 0);
      result.thumb = null;
      thumb.append(canvas);
      thumb.disabled = false;
      thumb.title = 'Show ' + item.path;
      thumb.addEventListener('click', () => openViewer(item.index));
    } else {
      thumb.remove();
      card.classList.add('refused');
    }
    if (result.variant != null) {
      const meta = document.createElement('div');
      meta.className = 'meta';
      meta.textContent = describe(result);
      card.append(meta);
    }
    if (result.status !== 'ok') {
      const reason = document.createElement('div');
      reason.className = 'reason';
      if (result.status === 'truncated') {
        const badge = document.createElement('span');
        badge.className = 'badge';
        badge.textContent = 'truncated';
        reason.append(badge, ' shown as far as its data goes');
      } else {
        reason.textContent = result.reason;
      }
      card.append(reason);
    }
    if (viewable) {
      const actions = document.createElement('div');
      actions.className = 'actions';
      const png = document.createElement('button');
      png.type = 'button';
      png.className = 'png';
      png.textContent = 'PNG';
      png.title = 'Download as ' + pngName(item.path);
      png.addEventListener('click', () => downloadPng(item));
      actions.append(png);
      card.append(actions);
    }
    if (batch) {
      batch.done++;
      if (viewable && batch.first == null) batch.first = performance.now() - batch.start;
      if (batch.done === batch.total) {
        batch.ms = performance.now() - batch.start;
        stats.batches.push(batch);
        batch = null;
      }
    }
    nextFrame();
  }

  function summarise() {
    const { ok, truncated: cut, refused } = counts;
    const parts = [`${ok + cut} picture${ok + cut === 1 ? '' : 's'}`];
    if (cut) parts.push(`${cut} truncated`);
    if (refused) parts.push(`${refused} not read`);
    const last = stats.batches[stats.batches.length - 1];
    if (batch) {
      parts.unshift(`Decoding ${batch.done} of ${batch.total}…`);
    } else if (last && last.total) {
      parts.push(`decoded in ${(last.ms / 1000).toFixed(2)} s`);
    }
    const skipped = stats.batches.reduce((n, b) => n + b.skipped, 0) + (batch ? batch.skipped : 0);
    if (skipped) parts.push(`${skipped} other file${skipped === 1 ? '' : 's'} in the folders left out`);
    $('summary').textContent = parts.join(', ');
    const progress = $('progress');
    progress.hidden = !batch;
    if (batch) {
      progress.max = batch.total;
      progress.value = batch.done;
    }
    $('zip-all').disabled = ok + cut === 0;
  }

  // ---- pictures out ---------------------------------------------------------

  const pngName = (path) => baseName(path) + '.png';

  function save(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  function canvasOf(result, canvas) {
    canvas = canvas || document.createElement('canvas');
    canvas.width = result.width;
    canvas.height = result.height;
    const pixels = new Uint8ClampedArray(result.rgba.buffer, result.rgba.byteOffset, result.rgba.byteLength);
    canvas.getContext('2d').putImageData(new ImageData(pixels, result.width, result.height), 0, 0);
    return canvas;
  }

  // PNG by the browser's own encoder: every pixel is opaque, so the canvas
  // keeps the bytes exactly.
  async function pngOf(item) {
    const result = await decodeFile(item, 'rgba');
    if (!result.rgba) throw new Error(result.reason);
    const canvas = canvasOf(result);
    return new Promise((ok, bad) =>
      canvas.toBlob((blob) => (blob ? ok(blob) : bad(new Error('the browser could not write a PNG'))), 'image/png'));
  }

  async function downloadPng(item) {
    try {
      save(await pngOf(item), pngName(item.file.name));
    } catch (error) {
      alert(`${item.path}: ${error.message}`);
    }
  }

  // One zip of every picture shown, the folders' paths kept; PNG does not
  // shrink further, so the entries are stored as they are.
  async function zipAll() {
    const button = $('zip-all');
    button.disabled = true;
    const chosen = items.filter((i) => i.result && (i.result.status === 'ok' || i.result.status === 'truncated'));
    const parts = [];
    const zip = new fflate.Zip((error, chunk) => {
      if (error) throw error;
      parts.push(chunk);
    });
    const used = new Set();
    try {
      for (let n = 0; n < chosen.length; n++) {
        button.textContent = `Making the zip… ${n + 1} of ${chosen.length}`;
        let name = pngName(chosen[n].path);
        for (let k = 2; used.has(name.toLowerCase()); k++) name = `${baseName(pngName(chosen[n].path))} (${k}).png`;
        used.add(name.toLowerCase());
        const png = new Uint8Array(await (await pngOf(chosen[n])).arrayBuffer());
        const entry = new fflate.ZipPassThrough(name);
        zip.add(entry);
        entry.push(png, true);
      }
      zip.end();
      save(new Blob(parts, { type: 'application/zip' }), 'gd-pictures.zip');
    } catch (error) {
      alert('The zip could not be made: ' + error.message);
    } finally {
      button.textContent = 'Download all as PNG (.zip)';
      button.disabled = false;
    }
  }

  // ---- the viewer -------------------------------------------------------------

  let viewing = -1;
  const viewable = () => items.filter((i) => i.result && (i.result.status === 'ok' || i.result.status === 'truncated'));

  async function openViewer(index) {
    const item = items[index];
    viewing = index;
    const dialog = $('viewer');
    $('viewer-title').textContent = item.path;
    $('viewer-info').textContent = describe(item.result) +
      (item.result.status === 'truncated' ? ' · truncated: shown as far as its data goes' : '');
    if (!dialog.open) dialog.showModal();
    dialog.dataset.ready = '';
    const result = await decodeFile(item, 'rgba');
    if (viewing !== index || !result.rgba) return;
    canvasOf(result, $('viewer-canvas'));
    dialog.dataset.ready = item.path;
  }

  function step(by) {
    const list = viewable();
    const at = list.findIndex((i) => i.index === viewing);
    if (at >= 0 && list.length) openViewer(list[(at + by + list.length) % list.length].index);
  }

  // ---- GD pictures made here ----------------------------------------------------

  let source = null;  // {bitmap, name}
  let made = null;    // {blob, name}

  function syncKinds(changed) {
    const form = $('make-form'), coding = $('make-coding');
    // The palette coding exists in the .HHP form alone, and that form holds
    // nothing else; the headerless form has no letter for raw pixels.
    if (changed === 'form') {
      if (form.value === 'hhp') coding.value = 'palette';
      else if (coding.value === 'palette') coding.value = 'lz';
      if (form.value === 'headerless' && coding.value === 'raw') coding.value = 'lz';
    } else {
      if (coding.value === 'palette') form.value = 'hhp';
      else if (form.value === 'hhp') form.value = 'gd2';
      if (coding.value === 'raw' && form.value === 'headerless') form.value = 'gd2';
    }
  }

  async function pickSource(file) {
    $('make-go').disabled = true;
    source = null;
    try {
      source = { bitmap: await createImageBitmap(file), name: file.name };
      $('make-go').disabled = false;
    } catch (error) {
      showMade(false, `${file.name}: this browser cannot read it as a picture`);
    }
  }

  // Lays the picture on black at the form's size: whole (borders), filling
  // it (edges cut) or stretched. A picture of the form's size is copied
  // pixel for pixel.
  function fitted(bitmap, width, height, fit) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, width, height);
    if (bitmap.width === width && bitmap.height === height) {
      ctx.drawImage(bitmap, 0, 0);
    } else {
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      if (fit === 'stretch') {
        ctx.drawImage(bitmap, 0, 0, width, height);
      } else {
        const scale = (fit === 'crop' ? Math.max : Math.min)(width / bitmap.width, height / bitmap.height);
        const w = bitmap.width * scale, h = bitmap.height * scale;
        ctx.drawImage(bitmap, (width - w) / 2, (height - h) / 2, w, h);
      }
    }
    return ctx.getImageData(0, 0, width, height).data;
  }

  async function make() {
    if (!source) return;
    const form = $('make-form').value, coding = $('make-coding').value, fit = $('make-fit').value;
    const [width, height] = FORM_SIZES[form];
    const go = $('make-go');
    go.disabled = true;
    go.textContent = 'Writing…';
    try {
      const rgba = fitted(source.bitmap, width, height, fit);
      const encoded = await pool.run({ op: 'encode', rgba: rgba.buffer, width, height, form, coding }, [rgba.buffer]);
      if (!encoded.ok) {
        showMade(false, `Not written: ${encoded.why}`);
        return;
      }
      const name = baseName(source.name) + FORM_EXTENSIONS[form];
      // Shown as any reader will see it: decoded once more, by its name.
      const back = await pool.run({ op: 'decode', bytes: encoded.bytes.buffer.slice(0), name, want: 'rgba' });
      if (back.status !== 'ok') {
        showMade(false, `Not written: the new picture reads back as "${back.reason}"`);
        return;
      }
      canvasOf(back, $('make-canvas'));
      made = { blob: new Blob([encoded.bytes], { type: 'application/octet-stream' }), name };
      const notes = [];
      if (source.bitmap.width !== width || source.bitmap.height !== height) {
        notes.push(`${source.bitmap.width} × ${source.bitmap.height} ${fit === 'fit' ? 'fitted into' : fit === 'crop' ? 'cropped to' : 'stretched to'} ${width} × ${height}`);
      }
      if (encoded.coloursAfter < encoded.coloursBefore) {
        notes.push(`${number.format(encoded.coloursBefore)} colours reduced to ${encoded.coloursAfter}`);
      }
      if (encoded.whitesChanged) {
        notes.push(`${number.format(encoded.whitesChanged)} pure white pixels written as 255, 255, 254 (the chain coding cannot hold pure white)`);
      }
      notes.push('decoded again: the same pixels as were encoded');
      showMade(true, `${name}: ${describe(Object.assign(back, { size: encoded.bytes.length }))}`, notes);
    } catch (error) {
      showMade(false, 'Not written: ' + error.message);
    } finally {
      go.textContent = 'Write GD picture';
      go.disabled = !source;
    }
  }

  function showMade(ok, text, notes) {
    $('make-result').hidden = false;
    $('make-text').textContent = text;
    $('make-text').className = ok ? '' : 'bad';
    $('make-text').dataset.ok = ok ? 'yes' : 'no';
    $('make-canvas').hidden = !ok;
    $('make-download').hidden = !ok;
    $('make-download').textContent = ok ? 'Download ' + made.name : '';
    if (!ok) made = null;
    const list = $('make-notes');
    list.replaceChildren(...(notes || []).map((n) => Object.assign(document.createElement('li'), { textContent: n })));
  }

  // ---- wiring ---------------------------------------------------------------------

  $('pick-files').addEventListener('click', () => $('files').click());
  $('pick-folder').addEventListener('click', () => $('folder').click());
  $('drop').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') $('files').click();
  });
  $('files').addEventListener('change', (e) => {
    addFiles([...e.target.files].map((file) => ({ file, path: file.name })), 0);
    e.target.value = '';
  });
  $('folder').addEventListener('change', (e) => {
    const all = [...e.target.files];
    const gd = all.filter((f) => isGdName(f.name));
    gd.sort((a, b) => (a.webkitRelativePath < b.webkitRelativePath ? -1 : 1));
    addFiles(gd.map((file) => ({ file, path: file.webkitRelativePath || file.name })), all.length - gd.length);
    e.target.value = '';
  });
  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => {
    if (![...e.dataTransfer.types].includes('Files')) return;
    dragDepth++;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    if (dragDepth > 0 && --dragDepth === 0) document.body.classList.remove('dragging');
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    if (!e.dataTransfer) return;
    if ($('make').contains(e.target)) {
      const file = e.dataTransfer.files[0];
      if (file) pickSource(file);
      return;
    }
    dropped(e.dataTransfer);
  });
  $('clear').addEventListener('click', () => {
    generation++;
    items.length = 0;
    unplaced.length = 0;
    counts.ok = counts.truncated = counts.refused = 0;
    batch = null;
    stats.batches.length = 0;
    grid.replaceChildren();
    $('toolbar').hidden = true;
  });
  $('zip-all').addEventListener('click', zipAll);
  $('viewer-close').addEventListener('click', () => $('viewer').close());
  $('viewer-prev').addEventListener('click', () => step(-1));
  $('viewer-next').addEventListener('click', () => step(1));
  $('viewer-png').addEventListener('click', () => viewing >= 0 && downloadPng(items[viewing]));
  $('viewer').addEventListener('keydown', (e) => {
    if (e.key === 'ArrowLeft') step(-1);
    if (e.key === 'ArrowRight') step(1);
  });
  $('viewer').addEventListener('click', (e) => {
    if (e.target === $('viewer')) $('viewer').close();  // the backdrop
  });
  $('make-form').addEventListener('change', () => syncKinds('form'));
  $('make-coding').addEventListener('change', () => syncKinds('coding'));
  $('make-file').addEventListener('change', (e) => e.target.files[0] && pickSource(e.target.files[0]));
  $('make-go').addEventListener('click', make);
  $('make-download').addEventListener('click', () => made && save(made.blob, made.name));

  // ---- for scripts ------------------------------------------------------------------

  // Each finished batch: files, ms from the drop to the last answer, and
  // `first`, ms to the first picture shown.
  const stats = { batches: [] };

  // window.vesk.decode(bytes, name): a promise of {status, code, reason,
  // width, height, rgba, variant, form, coding, letter}; see README.md.
  window.vesk = {
    decode(bytes, name) {
      if (bytes instanceof Blob) return pool.run({ op: 'decode', file: bytes, name, want: 'rgba' });
      const view = ArrayBuffer.isView(bytes) ? bytes : new Uint8Array(bytes);
      const copy = new Uint8Array(view.buffer, view.byteOffset, view.byteLength).slice();
      return pool.run({ op: 'decode', bytes: copy.buffer, name, want: 'rgba' }, [copy.buffer]);
    },
    encode(rgba, width, height, form, coding) {
      const copy = new Uint8Array(rgba).slice();
      return pool.run({ op: 'encode', rgba: copy.buffer, width, height, form, coding }, [copy.buffer]);
    },
    stats,
  };
})();
