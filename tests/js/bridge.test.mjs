import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  KEY_TOKEN,
  createPage,
  drain,
  plain,
  scriptSource,
  webkitTransport,
  webviewTransport,
} from './page.mjs';

function pageWithWebkit(options = {}) {
  const transport = webkitTransport();
  const page = createPage({ ...options, before: (window) => transport.install(window) });
  return { page, transport };
}

// Calls invoke from inside the page, so the arguments are the page's own values.
function invokeFromPage(page, argsSource, rest = '') {
  return page.run(`window.__TESSMAREN_IPC__.invoke("cmd", ${argsSource}${rest})`);
}

describe('channel key and global', () => {
  test('the template holds the key token exactly once, inside a string literal', () => {
    const source = scriptSource('bridge.js');
    assert.equal(source.split(KEY_TOKEN).length - 1, 1);
    assert.ok(source.includes(`"${KEY_TOKEN}"`));
  });

  test('every envelope carries the key written into the script', () => {
    const { page, transport } = pageWithWebkit();
    page.invoke('one');
    page.invoke('two', { a: 1 });
    assert.deepEqual(
      transport.sent.map((s) => s.envelope.key),
      [page.key, page.key],
    );
    assert.deepEqual(Object.keys(transport.sent[0].envelope).sort(), [
      'cmd',
      'key',
      'options',
      'payload',
    ]);
  });

  test('the key is not reachable from the page globals, the channel object or invoke', () => {
    const { page } = pageWithWebkit();
    const found = page.run(`(() => {
      const key = ${JSON.stringify(page.key)};
      const ipc = window.__TESSMAREN_IPC__;
      const seen = [];
      const values = [ipc, ipc.invoke, Function.prototype.toString.call(ipc.invoke)];
      for (const name of Object.getOwnPropertyNames(window)) {
        try { values.push(window[name]); } catch (e) {}
      }
      for (const holder of [ipc, ipc.invoke]) {
        for (const name of Reflect.ownKeys(holder)) values.push(holder[name]);
      }
      for (const value of values) {
        if (typeof value === 'string' && value.includes(key)) seen.push(value);
      }
      return seen.length;
    })()`);
    assert.equal(found, 0);
  });

  test('window.__TESSMAREN_IPC__ is a fixed, frozen { invoke }', () => {
    const { page } = pageWithWebkit();
    const result = page.run(`(() => {
      const d = Object.getOwnPropertyDescriptor(window, '__TESSMAREN_IPC__');
      const before = window.__TESSMAREN_IPC__;
      let replaced = false;
      try { window.__TESSMAREN_IPC__ = {}; } catch (e) {}
      try { before.invoke = () => 0; } catch (e) {}
      try { delete window.__TESSMAREN_IPC__; } catch (e) {}
      replaced = window.__TESSMAREN_IPC__ !== before || before.invoke === undefined;
      return {
        writable: d.writable, configurable: d.configurable,
        frozen: Object.isFrozen(d.value), keys: Object.keys(d.value),
        invokeType: typeof d.value.invoke, replaced,
      };
    })()`);
    assert.deepEqual(plain(result), {
      writable: false,
      configurable: false,
      frozen: true,
      keys: ['invoke'],
      invokeType: 'function',
      replaced: false,
    });
  });
});

describe('queueing until a transport exists', () => {
  test('calls wait, the script looks again every 50 ms, and they flush in order', async () => {
    const transport = webkitTransport();
    const page = createPage();
    const replies = [page.invoke('first'), page.invoke('second', [1, 2])];
    assert.deepEqual(transport.sent, []);
    assert.deepEqual(page.pendingTimers(), [50]);

    page.runTimers();
    assert.deepEqual(transport.sent, []);
    assert.deepEqual(page.pendingTimers(), [50], 'keeps looking');

    replies.push(page.invoke('third'));
    assert.deepEqual(page.pendingTimers(), [50], 'one retry at a time');

    transport.install(page.window);
    page.runTimers();
    assert.deepEqual(
      transport.sent.map((s) => s.envelope.cmd),
      ['first', 'second', 'third'],
    );
    assert.deepEqual(page.pendingTimers(), [], 'stops looking once found');

    page.invoke('fourth');
    assert.equal(transport.sent[3].envelope.cmd, 'fourth');

    transport.sent.forEach((s, i) => s.reply(JSON.stringify({ ok: i })));
    assert.deepEqual(await Promise.all(replies), [0, 1, 2]);
  });

  test('a call made after the transport appears, before the retry, goes out behind the queued ones', () => {
    const transport = webkitTransport();
    const page = createPage();
    page.invoke('a');
    page.invoke('b');
    transport.install(page.window);
    page.invoke('c');
    assert.deepEqual(
      transport.sent.map((s) => s.envelope.cmd),
      ['a', 'b', 'c'],
    );
  });

  test('no retry is scheduled while nothing is waiting', () => {
    const page = createPage();
    assert.deepEqual(page.pendingTimers(), []);
  });

  test('the transport found at load stays in use when the page swaps window.webkit', () => {
    const { page, transport } = pageWithWebkit();
    const impostor = webkitTransport();
    impostor.install(page.window);
    page.invoke('x');
    assert.equal(transport.sent.length, 1);
    assert.equal(impostor.sent.length, 0);
  });
});

describe('payload', () => {
  const bytesCases = [
    ['Uint8Array', 'new Uint8Array([0, 1, 254, 255])', [0, 1, 254, 255]],
    ['ArrayBuffer', 'new Uint8Array([9, 8, 7]).buffer', [9, 8, 7]],
    [
      'Int16Array over part of a buffer',
      'new Int16Array(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer, 2, 2)',
      [3, 4, 5, 6],
    ],
    ['Uint8Array with an offset', 'new Uint8Array([0, 1, 2, 3]).subarray(1, 3)', [1, 2]],
    ['DataView over part of a buffer', 'new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)', [2, 3]],
    ['Float32Array', 'new Float32Array([1])', [0, 0, 128, 63]],
    ['plain array, converted like Uint8Array.from', '[1, 256, -1, 3.7, "2", null]', [1, 0, 255, 3, 2, 0]],
    ['empty array', '[]', []],
  ];
  for (const [name, source, bytes] of bytesCases) {
    test(`${name} travels as raw bytes`, () => {
      const { page, transport } = pageWithWebkit();
      invokeFromPage(page, source);
      assert.deepEqual(transport.sent[0].envelope.payload, { bytes });
    });
  }

  const jsonCases = [
    ['plain object', '{ title: "t", body: "b" }', { title: 't', body: 'b' }],
    ['Map at top level', 'new Map([["a", 1], ["b", [true]]])', { a: 1, b: [true] }],
    [
      'nested Maps',
      '{ outer: new Map([["inner", new Map([["x", null]])]]) }',
      { outer: { inner: { x: null } } },
    ],
    [
      'Uint8Array and ArrayBuffer inside',
      '{ u: new Uint8Array([1, 2]), b: new Uint8Array([3]).buffer, deep: [{ e: new Uint8Array(0) }] }',
      { u: [1, 2], b: [3], deep: [{ e: [] }] },
    ],
    ['Uint8Array inside a Map', 'new Map([["k", new Uint8Array([5])]])', { k: [5] }],
    ['other typed arrays inside keep the default form', '{ i: new Int16Array([7]) }', { i: { 0: 7 } }],
    ['string', '"text"', 'text'],
    ['null', 'null', null],
    ['number', '42', 42],
    ['value with no JSON form', '() => 1', null],
  ];
  for (const [name, source, json] of jsonCases) {
    test(`${name} travels as JSON`, () => {
      const { page, transport } = pageWithWebkit();
      invokeFromPage(page, source);
      assert.deepEqual(transport.sent[0].envelope.payload, { json });
    });
  }

  test('omitted arguments are an empty object, omitted options null; given ones are carried', () => {
    const { page, transport } = pageWithWebkit();
    page.run('window.__TESSMAREN_IPC__.invoke("bare")');
    page.run('window.__TESSMAREN_IPC__.invoke("full", { a: 1 }, { headers: { "X-Test": "1" } })');
    page.run('window.__TESSMAREN_IPC__.invoke(7, undefined, undefined)');
    assert.deepEqual(
      transport.sent.map((s) => s.envelope),
      [
        { key: page.key, cmd: 'bare', payload: { json: {} }, options: null },
        {
          key: page.key,
          cmd: 'full',
          payload: { json: { a: 1 } },
          options: { headers: { 'X-Test': '1' } },
        },
        { key: page.key, cmd: '7', payload: { json: {} }, options: null },
      ],
    );
  });

  test('arguments are captured when invoke is called, not when the queued call is sent', () => {
    const transport = webkitTransport();
    const page = createPage();
    page.run('globalThis.later = { n: 1 }; window.__TESSMAREN_IPC__.invoke("c", later)');
    page.run('later.n = 2');
    transport.install(page.window);
    page.runTimers();
    assert.deepEqual(transport.sent[0].envelope.payload, { json: { n: 1 } });
  });

  for (const [name, source] of [
    ['BigInt', '{ n: 1n }'],
    ['cycle', '(() => { const o = {}; o.self = o; return o; })()'],
  ]) {
    test(`arguments that cannot be serialised (${name}) reject with that error and send nothing`, async () => {
      const { page, transport } = pageWithWebkit();
      const failing = invokeFromPage(page, source);
      await assert.rejects(failing, (error) => error.name === 'TypeError');
      page.invoke('next');
      assert.deepEqual(
        transport.sent.map((s) => s.envelope.cmd),
        ['next'],
      );
    });
  }

  test('built-ins replaced by the page break nothing and never see the key', async () => {
    const { page, transport } = pageWithWebkit();
    page.run(`
      globalThis.seen = [];
      const record = (name) => function (...args) { seen.push([name, this, ...args]); throw new Error(name); };
      JSON.stringify = record('stringify');
      JSON.parse = record('parse');
      Object.fromEntries = record('fromEntries');
      Map.prototype.forEach = record('forEach');
      Array.from = record('Array.from');
      Uint8Array.from = record('Uint8Array.from');
      Object.defineProperty(Object.prototype, 'toJSON', {
        configurable: true,
        value: function () { seen.push(['toJSON', this]); return this; },
      });
      window.Promise = record('Promise');
      window.setTimeout = record('setTimeout');
    `);
    const reply = page.run('window.__TESSMAREN_IPC__.invoke("c", new Map([["a", new Uint8Array([1])]]))');
    assert.deepEqual(transport.sent[0].envelope.payload, { json: { a: [1] } });
    transport.sent[0].reply('{"ok":{"done":true}}');
    assert.deepEqual(plain(await reply), { done: true });
    const leaked = page.run(
      `seen.some((entry) => entry.some((v) => v && typeof v === 'object' && Object.values(v).includes(${JSON.stringify(page.key)})))`,
    );
    assert.equal(leaked, false);
  });
});

describe('replies over the WebKit transport', () => {
  const settled = [
    ['{"ok":null}', 'resolve', null],
    ['{"ok":false}', 'resolve', false],
    ['{"ok":{"a":[1,"x"]}}', 'resolve', { a: [1, 'x'] }],
    ['{"err":"Command plugin|x not allowed by ACL"}', 'reject', 'Command plugin|x not allowed by ACL'],
    ['{"err":null}', 'reject', null],
    ['{"err":{"code":3}}', 'reject', { code: 3 }],
  ];
  for (const [reply, outcome, value] of settled) {
    test(`${reply} makes the call ${outcome}`, async () => {
      const { page, transport } = pageWithWebkit();
      const call = page.invoke('c');
      transport.sent[0].reply(reply);
      const result = await call.then(
        (v) => ['resolve', v],
        (e) => ['reject', e],
      );
      assert.deepEqual(plain(result), [outcome, value]);
    });
  }

  for (const reply of ['not json', '', '42', 'null', '[1]', '{"neither":1}']) {
    test(`the unreadable reply ${JSON.stringify(reply)} rejects with an Error`, async () => {
      const { page, transport } = pageWithWebkit();
      const PageError = page.run('Error');
      const call = page.invoke('c');
      transport.sent[0].reply(reply);
      await assert.rejects(call, (error) => error instanceof PageError);
    });
  }

  test('the engine answering undefined for the shell leaves the call unsettled', async () => {
    const { page, transport } = pageWithWebkit();
    let settled = false;
    page.invoke('c').then(
      () => (settled = true),
      () => (settled = true),
    );
    transport.sent[0].reply(undefined);
    // Let every pending reaction run; a later real answer still settles others.
    const next = page.invoke('d');
    transport.sent[1].reply('{"ok":1}');
    assert.equal(await next, 1);
    assert.equal(settled, false);
  });

  test('at most 128 calls are in flight; each settled one lets the next out, in order', async () => {
    const { page, transport } = pageWithWebkit();
    const calls = [];
    for (let i = 0; i < 200; i++) calls.push(page.invoke('c' + i));
    assert.equal(transport.sent.length, 128);
    transport.sent[5].reply('{"ok":5}');
    assert.equal(await calls[5], 5);
    transport.sent[0].reply(undefined);  // unanswered by the shell: frees its slot too
    await new Promise((r) => setImmediate(r));
    assert.equal(transport.sent.length, 130);
    assert.deepEqual(
      transport.sent.slice(128).map((s) => JSON.parse(s.text).cmd),
      ['c128', 'c129'],
    );
    for (let i = 1; i < 130; i++) if (i !== 5) transport.sent[i].reply('{"ok":null}');
    await new Promise((r) => setImmediate(r));
    assert.equal(transport.sent.length, 200);
  });

  test('a promise species broken by the page fails its calls without using up the slots', async () => {
    const { page, transport } = pageWithWebkit();
    page.run(`
      globalThis.realSpecies = Object.getOwnPropertyDescriptor(Promise, Symbol.species);
      Object.defineProperty(Promise, Symbol.species, {
        configurable: true,
        get() { return function Broken() { throw new Error('no promises here'); }; },
      });
    `);
    const failed = [];
    for (let i = 0; i < 130; i++) failed.push(page.invoke('c' + i));
    page.run('Object.defineProperty(Promise, Symbol.species, realSpecies)');
    const outcomes = await Promise.all(failed.map((call) => call.then(() => 'ok', (e) => e.message)));
    assert.deepEqual(new Set(outcomes), new Set(['no promises here']));
    const call = page.invoke('after');
    const sent = transport.sent.at(-1);
    assert.equal(JSON.parse(sent.text).cmd, 'after');
    sent.reply('{"ok":"through"}');
    assert.equal(await call, 'through');
  });

  test('an engine failure rejects the call with the engine error itself', async () => {
    const { page, transport } = pageWithWebkit();
    const call = page.invoke('c');
    const engineError = new Error('message handler failed');
    transport.sent[0].fail(engineError);
    await assert.rejects(call, (error) => error === engineError);
  });

  test('replies settle their own calls whatever order they come in', async () => {
    const { page, transport } = pageWithWebkit();
    const calls = [page.invoke('a'), page.invoke('b'), page.invoke('c')];
    transport.sent[2].reply('{"ok":"c"}');
    transport.sent[0].reply('{"ok":"a"}');
    transport.sent[1].reply('{"err":"b"}');
    const results = await Promise.allSettled(calls);
    assert.deepEqual(
      results.map((r) => r.value ?? r.reason),
      ['a', 'b', 'c'],
    );
    assert.deepEqual(
      results.map((r) => r.status),
      ['fulfilled', 'rejected', 'fulfilled'],
    );
  });
});

describe('WebView2 transport', () => {
  function pageWithWebview(options = {}) {
    const transport = webviewTransport();
    const page = createPage({ ...options, before: (window) => transport.install(window) });
    return { page, transport };
  }

  test('envelopes carry the key, then the document and increasing ids last; one listener serves every call', () => {
    const { page, transport } = pageWithWebview();
    page.invoke('a', { x: 1 });
    page.invoke('b', new Uint8Array([2]));
    page.invoke('c', undefined, { h: 1 });
    assert.deepEqual(
      transport.sent.map(({ id, doc, ...rest }) => rest),
      [
        { key: page.key, cmd: 'a', payload: { json: { x: 1 } }, options: null },
        { key: page.key, cmd: 'b', payload: { bytes: [2] }, options: null },
        { key: page.key, cmd: 'c', payload: { json: {} }, options: { h: 1 } },
      ],
    );
    const doc = transport.sent[0].doc;
    assert.match(doc, /^[0-9a-f]{32}$/);
    transport.texts.forEach((text, i) => {
      assert.ok(text.startsWith(`{"key":"${page.key}",`), text);
      assert.ok(text.endsWith(`,"doc":"${doc}","id":${transport.sent[i].id}}`), text);
    });
    const ids = transport.sent.map((s) => s.id);
    assert.ok(ids.every((id) => Number.isSafeInteger(id) && id > 0));
    assert.ok(ids[0] < ids[1] && ids[1] < ids[2]);
    assert.deepEqual(
      transport.listeners.map((l) => l.type),
      ['message'],
    );
  });

  test('out-of-order replies settle the right calls; unknown ids and junk are ignored', async () => {
    const { page, transport } = pageWithWebview();
    const calls = [page.invoke('a'), page.invoke('b'), page.invoke('c')];
    const [a, b, c] = transport.sent;
    transport.answer({ doc: a.doc, id: Math.max(a.id, b.id, c.id) + 100 }, { ok: 'stray' });
    transport.post('not json');
    transport.post(JSON.stringify({ doc: a.doc, ok: 'no id' }));
    transport.answer(c, { ok: 'c' });
    transport.answer(a, { err: 'a failed' });
    transport.answer(b, { ok: { b: true } });
    transport.answer(b, { ok: 'second reply' });
    const results = await Promise.allSettled(calls);
    assert.deepEqual(plain(results), [
      { status: 'rejected', reason: 'a failed' },
      { status: 'fulfilled', value: { b: true } },
      { status: 'fulfilled', value: 'c' },
    ]);
  });

  test("a reply naming another document, or none, is ignored; the call's own reply still settles it", async () => {
    const { page, transport } = pageWithWebview();
    const call = page.invoke('a');
    const sent = transport.sent[0];
    const otherDoc = sent.doc.replace(/^./, (d) => (d === '0' ? '1' : '0'));
    const strays = [
      { id: sent.id, ok: 'no document' },
      { doc: otherDoc, id: sent.id, ok: 'another document' },
      { doc: sent.doc.toUpperCase(), id: sent.id, ok: 'not the same text' },
      { doc: null, id: sent.id, ok: 'null' },
      { doc: [sent.doc], id: sent.id, ok: 'an array' },
    ];
    let settled = false;
    call.then(
      () => (settled = true),
      () => (settled = true),
    );
    for (const stray of strays) transport.post(JSON.stringify(stray));
    await drain();
    assert.equal(settled, false);
    transport.answer(sent, { ok: 'mine' });
    assert.equal(await call, 'mine');
  });

  test("the calls of two documents in one view never settle each other's, though their ids are the same", async () => {
    // One transport for both: every reply reaches both documents' listeners.
    const transport = webviewTransport();
    const first = createPage({ before: (window) => transport.install(window) });
    const second = createPage({ key: first.key, before: (window) => transport.install(window) });
    const firstCall = first.invoke('a');
    const secondCall = second.invoke('a');
    const [fromFirst, fromSecond] = transport.sent;
    assert.equal(fromFirst.id, fromSecond.id);
    assert.notEqual(fromFirst.doc, fromSecond.doc);

    let secondSettled = false;
    secondCall.then(
      () => (secondSettled = true),
      () => (secondSettled = true),
    );
    transport.answer(fromFirst, { ok: 'first' });
    assert.equal(await firstCall, 'first');
    await drain();
    assert.equal(secondSettled, false, "the first document's reply settled the second's call");
    transport.answer(fromSecond, { err: 'second' });
    await assert.rejects(secondCall, (error) => error === 'second');
  });

  test('the document identity is drawn when the script starts: a random source replaced later is never used', () => {
    const { page, transport } = pageWithWebview();
    page.run(`
      globalThis.drawn = 0;
      crypto.getRandomValues = function (bytes) { drawn += 1; return bytes.fill(0); };
    `);
    page.invoke('a');
    page.invoke('b');
    assert.equal(page.run('drawn'), 0);
    assert.match(transport.sent[0].doc, /^[0-9a-f]{32}$/);
    assert.notEqual(transport.sent[0].doc, '0'.repeat(32));
    assert.equal(transport.sent[1].doc, transport.sent[0].doc);
  });

  test('without a random source at start the WebView2 transport sends nothing and rejects each call with an Error', async () => {
    const { page, transport } = pageWithWebview({ crypto: null });
    const PageError = page.run('Error');
    page.run('globalThis.crypto = { getRandomValues: (bytes) => bytes.fill(7) }');
    const calls = [page.invoke('a'), page.invoke('b')];
    for (const call of calls) await assert.rejects(call, (error) => error instanceof PageError);
    assert.deepEqual(transport.sent, []);
  });

  test('a reply without ok or err rejects its call with an Error', async () => {
    const { page, transport } = pageWithWebview();
    const PageError = page.run('Error');
    const call = page.invoke('a');
    transport.answer(transport.sent[0], { other: 1 });
    await assert.rejects(call, (error) => error instanceof PageError);
  });

  test('WebKit is preferred when both transports are present', () => {
    const webkit = webkitTransport();
    const webview = webviewTransport();
    const page = createPage({
      before: (window) => {
        webview.install(window);
        webkit.install(window);
      },
    });
    page.invoke('c');
    assert.equal(webkit.sent.length, 1);
    assert.equal(webview.sent.length, 0);
  });

  test('the WebKit transport works without a random source', async () => {
    const transport = webkitTransport();
    const page = createPage({ crypto: null, before: (window) => transport.install(window) });
    const call = page.invoke('c');
    transport.sent[0].reply('{"ok":1}');
    assert.equal(await call, 1);
  });

  test('queued calls flush over WebView2 once it appears', async () => {
    const transport = webviewTransport();
    const page = createPage();
    const calls = [page.invoke('a'), page.invoke('b')];
    transport.install(page.window);
    page.runTimers();
    assert.deepEqual(
      transport.sent.map((s) => s.cmd),
      ['a', 'b'],
    );
    for (const s of transport.sent) transport.answer(s, { ok: s.cmd });
    assert.deepEqual(await Promise.all(calls), ['a', 'b']);
  });
});
