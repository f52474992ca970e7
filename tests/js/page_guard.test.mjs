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
