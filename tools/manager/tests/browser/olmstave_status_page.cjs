// The Common Settings and Status Info pages in headless Chromium: Start Selftest runs the self
// test (the progress bar moves while the WLAN question waits, the result pictures change), and
// Save Report File asks for a file name and writes the report there. argv[4]: the report's path.
'use strict';
const { run } = require('page_test.cjs');

const reportPath = process.argv[4];

run(async (page) => {
  const sheet = page.locator('.window', { has: page.locator('.title', { hasText: 'VCI Olmstave' }) })
    .filter({ has: page.locator('.tabs') });
  await sheet.locator('.tabs button.active', { hasText: 'Status Info' }).waitFor();
  await sheet.locator('.tabs button', { hasText: 'Common Settings' }).click();
  await sheet.locator('.tabs button.active', { hasText: 'Common Settings' }).waitFor();

  const start = sheet.locator('button', { hasText: 'Start Selftest' });
  await start.click();
  // The interface has a WLAN module: the self test asks to unplug USB; meanwhile the bar moves.
  const question = page.locator('.window', { hasText: 'disconnect VCI from USB' });
  await question.waitFor();
  await page.waitForFunction(() => {
    const bar = document.querySelector('progress');
    return bar && bar.value > 0;
  });
  await sheet.locator('img[src*="n=147"]').first().waitFor({ state: 'attached' });
  await question.locator('button', { hasText: 'Cancel' }).click();
  await page.waitForFunction(() => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Start Selftest');
    return button && !button.disabled;
  });

  await sheet.locator('.tabs button', { hasText: 'Status Info' }).click();
  await sheet.locator('.tabs button.active', { hasText: 'Status Info' }).waitFor();
  await sheet.locator('button', { hasText: 'Save Report File' }).click();
  const dialog = page.locator('.window.file');
  const name = dialog.locator('label', { hasText: 'File name:' }).locator('input');
  await name.fill(reportPath);
  await dialog.locator('button', { hasText: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });

  await sheet.locator('.buttons button', { hasText: 'Cancel' }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
