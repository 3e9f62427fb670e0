// The Common Settings and Status Info pages in headless Chromium: Start Selftest runs the self
// test (the progress bar moves while the WLAN question waits, the result pictures change); then
// Status Info shows, beside each caption given, its value (argv[5] on: "Caption:=value"), and
// is kept in the screenshot; Save Report File asks for a file name and writes the report there
// (argv[4]: the report's path, "-" for none). Cancel ends the program.
'use strict';
const { run } = require('page_test.cjs');

const reportPath = process.argv[4];
const shown = process.argv.slice(5).map((pair) => {
  const at = pair.indexOf('=');
  return { caption: pair.slice(0, at), value: pair.slice(at + 1) };
});
const exactly = (text) => new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');

run(async (page, { keepScreenshot }) => {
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
  for (const { caption, value } of shown) {
    await sheet.locator('label', { hasText: caption })
      .locator('.static', { hasText: exactly(value) }).waitFor();
  }
  await keepScreenshot();

  if (reportPath !== '-') {
    await sheet.locator('button', { hasText: 'Save Report File' }).click();
    const dialog = page.locator('.window.file');
    const name = dialog.locator('label', { hasText: 'File name:' }).locator('input');
    await name.fill(reportPath);
    await dialog.locator('button', { hasText: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
  }

  await sheet.locator('.buttons button', { hasText: 'Cancel' }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
