// Debian's Chromium for the browser tests, found on PATH and started headless and offline.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The first of `names` on PATH that can be run, or null.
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

// Starts `executablePath` through playwright-core's launcher.
function launchHeadless(launcher, executablePath) {
  return launcher.launch({
    executablePath,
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
}

module.exports = { findOnPath, launchHeadless };
