// The set-up pages in headless Chromium. "basic": the Basic Setup page with the PC's wireless
// adapter preselected takes a network name, OK and the confirmation write the interface and
// the PC, and the sheet ends. "advanced": on the Advanced Setup page a channel choice is
// warned about, OK and the confirmation write the interface, and the sheet ends.
'use strict';
const { run } = require('page_test.cjs');

const scenario = process.argv[4];

run(async (page) => {
  const sheet = page.locator('.window', { has: page.locator('.title', { hasText: 'VCI Olmstave' }) })
    .filter({ has: page.locator('.tabs') });
  await sheet.locator('.tabs button.active', { hasText: 'Status Info' }).waitFor();
  const answer = async (text, button) => {
    const box = page.locator('.cover .box', { hasText: text });
    await box.waitFor();
    await box.locator('button', { hasText: button }).click();
    await box.waitFor({ state: 'detached' });
  };

  if (scenario === 'basic') {
    await sheet.locator('.tabs button', { hasText: 'Basic Setup' }).click();
    await sheet.locator('.tabs button.active', { hasText: 'Basic Setup' }).waitFor();
    const adapters = sheet.locator('select[data-key$=":1028"]');
    await adapters.locator('option', { hasText: 'Intel WLAN Link' }).waitFor({ state: 'attached' });
    const ssid = sheet.locator('input[data-key$=":1010"]');
    await ssid.fill('');
    await ssid.pressSequentially('Werk7');
    await ssid.blur();
    await sheet.locator('.buttons button', { hasText: 'OK' }).click();
    await answer('VCI and Tester settings will be overwritten', 'OK');
  } else {
    await sheet.locator('.tabs button', { hasText: 'Advanced Setup' }).click();
    await sheet.locator('.tabs button.active', { hasText: 'Advanced Setup' }).waitFor();
    const channel = sheet.locator('[data-key$=":1031"] select');
    await channel.selectOption({ label: 'Channel 3' });
    await answer('is allowed in your country', 'OK');
    await sheet.locator('.buttons button', { hasText: 'OK' }).click();
    await answer('Only VCI settings will be overwritten', 'OK');
  }
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
