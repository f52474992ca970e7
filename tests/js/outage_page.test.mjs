// The outage page's script: what it shows for each query the program gives
// it, the countdown, and where "Try again now" may go.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const pageFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../fallback/outage.html');
const html = readFileSync(pageFile, 'utf8');
const script = html.match(/<script>([\s\S]*?)<\/script>/)[1];
const ids = [...html.matchAll(/id="([a-z]+)"/g)].map((m) => m[1]);

// The page in a fake document: its elements by id, its address, a clock the
// test moves, and the addresses it replaces itself with.
function openPage(query, { now = Date.UTC(2025, 11, 15, 9, 30, 5) } = {}) {
  const elements = {};
  for (const id of ids) {
    elements[id] = {
      textContent: '', hidden: id === 'protection', disabled: false, listeners: {},
      addEventListener(type, fn) { this.listeners[type] = fn; },
    };
  }
  const replaced = [];
  const windowListeners = {};
  const intervals = [];
  let clock = now;
  class FakeDate extends Date {
    constructor(...args) { super(...(args.length ? args : [clock])); }
    static now() { return clock; }
  }
  const sandbox = {
    URL, URLSearchParams, Date: FakeDate, Number, Math, Object,
    document: { getElementById: (id) => elements[id] },
    location: { search: '?' + new URLSearchParams(query).toString(), replace: (u) => replaced.push(u) },
    addEventListener: (type, fn) => { windowListeners[type] = fn; },
    setInterval: (fn) => intervals.push(fn),
  };
  vm.runInContext(script, vm.createContext(sandbox));
  const key = (init) => {
    let prevented = false;
    windowListeners.keydown?.({ ctrlKey: false, metaKey: false, ...init, preventDefault() { prevented = true; } });
    return prevented;
  };
  return {
    text: (id) => elements[id].textContent,
    el: (id) => elements[id],
    replaced,
    click: () => elements.retry.listeners.click(),
    key,
    advance(ms) { clock += ms; for (const fn of intervals) fn(); },
  };
}

const server = 'https://scada.plant.example:474';
const target = 'https://scada.plant.example:474/trends?unit=3';

test('each cause gets its own line; the certificate adds why and who fixes it', () => {
  const lines = {
    name: "The server's name was not found.",
    refused: 'The server refused the connection.',
    'no-answer': 'The server does not answer.',
    certificate: "The server's certificate is not trusted.",
    failed: 'The connection to the server failed.',
  };
  for (const [cause, line] of Object.entries(lines)) {
    const page = openPage({ cause, server, retry: '2000', at: '1', url: target });
    assert.equal(page.text('cause'), line, cause);
    assert.equal(page.el('protection').hidden, cause !== 'certificate', cause);
    assert.equal(page.text('server'), server);
  }
  assert.match(html, /refused for your protection[\s\S]*plant's IT must fix the server's certificate/);
  // A cause the page does not know, or none: the general line.
  for (const cause of ['toString', '__proto__', 'x', '']) {
    assert.equal(openPage({ cause }).text('cause'), lines.failed, cause);
  }
});

test('a redirect away names where it went; a failing page how often, as text', () => {
  const away = openPage({ cause: 'sent-away', to: 'data:text/html,<b>x</b>', url: target });
  assert.equal(away.text('heading'), 'The SCADA server sent the window elsewhere');
  assert.equal(away.text('cause'),
    'The server sent the window to an address it may not show: data:text/html,<b>x</b>.');
  const failing = openPage({ cause: 'page-failed', n: '4', url: target });
  assert.equal(failing.text('heading'), 'The SCADA page keeps failing');
  assert.match(failing.text('cause'), /stopped working again and again .*: 4 times in a row\.$/);
  for (const n of ['', '12345', '<i>3</i>']) {
    assert.match(openPage({ cause: 'page-failed', n }).text('cause'), /memory\)\.$/, n);
  }
  // The causes of an outage keep the page's own heading.
  assert.equal(openPage({ cause: 'refused' }).text('heading'), '');
});

test('a server error names its status, and only a status', () => {
  assert.equal(openPage({ cause: 'server-error', status: '503' }).text('cause'),
    'The server reported an error (HTTP 503).');
  for (const status of ['', '5034', '<b>500</b>', 'abc']) {
    assert.equal(openPage({ cause: 'server-error', status }).text('cause'),
      'The server reported an error.', status);
  }
});

test('what the page is given is shown as text, never as markup', () => {
  const page = openPage({ cause: 'refused', server: '<img src=x onerror=alert(1)>' });
  assert.equal(page.text('server'), '<img src=x onerror=alert(1)>');
});

test('the time of the attempt and a countdown to the next one', () => {
  const at = Date.UTC(2025, 11, 15, 9, 30, 5);
  const page = openPage({ cause: 'refused', retry: '4000', at: String(at), url: target }, { now: at });
  assert.equal(page.text('attempt'), new Date(at).toLocaleTimeString());
  assert.equal(page.text('countdown'), 'Next attempt in 4 seconds.');
  page.advance(2500);
  assert.equal(page.text('countdown'), 'Next attempt in 2 seconds.');
  page.advance(1000);
  assert.equal(page.text('countdown'), 'Next attempt in 1 second.');
  page.advance(600);
  assert.equal(page.text('countdown'), 'Trying again…');
  assert.deepEqual(page.replaced, [], 'the program itself tries again when the time is up');
});

test('"Try again now" goes to the failed address in place of the page, once', () => {
  const clicked = openPage({ cause: 'refused', retry: '30000', url: target });
  assert.equal(clicked.el('retry').disabled, false);
  clicked.click();
  clicked.click();
  assert.deepEqual(clicked.replaced, [target]);
  assert.equal(clicked.el('retry').disabled, true);
  assert.equal(clicked.text('countdown'), 'Trying again…');
});

test('the reload keys are left to the program, which tries again itself', () => {
  const page = openPage({ cause: 'refused', retry: '30000', url: target });
  for (const init of [{ key: 'F5' }, { key: 'r', ctrlKey: true }, { key: 'R', ctrlKey: true },
    { key: 'r' }, { key: 'Enter' }]) {
    assert.equal(page.key(init), false, JSON.stringify(init));
  }
  assert.deepEqual(page.replaced, []);
});

test('only a web address is ever tried again', () => {
  for (const url of ['javascript:alert(1)', 'data:text/html,x', 'file:///etc/passwd',
    'tessmaren://localhost/outage.html', 'not a url', '']) {
    const page = openPage({ cause: 'refused', url });
    assert.equal(page.el('retry').disabled, true, url);
    page.click();
    page.key({ key: 'F5' });
    assert.deepEqual(page.replaced, [], url);
  }
  assert.deepEqual(openPage({ url: 'http://127.0.0.1:18474/' }).el('retry').disabled, false);
});
