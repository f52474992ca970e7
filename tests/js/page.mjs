// A fake page for the page-side scripts: a vm context whose global is the
// window, a manual timer queue, and stub transports that record what the
// scripts send and let a test answer it.
import { randomBytes, webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const scriptDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src/shell/js');

export const KEY_TOKEN = '__TESSMAREN_CHANNEL_KEY__';

export function scriptSource(name) {
  return readFileSync(path.join(scriptDir, name), 'utf8');
}

export function freshKey() {
  return randomBytes(32).toString('hex');
}

// Values made inside the page belong to another realm; compare them as data.
export function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

// crypto: the page's random source (the engine's by default; null for none).
export function createPage({ key = freshKey(), notification = false, before, crypto = webcrypto } = {}) {
  const timers = [];
  const sandbox = {
    console,
    setTimeout(fn, delay) {
      timers.push({ fn, delay });
      return timers.length;
    },
  };
  if (crypto !== null) sandbox.crypto = crypto;
  const context = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', context);
  const run = (code) => vm.runInContext(code, context);
  if (before) before(sandbox, run);
  run(scriptSource('bridge.js').replace(KEY_TOKEN, key));
  if (notification) run(scriptSource('notification.js'));
  return {
    key,
    window: sandbox,
    run,
    invoke: (...args) => sandbox.__TESSMAREN_IPC__.invoke(...args),
    pendingTimers: () => timers.map((t) => t.delay),
    // Runs the timers due now; those they schedule wait for the next call.
    runTimers() {
      for (const { fn } of timers.splice(0)) fn();
    },
  };
}

// Lets every settled promise run its reactions (the page shares node's
// microtask queue).
export function drain() {
  return new Promise((resolve) => setImmediate(resolve));
}

// WebKitGTK script message handler with reply. Each sent message waits for
// the test to answer it.
export function webkitTransport() {
  const sent = [];
  const handler = {
    postMessage(text) {
      if (this !== handler) throw new TypeError('Illegal invocation');
      return new Promise((resolve, reject) => {
        sent.push({ text, envelope: JSON.parse(text), reply: resolve, fail: reject });
      });
    },
  };
  return {
    sent,
    install(window) {
      window.webkit = { messageHandlers: { tessmaren: handler } };
    },
  };
}

// WebView2 channel: one-way postMessage, replies as 'message' events (the
// engine hands them to whichever document is shown; answer() replies as the
// shell does, naming the document and the call).
export function webviewTransport() {
  const sent = [];
  const texts = [];
  const listeners = [];
  const webview = {
    postMessage(text) {
      if (this !== webview) throw new TypeError('Illegal invocation');
      texts.push(text);
      sent.push(JSON.parse(text));
    },
    addEventListener(type, listener) {
      if (this !== webview) throw new TypeError('Illegal invocation');
      listeners.push({ type, listener });
    },
  };
  return {
    sent,
    texts,
    listeners,
    install(window) {
      window.chrome = { webview };
    },
    post(data) {
      for (const { type, listener } of listeners) {
        if (type === 'message') listener({ data });
      }
    },
    answer(sent, reply) {
      this.post(JSON.stringify({ doc: sent.doc, id: sent.id, ...reply }));
    },
  };
}
