// What the web tests share: where the builds are, the native decoder's
// answers (build/native/vesk_rgba), the WebAssembly module in Node, and
// pictures to encode.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = process.env.VESK_BUILD_DIR || join(root, 'build');
export const paths = {
  page: join(build, 'web', 'index.html'),
  module: join(build, 'wasm', 'vesk_web.js'),
  vesk_rgba: join(build, 'native', 'vesk_rgba'),
  gdconv: join(build, 'native', 'gdconv'),
  samples: join(root, 'samples'),
  corpus: join(root, 'fuzz', 'corpus'),
};
for (const [what, path] of Object.entries(paths)) {
  if (!existsSync(path)) throw new Error(`${what} is missing: ${path} (run tools/build.sh)`);
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export const samples = () =>
  readdirSync(paths.samples).filter((f) => /\.(gd|dcl|hhp)$/i.test(f)).sort().map((f) => join(paths.samples, f));

export const corpus = () =>
  readdirSync(paths.corpus).sort().flatMap((d) => readdirSync(join(paths.corpus, d)).sort().map((f) => join(paths.corpus, d, f)));

// The native decoder's answer for each file: its JSON line with `rgba` (a
// Buffer, or null) added. `name`: undefined for each file's own name, null
// for none, or one name for all.
export function native(files, name) {
  const args = name === null ? ['--no-name'] : name === undefined ? [] : ['--name', name];
  const answers = [];
  for (let at = 0; at < files.length; at += 16) {
    const run = spawnSync(paths.vesk_rgba, [...args, ...files.slice(at, at + 16)], { maxBuffer: 256 << 20 });
    if (run.status !== 0) throw new Error(`vesk_rgba failed: ${run.stderr}`);
    const out = run.stdout;
    for (let p = 0; p < out.length;) {
      const eol = out.indexOf(10, p);
      const answer = JSON.parse(out.subarray(p, eol).toString('utf8'));
      p = eol + 1;
      answer.rgba = answer.size ? out.subarray(p, p + answer.size) : null;
      p += answer.size;
      answers.push(answer);
    }
  }
  if (answers.length !== files.length) throw new Error('vesk_rgba gave a wrong number of answers');
  return answers;
}

// The page's own decoder and encoders (core.js over the module), in Node.
export async function wasmCore() {
  const VeskModule = require(paths.module);
  const VeskCore = require(join(root, 'web', 'page', 'core.js'));
  return VeskCore.wrap(await VeskModule());
}

// A picture to encode: top-down RGBA rows, opaque, of `colours` kinds at
// most (0: any), with pure white in it.
export function scene(width, height, colours = 0) {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      let r = (x * 255) / width, g = (y * 255) / height, b = ((x ^ y) & 63) * 4;
      if ((x - width / 2) ** 2 + (y - height / 2) ** 2 < (height / 4) ** 2) r = g = b = 255;
      if (colours) {
        const q = (v) => Math.round(v / 85) * 85;  // 4 levels a channel: 64 colours
        [r, g, b] = [q(r), q(g), q(b)];
      }
      rgba.set([r, g, b, 255], p);
    }
  }
  return rgba;
}

export const FORM_SIZES = { gd2: [640, 480], gd3: [800, 600], headerless: [640, 480], hhp: [640, 400] };
export const EXTENSIONS = { gd2: '.GD', gd3: '.GD', headerless: '.DCL', hhp: '.HHP' };
// Every form and coding that a GD picture can hold.
export const KINDS = [
  ['gd2', 'raw'], ['gd2', 'lz'], ['gd2', 'chain'],
  ['gd3', 'raw'], ['gd3', 'lz'], ['gd3', 'chain'],
  ['headerless', 'lz'], ['headerless', 'chain'],
  ['hhp', 'palette'],
];
