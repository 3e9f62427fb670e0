// The set-up program's page in headless Chromium: the sheet "VCI Olmstave" opens on its Status
// Info page once the start-up is done; Cancel closes it, and the page says that the program has
// ended.
'use strict';
const { run } = require('page_test.cjs');

run(async (page) => {
  const sheet = page.locator('.window', { has: page.locator('.title', { hasText: 'VCI Olmstave' }) })
    .filter({ has: page.locator('.tabs') });
  await sheet.locator('.tabs button.active', { hasText: 'Status Info' }).waitFor();
  for (const tab of ['Basic Setup', 'Advanced Setup', 'Common Settings'])
    await sheet.locator('.tabs button', { hasText: tab }).waitFor();
  await sheet.locator('.buttons button', { hasText: 'Cancel' }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
