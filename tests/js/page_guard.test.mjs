import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

import { scriptSource } from './page.mjs';

const ORIGINS_TOKEN = '__TESSMAREN_PAGE_ORIGINS__';
const SCRIPT_TOKEN = '/* __TESSMAREN_PAGE_SCRIPT__ */';

// The guard as the shell writes it: the trusted origins and one script inside.
function guarded(origins, inner) {
  return scriptSource('page_guard.js')
    .replace(ORIGINS_TOKEN, JSON.stringify(origins))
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
  assert.equal(source.split(ORIGINS_TOKEN).length - 1, 1);
  assert.equal(source.split(SCRIPT_TOKEN).length - 1, 1);
});

test('scripts run only in a top-level document of a trusted origin', () => {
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
