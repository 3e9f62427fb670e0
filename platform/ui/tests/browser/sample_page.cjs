// The generic page against the sample windows of page_test.cpp.
'use strict';
const { run } = require('page_test.cjs');

run(async (page) => {
  const main = page.locator('.window', { has: page.locator('.title', { hasText: 'Sample' }) });
  await main.waitFor();

  const edit = main.locator('label', { hasText: 'Buffer Time:' }).locator('input');
  await edit.pressSequentially('12a3');
  await edit.blur();

  // The box covers its window; the answer reaches the program.
  await main.locator('button', { hasText: 'Ask' }).click();
  const box = main.locator('.cover .box', { hasText: 'Go on?' });
  await box.waitFor();
  await box.locator('button', { hasText: 'Yes' }).click();
  await main.locator('.static', { hasText: 'answer: 6' }).waitFor();

  // A page that refuses activation keeps the sheet where it is.
  await main.locator('button', { hasText: 'Settings...' }).click();
  const sheet = page.locator('.window', { has: page.locator('.title', { hasText: 'Options' }) });
  await sheet.locator('.tabs button.active', { hasText: 'Status Info' }).waitFor();
  await sheet.locator('.tabs button', { hasText: 'Advanced Setup' }).click();
  await sheet.locator('button', { hasText: 'Cancel' }).click();
  await sheet.waitFor({ state: 'detached' });
  await main.locator('label', { hasText: 'Expert mode' }).locator('input').click();
  await main.locator('label', { hasText: 'Expert mode' }).locator('input:checked').waitFor();
  await main.locator('button', { hasText: 'Settings...' }).click();
  await sheet.locator('.tabs button', { hasText: 'Advanced Setup' }).click();
  await sheet.locator('.tabs button.active', { hasText: 'Advanced Setup' }).waitFor();
  await sheet.locator('.static', { hasText: 'Expert settings' }).waitFor();
  await sheet.locator('.buttons button', { hasText: 'OK' }).click();
  await sheet.waitFor({ state: 'detached' });

  // A save dialog with file-must-exist refuses a new name and takes an existing one.
  await main.locator('button', { hasText: 'Save...' }).click();
  const dialog = page.locator('.window.file');
  await dialog.locator('.listing div', { hasText: 'report.rpt' }).waitFor();
  const name = dialog.locator('label', { hasText: 'File name:' }).locator('input');
  await name.fill('fresh');
  await dialog.locator('button', { hasText: 'Save' }).click();
  await page.locator('.window.file .refusal', { hasText: 'File not found' }).waitFor();
  await page.locator('.window.file .listing div', { hasText: 'report.rpt' }).click();
  await page.locator('.window.file button', { hasText: 'Save' }).click();
  await main.locator('.static', { hasText: 'file: report.rpt' }).waitFor();

  await main.locator('.menubar button', { hasText: 'File' }).click();
  await main.locator('.menubar .popup button', { hasText: 'Exit' }).click();
  await page.locator('#ended', { hasText: 'The program has ended' }).waitFor();
});
