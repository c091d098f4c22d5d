// Opens the viewer pages listed in a manifest (see write_sample_pages.cpp) in headless Chromium,
// offline, and checks what a reader would: the page announces its counts, logs nothing, loads
// nothing from outside, draws the mesh and the colour bar, and its controls change the view.
//
// Usage: node browser_check.cjs MANIFEST [--only NAME] [--screenshot PNG]
// --screenshot saves the first view of each page checked, when all its checks pass.
// Exit status 0 when every check passes, 1 when one fails, 77 when there is no Chromium on PATH.
// playwright-core comes from the viewer's npm tree (NODE_PATH).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { pathToFileURL } = require('node:url');
const { findOnPath, launchHeadless } = require('./headless_chromium.cjs');

const SKIPPED = 77;
// The controls are checked at the first size, the layout at both.
const VIEWPORTS = [
  { width: 1400, height: 900 },
  { width: 800, height: 1000 },
];
const BACKGROUND = [0x2a, 0x2c, 0x33];
// Pages of nearly convex closed meshes, where a marker is hidden when its surface faces away.
const CLOSED_MESHES = new Set(['tall', 'wide-300-markers']);
const VIRIDIS_ENDS = { low: [68, 1, 84], middle: [33, 145, 140], high: [253, 231, 37] };

function parseArguments(argv) {
  const options = { manifest: null, only: null, screenshot: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--only') options.only = argv[++i];
    else if (argv[i] === '--screenshot') options.screenshot = argv[++i];
    else options.manifest = argv[i];
  }
  if (!options.manifest) {
    console.error('usage: node browser_check.cjs MANIFEST [--only NAME] [--screenshot PNG]');
    process.exit(2);
  }
  return options;
}


// The pixels of an 8-bit, non-interlaced RGB or RGBA PNG, as { width, height, rgb(x, y) }.
function decodePng(buffer) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - upLeft;
        const [a, b, c] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - upLeft)];
        predictor = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  return {
    width,
    height,
    rgb: (x, y) => {
      const offset = y * stride + x * channels;
      return [pixels[offset], pixels[offset + 1], pixels[offset + 2]];
    },
  };
}

// Distinct colours and the share of pixels other than the background inside `box`.
function regionStatistics(image, box) {
  const colours = new Set();
  let drawn = 0;
  let total = 0;
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width); x++) {
      const [r, g, b] = image.rgb(x, y);
      colours.add((r << 16) | (g << 8) | b);
      total += 1;
      if (Math.abs(r - BACKGROUND[0]) + Math.abs(g - BACKGROUND[1]) + Math.abs(b - BACKGROUND[2]) > 12) drawn += 1;
    }
  }
  return { colours: colours.size, drawnShare: drawn / total };
}

function differingPixels(first, second, box) {
  let count = 0;
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width); x++) {
      const [a, b] = [first.rgb(x, y), second.rgb(x, y)];
      if (a[0] !== b[0] || a[1] !== b[1] || a[2] !== b[2]) count += 1;
    }
  }
  return count;
}

function near(colour, expected, tolerance) {
  return colour.every((value, channel) => Math.abs(value - expected[channel]) <= tolerance);
}

class PageCheck {
  constructor(name) {
    this.name = name;
    this.failures = [];
  }

  expect(condition, what) {
    if (!condition) this.failures.push(what);
    return condition;
  }
}

async function screenshot(page) {
  return decodePng(await page.screenshot());
}

const frames = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function settle(page) {
  // Two animation frames: the change has been drawn; then the layout waits for the markers'
  // visibility, and two more frames bring its drawing to the screen.
  await frames(page);
  const complete = () => !window.moraquin || (window.moraquin.layout && window.moraquin.layout.complete);
  await page.waitForFunction(complete, null, { timeout: 60000 });
  await frames(page);
}

// The area of the 3-D view without the colour bar's corner.
async function viewBox(page) {
  const box = await page.locator('#view').boundingBox();
  return { x: box.x, y: box.y, width: box.width, height: box.height - 90 };
}

async function checkDrawing(page, check, image) {
  const box = await viewBox(page);
  const stats = regionStatistics(image, box);
  check.expect(stats.colours >= 300, `the view shows only ${stats.colours} distinct colours`);
  check.expect(stats.drawnShare >= 0.03, `only ${(stats.drawnShare * 100).toFixed(1)} % of the view is drawn`);

  const bar = await page.locator('#colour-bar').boundingBox();
  check.expect(bar && bar.width > 100, 'the colour bar is missing');
  if (bar) {
    const y = Math.round(bar.y + 31);
    const samples = {
      low: image.rgb(Math.round(bar.x + 13), y),
      middle: image.rgb(Math.round(bar.x + bar.width / 2), y),
      high: image.rgb(Math.round(bar.x + bar.width - 14), y),
    };
    for (const [where, expected] of Object.entries(VIRIDIS_ENDS)) {
      const seen = samples[where];
      check.expect(near(seen, expected, 10), `colour bar ${where} end is ${seen}, not viridis ${expected}`);
    }
  }
  return stats;
}

function overlap(a, b) {
  return a[0] < b[2] - 0.01 && b[0] < a[2] - 0.01 && a[1] < b[3] - 0.01 && b[1] < a[3] - 0.01;
}

function inside(rect, [width, height]) {
  return rect[0] >= -0.01 && rect[1] >= -0.01 && rect[2] <= width + 0.01 && rect[3] <= height + 0.01;
}

const text = (rect) => `[${rect.map((value) => value.toFixed(1)).join(', ')}]`;

// What a figure needs from window.moraquin.layout: the whole mesh in the canvas, clear of the
// colour bar and filling a fair part of it, and labels that neither overlap each other nor the
// colour bar, nor leave the canvas, each beside a visible marker.
async function checkLayout(page, check, entry, where) {
  const layout = await page.evaluate(() => window.moraquin.layout);
  if (!check.expect(layout, `${where}: window.moraquin.layout is missing`)) return null;
  const view = await page.locator('#view').boundingBox();
  const canvas = layout.canvas;
  check.expect(canvas[0] === view.width && canvas[1] === view.height, `${where}: layout canvas ${canvas}`);
  const bar = layout.colourBar;
  check.expect(bar && inside(bar, canvas) && bar[2] - bar[0] > 100, `${where}: colour bar at ${bar}`);
  if (check.expect(layout.mesh, `${where}: no mesh rectangle`)) {
    const mesh = layout.mesh;
    check.expect(inside(mesh, canvas), `${where}: the mesh ${text(mesh)} leaves the canvas ${canvas}`);
    check.expect(!overlap(mesh, bar), `${where}: the mesh ${text(mesh)} is under the colour bar ${text(bar)}`);
    const filled = Math.max((mesh[2] - mesh[0]) / canvas[0], (mesh[3] - mesh[1]) / canvas[1]);
    check.expect(filled > 0.6, `${where}: the mesh fills only ${(filled * 100).toFixed(0)} % of the canvas`);
  }
  const visible = new Set(layout.markers.filter((marker) => marker.visible).map((marker) => marker.rank));
  layout.labels.forEach((label, index) => {
    check.expect(inside(label.rect, canvas), `${where}: label ${label.rank} ${text(label.rect)} is cut at the edge`);
    check.expect(!overlap(label.rect, bar), `${where}: label ${label.rank} is over the colour bar`);
    check.expect(visible.has(label.rank), `${where}: label ${label.rank} belongs to a hidden marker`);
    for (const other of layout.labels.slice(index + 1)) {
      check.expect(!overlap(label.rect, other.rect), `${where}: labels ${label.rank} and ${other.rank} overlap`);
    }
  });
  const markerCount = layout.markers.length;
  check.expect(markerCount <= entry.salient, `${where}: ${markerCount} markers for ${entry.salient} salient vertices`);
  check.expect(visible.size === 0 || layout.labels.length > 0, `${where}: no label is shown`);
  return layout;
}

// On the generated closed meshes (bumpy ellipsoids about the origin, nearly convex) a salient
// vertex is visible where its outward normal faces the camera and hidden where it faces away,
// away from the outline (tips seen edge on have misleading normals); checked in the first view
// and after a drag has turned the mesh round.
async function checkHiddenMarkers(page, check, entry, directory, box) {
  const summary = JSON.parse(fs.readFileSync(path.join(directory, entry.file.replace(/\.html$/, '.json')), 'utf8'));
  const judge = (layout, where) => {
    const eye = layout.camera.position;
    const wrong = [];
    let [seen, hidden] = [0, 0];
    const [left, top, right, bottom] = layout.mesh;
    for (const marker of layout.markers) {
      const [x, y] = marker.at;
      const central =
        Math.abs(x - (left + right) / 2) < 0.4 * (right - left) && Math.abs(y - (top + bottom) / 2) < 0.4 * (bottom - top);
      if (!central) continue;
      const { position, normal } = summary.salient[marker.rank - 1];
      const outward = normal.reduce((sum, value, axis) => sum + value * position[axis], 0) < 0 ? -1 : 1;
      const toEye = eye.map((value, axis) => value - position[axis]);
      const towards = normal.reduce((sum, value, axis) => sum + value * toEye[axis], 0);
      const facing = (outward * towards) / Math.hypot(...toEye);
      if (facing > 0.3 && !marker.visible) wrong.push(`${marker.rank} faces the camera but is hidden`);
      if (facing < -0.3 && marker.visible) wrong.push(`${marker.rank} faces away but is visible`);
      if (marker.visible) seen += 1;
      else hidden += 1;
    }
    check.expect(wrong.length === 0, `${where}: ${wrong.slice(0, 5).join('; ')}`);
    check.expect(seen > 0 && hidden > 0, `${where}: ${seen} markers visible and ${hidden} hidden`);
    const shown = new Set(layout.markers.filter((marker) => marker.visible).map((marker) => marker.rank));
    check.expect(layout.labels.every((label) => shown.has(label.rank)), `${where}: a hidden marker has a label`);
  };
  judge(await page.evaluate(() => window.moraquin.layout), 'first view');
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + box.height / 2, from.y, { steps: 12 });
  await page.mouse.up();
  await settle(page);
  judge(await page.evaluate(() => window.moraquin.layout), 'turned round');
  await page.locator('#reset-view').click();
  await settle(page);
}

async function download(page, size, white) {
  await page.selectOption('#picture-size', String(size));
  if ((await page.locator('#picture-white').isChecked()) !== white) await page.locator('#picture-white').click();
  const [saved] = await Promise.all([page.waitForEvent('download'), page.locator('#save-picture').click()]);
  return { picture: decodePng(fs.readFileSync(await saved.path())), name: saved.suggestedFilename() };
}

async function checkControls(page, check, entry, home) {
  const note = page.locator('#zone-note');
  if (entry.zone_note) {
    const text = (await note.count()) > 0 ? await note.textContent() : '';
    check.expect(/^The boundary zone holds saliency up to [\d.e+-]+, above the strongest /.test(text), `zone note "${text}"`);
  } else {
    check.expect((await note.count()) === 0, 'the page has a boundary-zone note it should not have');
  }
  const barTitle = async () => page.evaluate(() => document.getElementById('colour-bar').toDataURL());
  if (entry.salient > 0) {
    // The scale's name is drawn in the colour bar: switching scales redraws it.
    const before = await barTitle();
    await page.locator('#linear-scale').click();
    check.expect((await barTitle()) !== before, 'the linear scale does not redraw the colour bar');
    await page.locator('#linear-scale').click();
  }
  const box = await viewBox(page);
  const toggles = [
    ['#show-markers', entry.salient > 0],
    ['#linear-scale', true, entry.salient > 0],
  ];
  if (entry.faces > 0) toggles.push(['#show-wireframe', true]);
  if (entry.name === 'camelhead' || entry.name === 'flat') toggles.push(['#show-boundary', true]);
  for (const [selector, enabled, changes = true] of toggles) {
    if (!check.expect(enabled === !(await page.locator(selector).isDisabled()), `${selector} is not usable`)) continue;
    if (!enabled || !changes) continue;
    await page.locator(selector).click();
    await settle(page);
    check.expect(differingPixels(home, await screenshot(page), box) > 200, `${selector} does not change the view`);
    await page.locator(selector).click();
  }
  if (entry.name === 'camelhead') {
    await page.selectOption('#colour-choice', '2');
    await settle(page);
    const recoloured = differingPixels(home, await screenshot(page), box);
    check.expect(recoloured > 1000, 'the scale 3 response does not recolour the view');
    await page.selectOption('#colour-choice', 'saliency');
  }
  await settle(page);
  const undone = differingPixels(home, await screenshot(page), box);
  check.expect(undone === 0, 'undoing the toggles does not restore the view');

  // Picking: a click on a drawn pixel near the middle names a vertex.
  let target = null;
  for (let radius = 0; radius < 300 && !target; radius += 6) {
    for (const [dx, dy] of [[radius, 0], [-radius, 0], [0, radius], [0, -radius]]) {
      const x = Math.round(box.x + box.width / 2 + dx);
      const y = Math.round(box.y + box.height / 2 + dy);
      if (!near(home.rgb(x, y), BACKGROUND, 6)) {
        target = { x, y };
        break;
      }
    }
  }
  if (check.expect(target, 'nothing is drawn near the middle of the view')) {
    await page.mouse.click(target.x, target.y);
    const readout = (await page.locator('#pick-readout').textContent()) || '';
    check.expect(/^vertex \d+ \u00b7 saliency /.test(readout), `a click on the surface shows "${readout}"`);
  }

  if (entry.salient > 0) {
    await page.locator('#ranked-list tbody tr').first().click();
    await page.waitForTimeout(1000);
    await settle(page);
    const readout = (await page.locator('#pick-readout').textContent()) || '';
    check.expect(/salient #1/.test(readout), `the first row's vertex shows "${readout}"`);
    check.expect(differingPixels(home, await screenshot(page), box) > 10000, 'the camera did not fly to the vertex');
  }

  await page.locator('#reset-view').click();
  await settle(page);
  // The saved picture: twice the view by default with the colour bar; no pick ring; white on request.
  const view = await page.locator('#view').boundingBox();
  const { picture, name } = await download(page, 2, false);
  check.expect(picture.width === 2 * view.width && picture.height === 2 * view.height,
    `the saved picture is ${picture.width} x ${picture.height}, not twice the view`);
  const saved = regionStatistics(picture, { x: 0, y: 0, width: picture.width, height: picture.height - 180 });
  check.expect(saved.colours >= 300, `the saved picture shows only ${saved.colours} colours`);
  // The colour bar's low end: 16 px in and 16 px up from the corner, the ramp 31 px down a 58 px bar.
  const barLowEnd = picture.rgb(2 * (16 + 13), 2 * (view.height - 16 - 58 + 31));
  check.expect(near(barLowEnd, VIRIDIS_ENDS.low, 10), 'the saved picture has no colour bar');
  check.expect(near(picture.rgb(2, 2), BACKGROUND, 2), 'the saved picture is not on the view\'s background');
  check.expect(name.endsWith('-view.png'), `the picture is named ${name}`);
  const white = (await download(page, 1, true)).picture;
  check.expect(white.width === view.width, `the 1x picture is ${white.width} wide, not ${view.width}`);
  check.expect(near(white.rgb(2, 2), [255, 255, 255], 0), 'the white picture is not white');
  const plain = (await download(page, 1, false)).picture;
  const layout = await page.evaluate(() => window.moraquin.layout);
  if (check.expect(layout.pick, 'the picked vertex is not in the layout')) {
    // The pick ring's pixels that no label or marker covers: white on the screen, not in the picture.
    const shown = await screenshot(page);
    const covered = (x, y) =>
      layout.labels.some(({ rect }) => x >= rect[0] - 1 && x <= rect[2] + 1 && y >= rect[1] - 1 && y <= rect[3] + 1);
    let [onScreen, inPicture] = [0, 0];
    for (let dy = -10; dy <= 10; dy++) {
      for (let dx = -10; dx <= 10; dx++) {
        const [x, y] = [Math.round(layout.pick[0]) + dx, Math.round(layout.pick[1]) + dy];
        if (Math.hypot(dx, dy) < 7 || Math.hypot(dx, dy) > 10 || covered(x, y)) continue;
        if (x < 0 || y < 0 || x >= plain.width || y >= plain.height) continue;
        if (near(shown.rgb(Math.round(view.x) + x, Math.round(view.y) + y), [255, 255, 255], 40)) onScreen += 1;
        if (near(plain.rgb(x, y), [255, 255, 255], 40)) inPicture += 1;
      }
    }
    check.expect(onScreen >= 10, `the pick ring shows ${onScreen} white pixels on the screen`);
    check.expect(inPicture * 4 < onScreen, `the saved picture shows the pick ring (${inPicture} white pixels)`);
  }
  await download(page, 2, false);

  // A click on the background clears the pick, and with it the last difference from the first view.
  await page.mouse.click(box.x + 2, box.y + 2);
  await settle(page);
  check.expect(await page.locator('#pick-readout').isHidden(), 'a click on the background keeps the pick');
  const afterReset = differingPixels(home, await screenshot(page), box);
  check.expect(afterReset === 0, 'reset view does not return to the first view');
}

async function checkPage(browser, directory, entry, options) {
  const check = new PageCheck(entry.name);
  const context = await browser.newContext({
    offline: true,
    viewport: VIEWPORTS[0],
    deviceScaleFactor: 1,
    acceptDownloads: true,
  });
  await context.route(/^(?!file:|data:|blob:)/, (route) => route.abort());
  const page = await context.newPage();
  const messages = [];
  const outside = [];
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`uncaught: ${error.message}`));
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) outside.push(request.url());
  });

  const started = Date.now();
  await page.goto(pathToFileURL(path.join(directory, entry.file)).href);
  let seconds = NaN;
  try {
    await page.waitForFunction(() => window.moraquin && window.moraquin.ready === true, null, { timeout: 120000 });
    seconds = (Date.now() - started) / 1000;
  } catch {
    check.expect(false, 'window.moraquin.ready never came');
  }
  let stats = null;
  if (!Number.isNaN(seconds)) {
    const { ready, vertices, faces, salient } = await page.evaluate(() => window.moraquin);
    const expected = { ready: true, vertices: entry.vertices, faces: entry.faces, salient: entry.salient };
    const text = JSON.stringify({ ready, vertices, faces, salient });
    check.expect(text === JSON.stringify(expected), `window.moraquin is ${text}`);
    check.expect((await page.title()) === entry.title, `the title is "${await page.title()}"`);
    await settle(page);
    const home = await screenshot(page);
    stats = await checkDrawing(page, check, home);
    const picture = options.screenshot ? await page.screenshot() : null;
    const first = await checkLayout(page, check, entry, `${VIEWPORTS[0].width}x${VIEWPORTS[0].height}`);
    await checkControls(page, check, entry, home);
    if (first && CLOSED_MESHES.has(entry.name)) {
      await checkHiddenMarkers(page, check, entry, directory, await page.locator('#view').boundingBox());
    }
    for (const viewport of VIEWPORTS.slice(1)) {
      await page.setViewportSize(viewport);
      await settle(page);
      await checkLayout(page, check, entry, `${viewport.width}x${viewport.height}`);
    }
    if (picture && check.failures.length === 0) fs.writeFileSync(options.screenshot, picture);
  }
  check.expect(messages.length === 0, `the console says: ${messages.join(' | ')}`);
  check.expect(outside.length === 0, `the page asked for ${outside.join(', ')}`);
  await context.close();
  const summary = stats ? `ready in ${seconds.toFixed(2)} s, ${stats.colours} colours` : 'not ready';
  return { check, summary };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const chromium = findOnPath(['chromium', 'chromium-browser']);
  if (!chromium) {
    console.log('viewer_browser: skipped: no chromium on PATH');
    process.exit(SKIPPED);
  }
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch {
    console.log('viewer_browser: skipped: playwright-core is not installed (NODE_PATH)');
    process.exit(SKIPPED);
  }
  const entries = JSON.parse(fs.readFileSync(options.manifest, 'utf8')).filter(
    (entry) => !options.only || entry.name === options.only,
  );
  const browser = await launchHeadless(playwright.chromium, chromium);
  let failed = 0;
  try {
    for (const entry of entries) {
      const { check, summary } = await checkPage(browser, path.dirname(options.manifest), entry, options);
      console.log(`viewer_browser: ${entry.name}: ${check.failures.length === 0 ? 'ok' : 'FAILED'}, ${summary}`);
      for (const failure of check.failures) console.log(`  ${failure}`);
      if (check.failures.length > 0) failed += 1;
    }
  } finally {
    await browser.close();
  }
  console.log(`${entries.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 && entries.length > 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`viewer_browser: ${error.stack || error}`);
  process.exit(1);
});
