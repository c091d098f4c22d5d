// The command line's own viewer page and JSON summary of a sample mesh: writes them with
// `moraquin --html --json`, checks that the page loads no script from the network, that the JSON
// lists the salient vertices of standard output in the same order, and then opens the page in
// headless Chromium through the viewer's browser check (counts, console, colours, controls).
//
// Usage: node viewer_output_check.cjs MORAQUIN MESH DIR [--screenshot PNG]
// Exit status 77 (skipped) when the browser check finds no Chromium.
'use strict';
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

function fail(message) {
  console.error(`viewer_output_check: ${message}`);
  process.exit(1);
}

const [moraquin, mesh, directory, ...rest] = process.argv.slice(2);
if (!moraquin || !mesh || !directory) fail('usage: node viewer_output_check.cjs MORAQUIN MESH DIR [--screenshot PNG]');
fs.rmSync(directory, { recursive: true, force: true });
fs.mkdirSync(directory, { recursive: true });
const stem = path.basename(mesh).replace(/\.[^.]*$/, '');
const html = path.join(directory, `${stem}.html`);
const json = path.join(directory, `${stem}.json`);

const output = execFileSync(moraquin, ['-q', '-o', directory, '--html', html, '--json', json, mesh], {
  encoding: 'utf8',
});
const lines = output.trim().split('\n');
const count = Number(/^salient vertices: (\d+)$/.exec(lines[0])?.[1]);
if (!Number.isInteger(count) || lines.length !== count + 1) fail(`unexpected standard output:\n${output}`);

const page = fs.readFileSync(html, 'utf8');
const remote = /<script[^>]*\bsrc\s*=\s*["']?(https?:)?\/\//i.exec(page);
if (remote) fail(`the page loads a script from the network: ${remote[0]}`);

const summary = JSON.parse(fs.readFileSync(json, 'utf8'));
if (summary.salient.length !== count) fail(`the JSON lists ${summary.salient.length} salient vertices, not ${count}`);
summary.salient.forEach((vertex, rank) => {
  // The line of standard output: index, saliency, x, y, z, each as %.9g text.
  const [index, saliency, x, y, z] = lines[rank + 1].split(' ').map(Number);
  const same =
    vertex.index === index && vertex.saliency === saliency && vertex.position.every((value, axis) => value === [x, y, z][axis]);
  if (!same) fail(`salient vertex ${rank + 1}: JSON ${JSON.stringify(vertex)}, standard output "${lines[rank + 1]}"`);
});

const manifest = path.join(directory, 'manifest.json');
fs.writeFileSync(
  manifest,
  JSON.stringify([
    { name: stem, file: `${stem}.html`, title: `Moraquin - ${path.basename(mesh)}`, vertices: summary.vertices,
      faces: summary.faces, salient: count },
  ]),
);
const check = spawnSync(process.execPath, [path.join(__dirname, '../viewer/browser_check.cjs'), manifest, ...rest], {
  stdio: 'inherit',
});
process.exit(check.status === null ? 1 : check.status);
