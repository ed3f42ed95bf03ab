// What both dashboard browser scenarios share: the Chromium launch, the admin
// API caller and the page waits. Importing it exits 77 (skipped) when Chromium
// or playwright-core is missing.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CHROMIUM = process.env.VC_CHROMIUM || '/usr/bin/chromium';
export const SKIP = 77;

function skip(why) {
  console.log('SKIP: ' + why);
  process.exit(SKIP);
}

if (!existsSync(CHROMIUM)) skip(`Chromium not found at ${CHROMIUM}`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (run scripts/test-setup.d/browser.sh)');
}

// Headless Chromium on a fresh profile; close() also removes the profile.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vc-dashboard-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
             '--disable-component-update', '--no-first-run'],
    });
  } catch (err) {
    rmSync(profile, { recursive: true, force: true });
    throw err;
  }
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function makeApi(base) {
  return async function api(method, path, body) {
    const res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text.trim()}`);
    return JSON.parse(text);
  };
}

export async function expectText(page, selector, expected) {
  await page.waitForFunction(
    ([sel, want]) => document.querySelector(sel)?.textContent === want,
    [selector, expected],
    { timeout: 10000 },
  ).catch(async () => {
    const got = await page.locator(selector).textContent().catch(() => '<missing>');
    assert.fail(`${selector}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)}`);
  });
}

export async function expectNotice(page, text) {
  await page.locator('#notice', { hasText: text }).waitFor({ state: 'visible', timeout: 10000 });
}

export async function step(name, fn) {
  process.stdout.write(`- ${name} ... `);
  await fn();
  console.log('ok');
}
