// Drives the dashboard of a running companion program in headless Chromium:
// pairs it through the page against the hosted-service double, checks what the
// dashboard shows against the admin API, and saves a client through the form.
//
//   node dashboard_companion.test.mjs <companion-program> <hosted_double.py>
//
// Exits 77 (skipped) when Chromium or playwright-core is missing. Every
// process it starts is stopped whatever the outcome.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { expectNotice, expectText, launchBrowser, makeApi, step } from './browser_helpers.mjs';

const PYTHON = '/usr/bin/python3';
const SETPRIV = '/usr/bin/setpriv';

// ---- processes ----

// Children still running when this process ends, for any reason, are killed.
const children = new Set();
function track(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});

function exitOf(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

// SIGTERM, then SIGKILL if the child has not exited within the grace time.
async function terminate(child, graceMs) {
  const exited = exitOf(child);
  child.kill('SIGTERM');
  const result = await Promise.race([exited, sleep(graceMs).then(() => null)]);
  if (result) return result;
  child.kill('SIGKILL');
  await exited;
  return { code: null, signal: 'SIGKILL', timedOut: true };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// The double prints {"port", "base_url"} once it listens; it also stops when
// its standard input closes, so it cannot outlive this process.
async function startDouble(script) {
  const child = track(spawn(PYTHON, [script], { stdio: ['pipe', 'pipe', 'inherit'] }));
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('hosted double did not start')), 20000);
    child.once('exit', (code) => reject(new Error(`hosted double exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve(JSON.parse(line));
      } catch {
        reject(new Error(`hosted double printed ${line}`));
      }
    });
  });
  const base = `http://127.0.0.1:${ready.port}`;
  return {
    port: ready.port,
    base,
    control: makeApi(base),
    async stop() {
      child.stdin.end();
      await terminate(child, 5000);
    },
  };
}

// The companion's own output is kept and printed when the test fails. Where
// setpriv exists the companion also gets SIGTERM should this process be
// killed outright (a test timeout), when no exit handler runs.
async function startCompanion(program, args, env) {
  const [file, argv] = existsSync(SETPRIV)
    ? [SETPRIV, ['--pdeathsig', 'SIGTERM', '--', program, ...args]]
    : [program, args];
  const child = track(spawn(file, argv, { stdio: ['ignore', 'pipe', 'pipe'], env }));
  let output = '';
  const keep = (chunk) => {
    output += chunk;
    if (output.length > 200000) output = output.slice(-100000);
  };
  child.stdout.setEncoding('utf8').on('data', keep);
  child.stderr.setEncoding('utf8').on('data', keep);
  return {
    child,
    output: () => output,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) {
        return { code: child.exitCode, signal: child.signalCode, early: true };
      }
      return terminate(child, 20000);
    },
  };
}

async function waitHealthy(url, companion) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    if (companion.child.exitCode !== null || companion.child.signalCode !== null) {
      throw new Error(`companion exited before serving (${companion.child.exitCode ?? companion.child.signalCode})`);
    }
    try {
      const res = await fetch(url + '/healthz');
      await res.text();
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('companion did not answer /healthz');
}

// ---- the scenario ----

async function run(base, api, double, page, clientPort) {
  const name = 'Browser Desk';
  const companionId = 'cmp_browser_1';

  await step('an unpaired companion opens on the pairing card', async () => {
    await page.goto(base + '/');
    await page.locator('#pairing-idle').waitFor({ state: 'visible', timeout: 15000 });
    await expectText(page, '#header-badge', 'Setup Required');
    assert.ok(await page.locator('#dashboard-view').isHidden());
    assert.equal((await api('GET', '/v1/health')).pairing.status, 'unpaired');
  });

  let code;
  await step('pairing begun on the page shows the service\'s code', async () => {
    await page.fill('#pair-name', name);
    await page.click('#start-pairing');
    await page.locator('#pairing-pending').waitFor({ state: 'visible', timeout: 15000 });
    const pairing = (await api('GET', '/v1/runtime')).identity.pairing;
    assert.equal(pairing.status, 'pending');
    code = pairing.code;
    await expectText(page, '#pairing-code', code);
    const record = await double.control('GET', '/_fake/pairing/' + encodeURIComponent(code));
    assert.equal(record.display_name, name);
    assert.equal(record.platform, 'linux_desktop');
  });

  await step('approval at the service brings the page to the dashboard', async () => {
    await double.control('POST', '/_fake/pairing/' + encodeURIComponent(code),
      { mode: 'completed', companion_id: companionId });
    await page.locator('#dashboard-view').waitFor({ state: 'visible', timeout: 30000 });
    const health = await api('GET', '/v1/health');
    assert.equal(health.pairing.status, 'paired');
    const identity = (await api('GET', '/v1/runtime')).identity;
    assert.equal(identity.companion_id, companionId);
    await expectText(page, '#status-name', name);
    await expectText(page, '#status-companion-id', companionId);
  });

  await step('runtime status matches the API once presence is connected', async () => {
    const deadline = Date.now() + 30000;
    let health;
    for (;;) {
      health = await api('GET', '/v1/health');
      if (health.connection?.presence_state === 'connected') break;
      assert.ok(Date.now() < deadline, `presence never connected: ${JSON.stringify(health)}`);
      await sleep(100);
    }
    await page.click('#refresh-diagnostics');
    health = await api('GET', '/v1/health');
    await expectText(page, '#status-presence', 'Connected');
    await expectText(page, '#status-word', health.status);
    const headerLabels = { healthy: 'Online', degraded: 'Degraded', setup_required: 'Setup Required' };
    await expectText(page, '#header-badge', headerLabels[health.status] ?? 'Unknown');
    const c = health.connection;
    await expectText(page, '#status-listener',
      c.local_listener_ready ? `Ready (${c.local_candidate_count} candidates)` : 'Not ready');
  });

  await step('no clients yet', async () => {
    assert.deepEqual((await api('GET', '/v1/runtime')).clients, []);
    await page.locator('#no-clients').waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await page.locator('#clients .client').count(), 0);
  });

  await step('recent events include the runtime start, as the API lists them', async () => {
    const events = await api('GET', '/v1/diagnostics?limit=100');
    const started = events.find((e) => e.code === 'runtime.started');
    assert.ok(started, `no runtime.started event in ${JSON.stringify(events)}`);
    await page.click('#refresh-diagnostics');
    await page.locator('#diagnostics .event', { hasText: `[${started.level}] ${started.message}` })
      .first().waitFor({ timeout: 10000 });
  });

  const secret = 'browser-secret-Zq81';
  await step('a client saved through the form is served by the API without its password', async () => {
    await page.click('#add-client');
    await expectText(page, '#client-form-title', 'Add Torrent Client');
    await page.fill('#client-label', 'Home qBittorrent');
    await page.fill('#client-host', '127.0.0.1');
    await page.fill('#client-port', String(clientPort));
    await page.fill('#client-username', 'admin');
    await page.fill('#client-password', secret);
    await page.click('#client-save');
    await expectNotice(page, 'Client saved');
    const card = page.locator('#clients .client', { hasText: 'Home qBittorrent' });
    await card.waitFor({ timeout: 10000 });
    assert.equal(await card.locator('.meta .mono').textContent(), `127.0.0.1:${clientPort}`);
    assert.ok(await page.locator('#no-clients').isHidden());

    const snapshot = await api('GET', '/v1/runtime');
    assert.equal(snapshot.clients.length, 1);
    const saved = snapshot.clients[0];
    assert.equal(saved.label, 'Home qBittorrent');
    assert.equal(saved.type, 'qbittorrent');
    assert.equal(saved.host, '127.0.0.1');
    assert.equal(saved.host_kind, 'local');
    assert.equal(saved.port, clientPort);
    assert.equal(saved.username, 'admin');
    assert.equal(await card.getAttribute('data-client-id'), saved.id);
    assert.ok(!('password' in saved) && !('api_key' in saved), 'no secret is served');
    for (const path of ['/v1/runtime', '/v1/health', '/v1/diagnostics?limit=100']) {
      assert.ok(!JSON.stringify(await api('GET', path)).includes(secret), `${path} shows the password`);
    }
    assert.ok(!(await page.content()).includes(secret), 'the page shows the password');
  });
}

// ---- main ----

const [program, doubleScript] = process.argv.slice(2);
if (!program || !doubleScript) {
  console.error('usage: node dashboard_companion.test.mjs <companion-program> <hosted_double.py>');
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'vc-dashboard-companion-'));
let double;
let companion;
let browser;
let failed = false;

// Runs once, from the end of the scenario or from a stop signal.
let teardownDone;
function teardown() {
  teardownDone ??= (async () => {
    await browser?.close();
    if (companion) {
      const stopped = await companion.stop();
      if (stopped.early) {
        failed = true;
        console.error(`companion had already exited (${stopped.code ?? stopped.signal})`);
      } else if (stopped.code !== 0) {
        failed = true;
        console.error(`companion did not exit cleanly on SIGTERM: ${JSON.stringify(stopped)}`);
      }
      if (failed) console.error('--- companion output ---\n' + companion.output());
    }
    await double?.stop();
    rmSync(home, { recursive: true, force: true });
  })();
  return teardownDone;
}
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    console.error(`stopped by ${sig}`);
    failed = true;
    teardown().finally(() => process.exit(1));
  });
}

try {
  double = await startDouble(doubleScript);
  const adminPort = await freePort();
  const clientPort = await freePort();  // nothing listens there
  const dataDir = join(home, 'data');
  mkdirSync(join(home, 'config'));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config') };
  companion = await startCompanion(program, [
    'run', '-data-dir', dataDir, '-admin-listen', `127.0.0.1:${adminPort}`, '-platform', 'linux_desktop',
    '-backend-api-base', double.base,
    '-backend-presence-url', `ws://127.0.0.1:${double.port}/v1/presence/ws`,
    '-backend-jwks-url', `${double.base}/.well-known/jwks.json`,
  ], env);
  const base = `http://127.0.0.1:${adminPort}`;
  await waitHealthy(base, companion);

  browser = await launchBrowser();
  const page = browser.context.pages()[0] ?? await browser.context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  await run(base, makeApi(base), double, page, clientPort);
  assert.deepEqual(pageErrors, [], 'the page threw');
} catch (err) {
  failed = true;
  console.log('FAILED');
  console.error(err);
} finally {
  await teardown();
}
if (!failed) console.log('dashboard companion browser test passed');
process.exit(failed ? 1 : 0);
