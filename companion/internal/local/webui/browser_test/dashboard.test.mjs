// Drives the dashboard page in headless Chromium against an admin server and
// checks what it shows against what the admin API answers.
//
//   node dashboard.test.mjs <test-server-program>   start the in-memory test server
//   VC_DASHBOARD_URL=http://127.0.0.1:46901 node dashboard.test.mjs   use a running companion
//
// Exits 77 (skipped) when Chromium or playwright-core is missing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { expectNotice, expectText, launchBrowser, makeApi, step } from './browser_helpers.mjs';

// ---- the server under test ----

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
  return {
    url,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const code = await exited;
      assert.equal(code, 0, 'test server did not shut down cleanly');
    },
  };
}

// ---- the scenario ----

async function run(base, api, page) {
  const markup = '<img src=x onerror="window.__injected=1">';

  await step('dashboard shows the runtime as the API reports it', async () => {
    await page.goto(base + '/');
    await page.locator('#dashboard-view').waitFor({ state: 'visible', timeout: 15000 });
    const snapshot = await api('GET', '/v1/runtime');
    const health = await api('GET', '/v1/health');
    assert.equal(health.pairing.status, 'paired', 'the scenario starts from a paired companion');
    await expectText(page, '#status-name', snapshot.identity.display_name || '-');
    await expectText(page, '#status-companion-id', snapshot.identity.companion_id || '-');
    await expectText(page, '#status-word', health.status);
    const headerLabels = { healthy: 'Online', degraded: 'Degraded', setup_required: 'Setup Required' };
    await expectText(page, '#header-badge', headerLabels[health.status] ?? 'Unknown');
    const c = health.connection;
    await expectText(page, '#status-listener',
      c.local_listener_ready ? `Ready (${c.local_candidate_count} candidates)` : 'Not ready');
  });

  await step('API values are shown as text, never as markup', async () => {
    await api('POST', '/v1/clients/save', {
      label: markup, type: 'transmission', host_kind: 'local', host: 'localhost', port: 9091,
      username: '', password: '', use_tls: true, last_error: markup,
    });
    await page.click('#refresh-diagnostics');
    const card = page.locator('#clients .client', { hasText: markup });
    await card.waitFor({ timeout: 10000 });
    assert.equal(await card.locator('.name').textContent(), markup);
    assert.equal(await card.locator('.error-text').textContent(), markup);
    assert.match(await card.locator('.meta').textContent(), /localhost:9091 \(TLS\)/);
    assert.equal(await page.locator('#clients img, #diagnostics img').count(), 0, 'markup was interpreted');
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  await step('clients show address, health and last contact', async () => {
    const snapshot = await api('GET', '/v1/runtime');
    assert.equal(await page.locator('#clients .client').count(), snapshot.clients.length);
    for (const client of snapshot.clients) {
      const card = page.locator(`#clients .client[data-client-id="${client.id}"]`);
      assert.equal(await card.locator('.name').textContent(), client.label);
      if (!client.last_ok_at || client.last_ok_at === '0001-01-01T00:00:00Z') {
        assert.match(await card.locator('.meta').textContent(), /Last OK: Never/);
      }
    }
  });

  await step('diagnostics list the events oldest first', async () => {
    const events = await api('GET', '/v1/diagnostics?limit=100');
    const lines = await page.locator('#diagnostics .event').allTextContents();
    assert.equal(lines.length, events.length);
    events.forEach((e, i) => {
      assert.ok(lines[i].includes(`[${e.level}] ${e.message}`), `line ${i}: ${lines[i]}`);
    });
  });

  await step('a client saved through the form reaches the API', async () => {
    await page.click('#add-client');
    await expectText(page, '#client-form-title', 'Add Torrent Client');
    assert.equal(await page.inputValue('#client-port'), '8080');
    await page.fill('#client-label', 'Seedbox');
    await page.selectOption('#client-type', 'deluge');
    assert.equal(await page.inputValue('#client-port'), '8112', 'the port follows the type default');
    // Nothing is sent without a host.
    await page.click('#client-save');
    await expectNotice(page, 'Label, host, and port are required');
    await page.fill('#client-host', ' 192.168.1.20 ');
    await page.fill('#client-password', 'deluge-secret');
    await page.click('#client-save');
    await expectNotice(page, 'Client saved');
    await page.locator('#clients .client', { hasText: 'Seedbox' }).waitFor({ timeout: 10000 });

    const snapshot = await api('GET', '/v1/runtime');
    const saved = snapshot.clients.find((c) => c.label === 'Seedbox');
    assert.ok(saved, 'the new client is in the runtime snapshot');
    assert.equal(saved.type, 'deluge');
    assert.equal(saved.host, '192.168.1.20');
    assert.equal(saved.host_kind, 'lan');
    assert.equal(saved.port, 8112);
    assert.ok(!('password' in saved) && !('api_key' in saved), 'no secret is served');
    assert.match(saved.id, /^[0-9a-f]{16}$/);
  });

  await step('testing a client updates its health', async () => {
    const card = page.locator('#clients .client', { hasText: 'Seedbox' });
    await card.locator('button', { hasText: 'Test' }).click();
    await expectNotice(page, 'Client test complete');
    await card.locator('.badge', { hasText: 'Healthy' }).waitFor({ timeout: 10000 });
  });

  await step('unpairing returns to the pairing view', async () => {
    page.once('dialog', (d) => d.accept());
    await page.click('#reset-unpair');
    await expectNotice(page, 'Companion unpaired');
    await page.locator('#pairing-idle').waitFor({ state: 'visible', timeout: 10000 });
    await expectText(page, '#header-badge', 'Setup Required');
    assert.equal((await api('GET', '/v1/health')).pairing.status, 'unpaired');
  });

  await step('pairing shows the code, QR image and link, then the dashboard', async () => {
    await page.fill('#pair-name', '  Den PC  ');
    await page.click('#start-pairing');
    await page.locator('#pairing-pending').waitFor({ state: 'visible', timeout: 10000 });
    const pairing = (await api('GET', '/v1/runtime')).identity.pairing;
    assert.equal(pairing.status, 'pending');
    await expectText(page, '#pairing-code', pairing.code);
    const link = await api('GET', '/v1/pairing/link?code=' + encodeURIComponent(pairing.code));
    await expectText(page, '#pairing-link-text', link.web_url);
    await page.waitForFunction(() => {
      const img = document.getElementById('pairing-qr');
      return img.complete && img.naturalWidth > 0;
    }, null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.getElementById('pairing-qr').naturalWidth), 320);
    // Approval arrives through the poll; the page then starts over on the dashboard.
    await page.locator('#dashboard-view').waitFor({ state: 'visible', timeout: 30000 });
    await expectText(page, '#status-name', 'Den PC');
  });
}

// Edge cases of the page on its own: label rules, a failing first read, and a
// pairing that is already pending when the page opens.
async function runEdgeCases(base, api, context) {
  const page = await context.newPage();

  await step('host kinds and relative times', async () => {
    await page.route('**/v1/**', (route) => route.fulfill({ status: 500, body: 'runtime unavailable\n' }));
    await page.goto(base + '/');
    await expectText(page, '#header-badge', 'Unknown');
    const kinds = await page.evaluate(() =>
      ['127.0.0.1', ' LocalHost ', '::1', '', '192.168.1.20', '127.0.0.1.5', '127.1', 'nas.local'].map(isLocalHost));
    assert.deepEqual(kinds, [true, true, true, true, false, false, false, false]);
    const times = await page.evaluate(() => {
      const ago = (s) => new Date(Date.now() - s * 1000).toISOString();
      return ['', '0001-01-01T00:00:00Z', ago(5), ago(59.4), ago(150), ago(3 * 3600), ago(49 * 3600)].map(relativeTime);
    });
    assert.deepEqual(times, ['Never', 'Never', '5s ago', '59s ago', '3m ago', '3h ago', '2d ago']);
    await page.unroute('**/v1/**');
  });

  await step('a pending code found at start is shown and polled, not begun again', async () => {
    await api('POST', '/v1/pairing/reset', { reason: 'browser_test' });
    const begun = await api('POST', '/v1/pairing/begin', {});
    const requests = [];
    page.on('request', (r) => requests.push(r.method() + ' ' + new URL(r.url()).pathname));
    await page.goto(base + '/');
    await page.locator('#pairing-pending').waitFor({ state: 'visible', timeout: 10000 });
    await expectText(page, '#pairing-code', begun.code);
    await page.waitForRequest((r) => r.url().endsWith('/v1/pairing/poll'), { timeout: 10000 });
    assert.ok(!requests.includes('POST /v1/pairing/begin'), 'the page began a new pairing');
    assert.ok(requests.includes('GET /v1/pairing/link'), 'the page fetched the pairing link');
  });
  await page.close();

  await step('another site cannot show the dashboard in a frame', async () => {
    const framer = await context.newPage();
    await framer.setContent(`<iframe src="${base}/"></iframe>`);  // waits for the frame's load
    const frame = framer.frames().find((f) => f !== framer.mainFrame());
    assert.ok(frame, 'no frame');
    assert.notEqual(frame.url(), base + '/', 'the dashboard loaded inside another page');
    assert.equal(await frame.locator('#dashboard-view').count(), 0);
    await framer.close();
  });
}

// ---- main ----

const program = process.argv[2];
const external = process.env.VC_DASHBOARD_URL;
if (!external && !program) {
  console.error('usage: node dashboard.test.mjs <test-server-program> (or set VC_DASHBOARD_URL)');
  process.exit(2);
}

const server = external ? { url: external, stop: async () => {} } : await startTestServer(program, ['--pairing', 'paired']);
let browser;
let failed = false;
try {
  browser = await launchBrowser();
  const { context } = browser;
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  await run(server.url, makeApi(server.url), page);
  await runEdgeCases(server.url, makeApi(server.url), context);
  assert.deepEqual(pageErrors, [], 'the page threw');
  console.log('dashboard browser test passed');
} catch (err) {
  failed = true;
  console.log('FAILED');
  console.error(err);
} finally {
  await browser?.close();
  await server.stop().catch((err) => { failed = true; console.error(err); });
}
process.exit(failed ? 1 : 0);
