// Shared start of the page tests: Debian's Chromium, headless, driven by playwright-core (its
// own browser download is never used). The flags keep Chromium off the network it would
// otherwise reach for at start.
'use strict';
const { chromium } = require('playwright-core');

// Waits on page conditions are generous: CI may run on a busy 2-core machine.
const WAIT_MS = 60000;

async function withPage(url, steps) {
  const browser = await chromium.launch({
    executablePath: process.env.KAVO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.goto(url);
    await steps(page);
  } finally {
    await browser.close();
  }
}

// Runs a test script's steps and ends the process with 0 on success, 1 with the reason. The
// screenshot (argv[3]) shows the page as the steps left it, or where they failed; steps that
// call keepScreenshot() keep the page of that moment instead, unless a later step fails.
function run(steps) {
  const url = process.argv[2];
  const screenshot = process.argv[3];
  withPage(url, async (page) => {
    let kept = false;
    let passed = false;
    const keepScreenshot = async () => {
      if (!screenshot) return;
      await page.screenshot({ path: screenshot, fullPage: true });
      kept = true;
    };
    try {
      await steps(page, { keepScreenshot });
      passed = true;
    } finally {
      if (screenshot && !(kept && passed)) {
        await page.screenshot({ path: screenshot, fullPage: true }).catch(() => {});
      }
    }
  }).then(() => process.exit(0), (e) => {
    console.error('page test failed:', e && e.stack ? e.stack : e);
    process.exit(1);
  });
}

module.exports = { run, WAIT_MS };
