// Puts the page together: page/index.html with the style, the zip library
// (fflate, from node_modules) and the scripts written into it, the worker's
// script (the WebAssembly module, inlined by -sSINGLE_FILE, then core.js and
// worker.js) as the text of <script id="vesk-worker">. One file, so that it
// works opened from disk as well as from a server.
//
//   node bundle.mjs build/wasm/vesk_web.js build/web/index.html
import { readFileSync, writeFileSync, mkdirSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [moduleJs, out] = process.argv.slice(2);
if (!moduleJs || !out) {
  console.error('usage: node bundle.mjs VESK_WEB_JS OUT_HTML');
  process.exit(2);
}
const read = (path) => readFileSync(path, 'utf8');
const page = (name) => read(join(here, 'page', name));

// Script text goes into the page as it is; the one sequence that would end
// its element early is refused rather than rewritten.
function script(text, what, attributes = '') {
  if (/<\/script/i.test(text)) throw new Error(`${what} holds "</script": it cannot be inlined`);
  return `<script${attributes}>\n${text}\n</script>`;
}

let fflate;
try {
  fflate = read(join(here, 'node_modules', 'fflate', 'umd', 'index.js'));
} catch (error) {
  console.error('bundle.mjs: fflate is missing; run "npm ci" in web/ (tools/bootstrap.sh does)');
  process.exit(1);
}

const worker = [read(moduleJs), page('core.js'), page('worker.js')].join('\n;\n');
const scripts = [
  script(worker, 'the worker', ' id="vesk-worker" type="text/plain"'),
  script(fflate, 'fflate'),
  script(page('app.js'), 'app.js'),
].join('\n');

let html = page('index.html');
const put = (marker, text) => {
  if (!html.includes(marker)) throw new Error(`index.html has no ${marker}`);
  html = html.replace(marker, () => text);
};
put('/*@style*/', page('style.css'));
put('<!--@scripts-->', scripts);

mkdirSync(dirname(out), { recursive: true });
writeFileSync(out + '.tmp', html);
renameSync(out + '.tmp', out);
console.log(`${out}: ${Buffer.byteLength(html)} bytes`);
