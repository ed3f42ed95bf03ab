// The dashboard as a newcomer uses it, in headless Chromium: at a phone's
// width, by keyboard alone, with every text readable, with actions that take
// a while, and with a companion that stops answering.
//
//   node dashboard_first_use.test.mjs <test-server-program>
//
// Exits 77 (skipped) when Chromium or playwright-core is missing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { expectNotice, expectText, launchBrowser, makeApi, step } from './browser_helpers.mjs';

const PHONE = { width: 390, height: 844 };
const WIDTHS = [390, 360];

async function startTestServer(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('test server did not start')), 20000);
    child.once('exit', (code) => reject(new Error(`test server exited with ${code}`)));
    lines.on('line', (line) => {
      const m = /^listening (http:\/\/\S+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  let stopped;
  return {
    url,
    stop() {
      stopped ??= (async () => {
        if (child.exitCode !== null) return child.exitCode;
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        return exited;
      })();
      return stopped;
    },
  };
}

// ---- checks that run inside the page ----

// Elements outside the viewport or outside the card they belong to, and a
// page wider than the screen.
function layoutProblems() {
  const width = document.documentElement.clientWidth;
  const problems = [];
  if (document.documentElement.scrollWidth > width) {
    problems.push(`the page is ${document.documentElement.scrollWidth}px wide on a ${width}px screen`);
  }
  const name = (n) => n.id ? '#' + n.id : `${n.tagName.toLowerCase()}.${n.className} "${n.textContent.slice(0, 30)}"`;
  const selector = 'button, .badge, .error-text, .name, .mono, .code, .event, input, select, img, #notice, p, h2';
  for (const n of document.querySelectorAll(selector)) {
    if (n.getClientRects().length === 0) continue;  // not shown
    const r = n.getBoundingClientRect();
    if (r.left < -0.5 || r.right > width + 0.5) problems.push(`${name(n)} spans ${r.left}..${r.right}`);
    const box = n.closest('.client, .card, .modal, .panel');
    if (!box || box === n) continue;
    const b = box.getBoundingClientRect();
    if (r.left < b.left - 0.5 || r.right > b.right + 0.5) problems.push(`${name(n)} sticks out of ${name(box)}`);
  }
  return problems;
}

// Every shown text below 4.5:1 against the background behind it.
function contrastProblems() {
  const rgba = (text) => {
    const parts = text.match(/[\d.]+/g).map(Number);
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3]));
  const background = (node) => {
    const layers = [];
    for (let n = node; n && n.nodeType === 1; n = n.parentElement) {
      const c = rgba(getComputedStyle(n).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] === 1) break;
    }
    let colour = [255, 255, 255];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const luminance = (c) => {
    const [r, g, b] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const problems = [];
  for (const n of document.querySelectorAll('body *')) {
    if (['SCRIPT', 'STYLE', 'OPTION'].includes(n.tagName)) continue;
    const ownText = [...n.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim() !== '');
    const field = ['INPUT', 'SELECT'].includes(n.tagName) && n.type !== 'checkbox';
    if (!ownText && !field) continue;
    if (n.getClientRects().length === 0 || getComputedStyle(n).visibility !== 'visible') continue;
    const bg = background(n);
    const fg = over(rgba(getComputedStyle(n).color), bg);
    const [hi, lo] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
    const ratio = (hi + 0.05) / (lo + 0.05);
    if (ratio < 4.5) {
      problems.push(`${n.tagName.toLowerCase()}.${n.className} "${(n.textContent || n.value).trim().slice(0, 30)}" ` +
                    `${ratio.toFixed(2)}:1`);
    }
  }
  return problems;
}

async function expectLayoutFits(page, what) {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: PHONE.height });
    const problems = await page.evaluate(layoutProblems);
    assert.deepEqual(problems, [], `${what} at ${width}px`);
  }
  await page.setViewportSize(PHONE);
}

async function expectReadable(page, what) {
  assert.deepEqual(await page.evaluate(contrastProblems), [], what);
}

const focusedAction = (page) => page.evaluate(() => document.activeElement?.dataset.action || document.activeElement?.id);

// ---- the scenario ----

const LONG_LABEL = 'Living-room qBittorrent on the NAS under the stairs ' + 'x'.repeat(60);
const LONG_ERROR = 'Get "http://192.168.1.20:8080/api/v2/app/version?' + 'a'.repeat(120) + '": context deadline exceeded';
const LONG_NOTICE = 'Test failed: client ' + 'y'.repeat(50) + ' is not configured, and this notice is long';

async function run(base, api, page, server) {
  await page.setViewportSize(PHONE);

  await step('the pending pairing view fits a phone and reads well', async () => {
    // Hold the approval back until the pending view has been looked at.
    await page.route('**/v1/pairing/poll', async (route) => {
      const p = (await api('GET', '/v1/runtime')).identity.pairing;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(p) });
    });
    await page.goto(base + '/');
    await page.locator('#pairing-pending').waitFor({ state: 'visible', timeout: 15000 });
    await page.waitForFunction(() => document.getElementById('pairing-qr').complete, null, { timeout: 10000 });
    await expectLayoutFits(page, 'pending pairing view');
    await expectReadable(page, 'pending pairing view');
    await page.unroute('**/v1/pairing/poll');
    await page.locator('#dashboard-view').waitFor({ state: 'visible', timeout: 30000 });
  });

  await step('at 390 px and 360 px the dashboard does not scroll sideways; long texts wrap', async () => {
    await api('POST', '/v1/clients/save', {
      label: LONG_LABEL, type: 'qbittorrent', host_kind: 'lan', host: '192.168.1.20', port: 8080,
      username: 'admin', password: 'pw', use_tls: true, last_error: LONG_ERROR,
    });
    await page.click('#refresh-diagnostics');
    await page.locator('#clients .client', { hasText: LONG_ERROR }).waitFor({ timeout: 10000 });
    await page.evaluate((text) => notify(text), LONG_NOTICE);
    await expectLayoutFits(page, 'dashboard with a long client label, error and notice');
    await page.click('#add-client');
    await expectLayoutFits(page, 'client form');
    await page.click('#client-cancel');
  });

  await step('every text keeps 4.5:1 contrast, badges of every colour included', async () => {
    await page.evaluate(() => notify('Client saved'));
    await expectReadable(page, 'dashboard');
    // Badges, levels and buttons of each colour the page can show.
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'swatches';
      box.className = 'card';
      for (const colour of ['green', 'yellow', 'red', 'blue', 'grey']) box.append(el('span', 'badge ' + colour, colour));
      for (const level of ['level-error', 'level-warn', 'level-other']) {
        const line = el('div', 'event');
        line.append(el('span', level, level));
        box.append(line);
      }
      box.append(el('button', 'primary', 'Primary'), el('button', 'danger', 'Danger'), el('span', 'muted', 'Muted'));
      const busy = el('button', '', 'Busy');
      markBusy(busy, true);
      box.append(busy);
      document.querySelector('main').append(box);
    });
    await expectReadable(page, 'badge and level colours');
    await page.evaluate(() => document.getElementById('swatches').remove());
    await page.click('#add-client');
    await expectReadable(page, 'client form');
    await page.click('#client-cancel');
  });

  await step('by keyboard: focus stays in the form, Enter saves, focus returns to the opener', async () => {
    await page.focus('#add-client');
    await page.keyboard.press('Enter');
    await page.locator('#client-modal').waitFor({ state: 'visible', timeout: 5000 });
    assert.equal(await focusedAction(page), 'client-label');
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => document.getElementById('client-form').contains(document.activeElement)),
                `Tab ${i + 1} left the form`);
    }
    await page.focus('#client-label');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedAction(page), 'client-save', 'Shift+Tab from the first field goes to the last button');

    await page.focus('#client-label');
    await page.keyboard.type('Keyboard Box');
    await page.focus('#client-host');
    await page.keyboard.type('localhost');
    await page.focus('#client-password');
    await page.keyboard.type('kb-secret');
    await page.keyboard.press('Enter');
    await expectNotice(page, 'Client saved');
    await page.locator('#client-modal').waitFor({ state: 'hidden', timeout: 5000 });
    assert.equal(await focusedAction(page), 'add-client');
    const saved = (await api('GET', '/v1/runtime')).clients.find((c) => c.label === 'Keyboard Box');
    assert.ok(saved, 'Enter in the form saved the client');

    // Edit, then Escape: back on that client's Edit button, even after a
    // refresh drew the cards again meanwhile.
    const edit = page.getByRole('button', { name: 'Edit Keyboard Box', exact: true });
    await edit.focus();
    await page.keyboard.press('Enter');
    await expectText(page, '#client-form-title', 'Edit Torrent Client');
    await page.evaluate(() => refresh());
    await page.keyboard.press('Escape');
    await page.locator('#client-modal').waitFor({ state: 'hidden', timeout: 5000 });
    assert.equal(await focusedAction(page), 'edit:' + saved.id);
  });

  await step('each card\'s buttons name the client they act on', async () => {
    const clients = (await api('GET', '/v1/runtime')).clients;
    assert.ok(clients.length >= 3);
    for (const c of clients) {
      for (const verb of ['Test', 'Edit', 'Remove']) {
        const named = page.getByRole('button', { name: `${verb} ${c.label}`, exact: true });
        assert.equal(await named.count(), 1, `${verb} ${c.label}`);
      }
    }
  });

  await step('a running test shows busy and cannot be pressed again until it ends', async () => {
    let probes = 0;
    await page.route('**/v1/clients/probe', async (route) => {
      probes++;
      await sleep(1500);
      await route.continue();
    });
    const test = page.getByRole('button', { name: 'Test Keyboard Box', exact: true });
    await test.click();
    await page.waitForFunction(() => {
      const b = document.querySelector('button[aria-label="Test Keyboard Box"]');
      return b && b.disabled && b.getAttribute('aria-busy') === 'true';
    }, null, { timeout: 5000 });
    // A second press, also on the card a refresh draws again meanwhile.
    await page.evaluate(() => document.querySelector('button[aria-label="Test Keyboard Box"]').click());
    await page.evaluate(() => refresh());
    const again = await page.evaluate(() => {
      const b = document.querySelector('button[aria-label="Test Keyboard Box"]');
      b.click();
      return { disabled: b.disabled, busy: b.getAttribute('aria-busy') };
    });
    assert.deepEqual(again, { disabled: true, busy: 'true' });
    await expectNotice(page, 'Client test complete');
    await page.waitForFunction(() => {
      const b = document.querySelector('button[aria-label="Test Keyboard Box"]');
      return b && !b.disabled && b.getAttribute('aria-busy') === 'false';
    }, null, { timeout: 5000 });
    assert.equal(probes, 1, 'the test ran more than once');

    await page.click('#test-all');
    assert.equal(await page.locator('#test-all').getAttribute('aria-busy'), 'true');
    assert.ok(await page.locator('#test-all').isDisabled());
    await expectNotice(page, 'All client tests complete');
    assert.equal(probes, 2);
    await page.unroute('**/v1/clients/probe');
  });

  await step('a failed refresh shows Unknown until one succeeds again', async () => {
    await expectText(page, '#status-presence', 'Connected');
    await page.route('**/v1/**', (route) => route.abort('connectionrefused'));
    await page.click('#refresh-diagnostics');
    await expectText(page, '#header-badge', 'Unknown');
    await expectText(page, '#status-presence', 'Unknown');
    await expectText(page, '#status-connection', 'Unknown');
    assert.ok(await page.locator('#status-unreachable').isVisible());
    await expectLayoutFits(page, 'unreachable status');
    await expectReadable(page, 'unreachable status');
    await page.unroute('**/v1/**');
    await page.click('#refresh-diagnostics');
    await expectText(page, '#header-badge', 'Online');
    await expectText(page, '#status-presence', 'Connected');
    assert.ok(await page.locator('#status-unreachable').isHidden());
  });

  await step('when the companion stops, the next timed refresh shows Unknown', async () => {
    assert.equal(await server.stop(), 0, 'test server did not shut down cleanly');
    await page.waitForFunction(() => document.getElementById('header-badge').textContent === 'Unknown',
                               null, { timeout: 15000 });
    await expectText(page, '#status-presence', 'Unknown');
  });
}

// ---- main ----

const program = process.argv[2];
if (!program) {
  console.error('usage: node dashboard_first_use.test.mjs <test-server-program>');
  process.exit(2);
}

const server = await startTestServer(program, ['--pairing', 'pending', '--approve-after', '1']);
let browser;
let failed = false;
try {
  browser = await launchBrowser();
  const page = browser.context.pages()[0] ?? await browser.context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  await run(server.url, makeApi(server.url), page, server);
  assert.deepEqual(pageErrors, [], 'the page threw');
  console.log('dashboard first-use browser test passed');
} catch (err) {
  failed = true;
  console.log('FAILED');
  console.error(err);
} finally {
  await browser?.close();
  const code = await server.stop().catch((err) => {
    console.error(err);
    return 1;
  });
  if (code !== 0) failed = true;
}
process.exit(failed ? 1 : 0);
