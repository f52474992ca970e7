import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { createPage, plain, webkitTransport } from './page.mjs';

const pageModule = new URL('./page.mjs', import.meta.url);

function notificationPage() {
  const transport = webkitTransport();
  const page = createPage({ notification: true, before: (window) => transport.install(window) });
  return { page, transport };
}

test('the two scripts add no globals but the channel and Notification', () => {
  const names = 'Object.getOwnPropertyNames(globalThis)';
  let before;
  const page = createPage({ notification: true, before: (_, run) => (before = run(names)) });
  const added = page.run(names).filter((name) => !before.includes(name));
  assert.deepEqual(plain(added.sort()), ['Notification', '__TESSMAREN_IPC__']);
});

describe('Notification constructor', () => {
  test('sets the title on the page options, freezes them and asks for a show without waiting', () => {
    const { page, transport } = notificationPage();
    const result = page.run(`(() => {
      const options = { body: "b", tag: "t" };
      const n = new Notification("Pump 3 stopped", options);
      return {
        sameObject: Object.isFrozen(options) && options.title === "Pump 3 stopped",
        members: ["onclick", "onclose", "onerror", "onshow", "close", "addEventListener", "title", "body"]
          .filter((name) => name in n),
      };
    })()`);
    assert.deepEqual(plain(result), { sameObject: true, members: [] });
    assert.equal(transport.sent.length, 1, 'sent before the constructor returned');
    assert.deepEqual(transport.sent[0].envelope, {
      key: page.key,
      cmd: 'notification|show',
      payload: { json: { options: { body: 'b', tag: 't', title: 'Pump 3 stopped' } } },
      options: null,
    });
  });

  test('without options it sends a fresh object holding only the title, whatever permission says', () => {
    const { page, transport } = notificationPage();
    assert.equal(page.run('Notification.permission'), 'denied');
    page.run('new Notification("Alarm")');
    assert.deepEqual(transport.sent[0].envelope.payload, { json: { options: { title: 'Alarm' } } });
  });

  test('a refusal of the show surfaces as an unhandled rejection in the page', () => {
    // The test runner fails any test that leaves a rejection unhandled, so
    // the page runs in a child process that records them.
    const child = `
      import { createPage, drain, webkitTransport } from ${JSON.stringify(pageModule.href)};
      const unhandled = [];
      process.on('unhandledRejection', (reason) => unhandled.push(reason));
      const transport = webkitTransport();
      const page = createPage({ notification: true, before: (w) => transport.install(w) });
      page.run('new Notification("Alarm")');
      transport.sent[0].reply('{"err":"Command notification|show not allowed by ACL"}');
      await drain();
      process.stdout.write(JSON.stringify(unhandled));
    `;
    const output = execFileSync(process.execPath, ['--input-type=module', '-e', child], {
      encoding: 'utf8',
    });
    assert.deepEqual(JSON.parse(output), ['Command notification|show not allowed by ACL']);
  });
});

describe('Notification.permission', () => {
  test('reads "denied" after load; the global stays an ordinary writable property', () => {
    const { page } = notificationPage();
    const result = page.run(`(() => {
      const d = Object.getOwnPropertyDescriptor(window, "Notification");
      return {
        permission: Notification.permission,
        isFunction: typeof d.value === "function",
        writable: d.writable,
        configurable: d.configurable,
        hasGetter: typeof Object.getOwnPropertyDescriptor(Notification, "permission").get,
      };
    })()`);
    assert.deepEqual(plain(result), {
      permission: 'denied',
      isFunction: true,
      writable: true,
      configurable: true,
      hasGetter: 'function',
    });
  });

  for (const mode of ['strict', 'sloppy']) {
    test(`assigning it throws Error("Readonly property") in ${mode} code and changes nothing`, () => {
      const { page } = notificationPage();
      const PageError = page.run('Error');
      const prefix = mode === 'strict' ? '"use strict"; ' : '';
      assert.throws(
        () => page.run(`${prefix}Notification.permission = "granted";`),
        (error) =>
          error instanceof PageError &&
          error.constructor === PageError &&
          error.message === 'Readonly property',
      );
      assert.equal(page.run('Notification.permission'), 'denied');
    });
  }
});

describe('Notification.requestPermission', () => {
  const answers = [
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['default', 'default'],
    ['prompt', 'default'],
    ['prompt-with-rationale', 'default'],
  ];
  for (const [answer, expected] of answers) {
    test(`the answer "${answer}" resolves and sets permission to "${expected}"`, async () => {
      const { page, transport } = notificationPage();
      const request = page.run('Notification.requestPermission()');
      assert.deepEqual(transport.sent[0].envelope, {
        key: page.key,
        cmd: 'notification|request_permission',
        payload: { json: {} },
        options: null,
      });
      transport.sent[0].reply(JSON.stringify({ ok: answer }));
      assert.equal(await request, expected);
      assert.equal(page.run('Notification.permission'), expected);
    });
  }

  test('a refusal rejects with the same error and leaves permission as it was', async () => {
    const { page, transport } = notificationPage();
    const refusal = 'Command notification|request_permission not allowed by ACL';
    const request = page.run('Notification.requestPermission()');
    transport.sent[0].reply(JSON.stringify({ err: refusal }));
    await assert.rejects(request, (reason) => reason === refusal);
    assert.equal(page.run('Notification.permission'), 'denied');
  });

  test('later answers replace earlier ones', async () => {
    const { page, transport } = notificationPage();
    const first = page.run('Notification.requestPermission()');
    transport.sent[0].reply('{"ok":"granted"}');
    await first;
    const second = page.run('Notification.requestPermission()');
    transport.sent[1].reply('{"ok":"prompt"}');
    await second;
    assert.equal(page.run('Notification.permission'), 'default');
  });
});
