// The guard every page-side script runs inside. On WebView2 the engine adds
// the scripts to every frame's documents, so the guard alone keeps frames and
// documents of other origins from the bridge and the channel key.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

import { KEY_TOKEN, freshKey, scriptSource, webviewTransport } from './page.mjs';

// The shell's trusted origins as it writes them (scheme://host:port).
const ORIGINS = ['http://127.0.0.1:18474', 'http://tessmaren.localhost:80'];

// The bridge inside the guard, tokens replaced as the shell replaces them.
function guardedBridge(key) {
  return scriptSource('page_guard.js')
    .replace('__TESSMAREN_PAGE_ORIGINS__', JSON.stringify(ORIGINS))
    .replace('/* __TESSMAREN_PAGE_SCRIPT__ */', scriptSource('bridge.js').replace(KEY_TOKEN, key));
}

function runInDocument({ href, frame = false }) {
  const url = new URL(href);
  const key = freshKey();
  const transport = webviewTransport();
  let locationReads = 0;
  const sandbox = { console, setTimeout: () => 0 };
  sandbox.window = sandbox;
  sandbox.top = frame ? { window: 'the top document' } : sandbox;
  Object.defineProperty(sandbox, 'location', {
    get() {
      locationReads += 1;
      return { protocol: url.protocol, hostname: url.hostname, port: url.port };
    },
  });
  transport.install(sandbox);
  vm.runInContext(guardedBridge(key), vm.createContext(sandbox));
  const readsByScript = locationReads;
  const keySeen = Object.getOwnPropertyNames(sandbox).some((name) => {
    const value = sandbox[name];
    return typeof value === 'string' && value.includes(key);
  });
  return { bridge: sandbox.__TESSMAREN_IPC__ !== undefined, locationReads: readsByScript, keySeen, transport };
}

test('the bridge runs only in a top-level document of a trusted origin', () => {
  const cases = [
    ['http://127.0.0.1:18474/plant', false, true],
    ['http://tessmaren.localhost/index.html', false, true],
    ['http://tessmaren.localhost:80/', false, true],
    ['http://127.0.0.1:18474/plant', true, false],
    ['http://tessmaren.localhost/index.html', true, false],
    ['http://127.0.0.1:18475/', false, false],
    ['https://127.0.0.1:18474/', false, false],
    ['http://localhost:18474/', false, false],
    ['http://tessmaren.localhost:8080/', false, false],
    ['http://tessmaren.localhost.evil.example/', false, false],
    ['http://evil.example/', true, false],
  ];
  for (const [href, frame, expected] of cases) {
    const run = runInDocument({ href, frame });
    assert.equal(run.bridge, expected, `${href} ${frame ? 'in a frame' : 'top-level'}`);
    assert.equal(run.keySeen, false);
  }
});

test('in a frame the guard stops before reading anything of the document', () => {
  const run = runInDocument({ href: 'http://127.0.0.1:18474/', frame: true });
  assert.equal(run.locationReads, 0);
  assert.deepEqual(run.transport.listeners, [], 'the bridge did not start');
  assert.deepEqual(run.transport.sent, []);
});

// The guard around any script, with both platforms' content addresses.
const GUARD_ORIGINS_TOKEN = '__TESSMAREN_PAGE_ORIGINS__';
const SCRIPT_TOKEN = '/* __TESSMAREN_PAGE_SCRIPT__ */';

// The guard as the shell writes it: the trusted origins and one script inside.
function guarded(origins, inner) {
  return scriptSource('page_guard.js')
    .replace(GUARD_ORIGINS_TOKEN, JSON.stringify(origins))
    .replace(SCRIPT_TOKEN, inner);
}

// Runs the guarded script in a document at this location; reports whether
// the inner script ran.
function runsIn({ href, top = 'self' }) {
  const url = new URL(href);
  const window = {
    location: { protocol: url.protocol, hostname: url.hostname, port: url.port },
  };
  window.window = window;
  window.top = top === 'self' ? window : {};
  const context = vm.createContext(window);
  vm.runInContext(
    guarded(['https://scada.example:474', 'tessmaren://localhost', 'http://tessmaren.localhost:80'],
      'window.ran = true;'),
    context,
  );
  return window.ran === true;
}

test('the guard holds each token once', () => {
  const source = scriptSource('page_guard.js');
  assert.equal(source.split(GUARD_ORIGINS_TOKEN).length - 1, 1);
  assert.equal(source.split(SCRIPT_TOKEN).length - 1, 1);
});

test('any script runs only where the guard finds a trusted origin, on both content addresses', () => {
  const cases = [
    { href: 'https://scada.example:474/plant?x=1', ran: true },
    { href: 'https://SCADA.example:474/', ran: true },
    { href: 'tessmaren://localhost/index.html', ran: true },
    { href: 'http://tessmaren.localhost/index.html', ran: true },
    { href: 'http://tessmaren.localhost:80/', ran: true },
    { href: 'https://scada.example:474/', top: 'other', ran: false },  // a frame
    { href: 'https://scada.example:475/', ran: false },
    { href: 'http://scada.example:474/', ran: false },
    { href: 'https://scada.example/', ran: false },
    { href: 'https://evil.example:474/', ran: false },
    { href: 'https://tessmaren.localhost/', ran: false },
    { href: 'tessmaren://other/', ran: false },
    { href: 'about:blank', ran: false },
    { href: 'data:text/html,x', ran: false },
  ];
  for (const c of cases) {
    assert.equal(runsIn(c), c.ran, `${c.href} (${c.top ?? 'self'})`);
  }
});

test('a location that throws runs nothing', () => {
  const window = {};
  window.window = window;
  window.top = window;
  Object.defineProperty(window, 'location', {
    get() {
      throw new Error('cross-origin');
    },
  });
  vm.runInContext(guarded(['https://scada.example:474'], 'window.ran = true;'), vm.createContext(window));
  assert.equal(window.ran, undefined);
});
