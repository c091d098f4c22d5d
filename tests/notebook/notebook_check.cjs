// Opens a notebook's HTML export in headless Chromium, offline, and checks the viewer inline in
// its output: one frame, ready, with the expected counts, the whole mesh inside its canvas.
//
// Usage: node notebook_check.cjs NOTEBOOK_HTML EXPECTED_JSON [--screenshot PNG]
// --screenshot saves the notebook as shown (its cells and the viewer) when the checks pass.
// Exit status 0 when the checks pass, 1 when one fails, 77 when there is no Chromium on PATH.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { findOnPath, launchHeadless } = require('../viewer/headless_chromium.cjs');

const SKIPPED = 77;


async function main() {
  const [file, expectedText, flag, screenshot] = process.argv.slice(2);
  if (!file || !expectedText || (flag && flag !== '--screenshot')) {
    console.error('usage: node notebook_check.cjs NOTEBOOK_HTML EXPECTED_JSON [--screenshot PNG]');
    process.exit(2);
  }
  const expected = JSON.parse(expectedText);
  const chromium = findOnPath(['chromium', 'chromium-browser']);
  if (!chromium) {
    console.log('notebook: skipped: no chromium on PATH');
    process.exit(SKIPPED);
  }
  const { chromium: launcher } = require('playwright-core');
  const browser = await launchHeadless(launcher, chromium);
  const failures = [];
  try {
    const context = await browser.newContext({ offline: true, viewport: { width: 1200, height: 900 } });
    // The export's own page asks for its fonts and MathJax from the network: refused, as offline.
    await context.route(/^(?!file:|data:|blob:|about:)/, (route) => route.abort());
    const page = await context.newPage();
    await page.goto(pathToFileURL(path.resolve(file)).href);
    const frames = page.locator('iframe[title="Moraquin viewer"]');
    const count = await frames.count();
    if (count !== 1) failures.push(`the notebook shows ${count} viewer frames, not 1`);
    if (count >= 1) {
      const frame = await (await frames.first().elementHandle()).contentFrame();
      await frame.waitForFunction(() => window.moraquin && window.moraquin.ready, null, { timeout: 120000 });
      await frame.waitForFunction(() => window.moraquin.layout && window.moraquin.layout.complete, null, {
        timeout: 60000,
      });
      const shown = await frame.evaluate(() => window.moraquin);
      for (const [name, value] of Object.entries(expected)) {
        if (shown[name] !== value) failures.push(`the viewer shows ${name} ${shown[name]}, not ${value}`);
      }
      const { canvas, mesh } = shown.layout;
      if (!mesh || mesh[0] < 0 || mesh[1] < 0 || mesh[2] > canvas[0] || mesh[3] > canvas[1]) {
        failures.push(`the mesh ${mesh} leaves the canvas ${canvas}`);
      }
      const box = await frames.first().boundingBox();
      if (!box || box.height < 500 || box.width < 800) failures.push(`the frame is ${box && [box.width, box.height]}`);
      if (failures.length === 0 && screenshot) {
        // The last input cell and its output: the call and the viewer it shows.
        const top = Math.max(0, box.y - 90);
        await page.screenshot({ path: screenshot, clip: { x: 0, y: top, width: 1200, height: box.y + box.height + 16 - top } });
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`notebook: ${failures.length === 0 ? 'ok' : 'FAILED'}`);
  for (const failure of failures) console.log(`  ${failure}`);
  process.exit(failures.length === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`notebook: ${error.stack || error}`);
  process.exit(1);
});
