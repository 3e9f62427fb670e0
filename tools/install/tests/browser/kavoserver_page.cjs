// Kavoserver's page in headless Chromium: the minimised window shows "KAVO API V..." on the
// task bar, its system menu lists the units; "Show S# for device" shows the serial number box;
// after Exit (Alt+F4) the page says that the program has ended.
'use strict';
const { run } = require('page_test.cjs');

run(async (page) => {
  const button = page.locator('.taskbutton', { hasText: 'KAVO API V' });
  await button.waitFor();
  await button.click();
  const menu = page.locator('.taskbar-item .popup');
  await menu.locator('button', { hasText: 'Load device A (' }).waitFor();
  await menu.locator('button', { hasText: 'Show S# for device: B (' }).waitFor();
  await menu.locator('button', { hasText: 'About...' }).waitFor();

  await menu.locator('button', { hasText: 'Show S# for device: A (' }).click();
  const box = page.locator('.box', { hasText: 'SNo: #001234567' });
  await box.waitFor();
  if (!(await box.locator('.title').innerText()).includes('Serial Number')) throw new Error('caption');
  await box.locator('button', { hasText: 'OK' }).click();
  await box.waitFor({ state: 'detached' });

  await page.keyboard.press('Alt+F4');
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
