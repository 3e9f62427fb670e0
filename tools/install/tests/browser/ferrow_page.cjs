// Ferrow's page in headless Chromium: the main dialog lists the installed interfaces; Add KAVO
// with a network type and a host name shows the new entry marked; OK ends the program. With
// arguments (argv[4] on), the list shows each of those entries instead, and nothing is added.
// The screenshot keeps the list as OK finds it.
'use strict';
const { run } = require('page_test.cjs');

const listed = process.argv.slice(4);

run(async (page, { keepScreenshot }) => {
  const windowTitled = (title) =>
    page.locator('.window', { has: page.locator('.title', { hasText: title }) });
  const main = windowTitled('KAVO Hardware Installation');
  const entry = (text) => main.locator('.tree span', { hasText: text });

  if (listed.length > 0) {
    for (const text of listed) await entry(text).waitFor();
  } else {
    await entry("KAVOnet - LAN/WLAN - Target:'10.0.0.5'").waitFor();
    await entry('Comment: Bay 3').waitFor();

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

    await entry("KAVOnet - LAN/WLAN - Target:'newbox' *").waitFor();
  }
  await keepScreenshot();
  await main.locator('button', { hasText: /^OK$/ }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
