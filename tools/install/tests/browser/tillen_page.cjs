// Tillen's page in headless Chromium: the main list shows the two interfaces; dialog 136
// gives unit B ("DEMO") to the second; OK saves and ends the program.
'use strict';
const { run } = require('page_test.cjs');

run(async (page) => {
  const main = page.locator('.window', {
    has: page.locator('.title', { hasText: 'KAVO-API software configuration' }),
  });
  await main.waitFor();
  const rows = main.locator('table.report tbody tr');
  await rows.filter({ hasText: '10.0.0.5' }).waitFor();
  if ((await rows.count()) !== 2) throw new Error('expected two interfaces, got ' + (await rows.count()));

  await rows.filter({ hasText: '10.0.0.6' }).click();
  await main.locator('button', { hasText: 'Assign application...' }).click();
  const dialog = page.locator('.window', {
    has: page.locator('.title', { hasText: 'Select application for KAVO Interface' }),
  });
  await dialog.waitFor();
  await dialog.locator('select').selectOption('DEMO');
  await dialog.locator('button', { hasText: /^OK$/ }).click();
  await dialog.waitFor({ state: 'detached' });
  await rows.filter({ hasText: '10.0.0.6' }).filter({ hasText: 'DEMO' }).waitFor();
  await main.locator('.title', { hasText: ' *' }).waitFor();

  await main.locator('button', { hasText: /^OK$/ }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
