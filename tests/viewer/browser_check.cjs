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

const SKIPPED = 77;
const VIEWPORT = { width: 1280, height: 800 };
const BACKGROUND = [0x2a, 0x2c, 0x33];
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

function findOnPath(names) {
  for (const directory of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(directory, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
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

async function settle(page) {
  // Two animation frames: the change has been drawn and has reached the screen.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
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

async function checkControls(page, check, entry, home) {
  const box = await viewBox(page);
  const toggles = [['#show-markers', entry.salient > 0]];
  if (entry.faces > 0) toggles.push(['#show-wireframe', true]);
  if (entry.name === 'camelhead') toggles.push(['#show-boundary', true]);
  for (const [selector, enabled] of toggles) {
    if (!check.expect(enabled === !(await page.locator(selector).isDisabled()), `${selector} is not usable`)) continue;
    if (!enabled) continue;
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

  // The saved picture is the view itself with the colour bar.
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#save-picture').click()]);
  const picture = decodePng(fs.readFileSync(await download.path()));
  const view = await page.locator('#view').boundingBox();
  const sameSize = picture.width === view.width && picture.height === view.height;
  check.expect(sameSize, 'the saved picture is not the size of the view');
  const saved = regionStatistics(picture, { x: 0, y: 0, width: picture.width, height: picture.height - 90 });
  check.expect(saved.colours >= 300, `the saved picture shows only ${saved.colours} colours`);
  // The colour bar's low end: 16 px in and 16 px up from the corner, the ramp 31 px down a 58 px bar.
  const barLowEnd = picture.rgb(16 + 13, picture.height - 16 - 58 + 31);
  check.expect(near(barLowEnd, VIRIDIS_ENDS.low, 10), 'the saved picture has no colour bar');
  const pictureName = download.suggestedFilename();
  check.expect(pictureName.endsWith('-view.png'), `the picture is named ${pictureName}`);

  await page.locator('#reset-view').click();
  await settle(page);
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
    viewport: VIEWPORT,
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
    const announced = await page.evaluate(() => window.moraquin);
    const expected = { ready: true, vertices: entry.vertices, faces: entry.faces, salient: entry.salient };
    const text = JSON.stringify(announced);
    check.expect(text === JSON.stringify(expected), `window.moraquin is ${text}`);
    check.expect((await page.title()) === entry.title, `the title is "${await page.title()}"`);
    await settle(page);
    const home = await screenshot(page);
    stats = await checkDrawing(page, check, home);
    const picture = options.screenshot ? await page.screenshot() : null;
    await checkControls(page, check, entry, home);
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
  const browser = await playwright.chromium.launch({
    executablePath: chromium,
    headless: true,
    // Chromium's sandbox cannot run as root; everyone else keeps it. Each launch gets a fresh
    // temporary profile (--user-data-dir) from playwright.
    chromiumSandbox: process.getuid() !== 0,
    // With --disable-gpu Chromium composites in software and reads every WebGL frame back, which
    // ANGLE reports on the page's console; SwiftShader through ANGLE draws the same, silently.
    args: [
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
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
