// Ferrow's page in headless Chromium: the main dialog lists the installed interfaces; Add KAVO
// with a network type and a host name shows the new entry marked; OK ends the program.
'use strict';
const { run } = require('page_test.cjs');

run(async (page) => {
  const windowTitled = (title) =>
    page.locator('.window', { has: page.locator('.title', { hasText: title }) });
  const main = windowTitled('KAVO Hardware Installation');
  await main.locator('.tree span', { hasText: "KAVOnet - LAN/WLAN - Target:'10.0.0.5'" }).waitFor();
  await main.locator('.tree span', { hasText: 'Comment: Bay 3' }).waitFor();

  await main.locator('button', { hasText: 'Add KAVO ...' }).click();
  const select = windowTitled('Select KAVO to install');
  await select.locator('select').selectOption('KAVOnet');
  await select.locator('button', { hasText: /^OK$/ }).click();

  const settings = windowTitled('KAVO settings');
  const host = settings.locator('input[type=text]:not([readonly]):not([disabled])').first();
  await host.fill('newbox');
  await host.blur();
  await settings.locator('button', { hasText: /^OK$/ }).click();
  await settings.waitFor({ state: 'detached' });

  await main.locator('.tree span', { hasText: "KAVOnet - LAN/WLAN - Target:'newbox' *" }).waitFor();
  await main.locator('button', { hasText: /^OK$/ }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
