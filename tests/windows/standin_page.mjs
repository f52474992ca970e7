// The page side of the stand-in runtime: the scripts the program injected,
// run in node as the engine would run them in a top-level document, with the
// engine's message channel (window.chrome.webview) wired to the test.
//
// One JSON object per line on standard input:
//   {"type":"load","uri":U,"scripts":[...]}   a new document at U runs the scripts
//   {"type":"message","json":T} / {"string":S} a message the program posted to the page
//   {"type":"eval","id":N,"code":C}           runs C in the document, awaits its value
// and on standard output:
//   {"type":"post","uri":U,"message":M}       the page posted M
//   {"type":"result","id":N,"value":V} / {"type":"error","id":N,"message":E}
import { webcrypto } from 'node:crypto';
import { createInterface } from 'node:readline';
import vm from 'node:vm';

let page = null;

function emit(record) {
  process.stdout.write(JSON.stringify(record) + '\n');
}

// A document at uri: the window is the global, as in a browser.
function load(uri, scripts) {
  const url = new URL(uri);
  const listeners = [];
  const webview = {
    postMessage(message) {
      if (this !== webview) throw new TypeError('Illegal invocation');
      if (page === current) emit({ type: 'post', uri, message });
    },
    addEventListener(type, listener) {
      if (this !== webview) throw new TypeError('Illegal invocation');
      listeners.push({ type, listener });
    },
  };
  const sandbox = {
    console,
    crypto: webcrypto,
    setTimeout,
    clearTimeout,
    location: {
      href: url.href,
      protocol: url.protocol,
      hostname: url.hostname,
      port: url.port,
      host: url.host,
      origin: url.origin,
    },
    chrome: { webview },
  };
  const context = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis; globalThis.top = globalThis;', context);
  const current = { uri, context, listeners };
  page = current;
  for (const script of scripts) vm.runInContext(script, context);
}

function deliver(data) {
  if (page === null) return;
  for (const { type, listener } of page.listeners) if (type === 'message') listener({ data });
}

async function evaluate(id, code) {
  try {
    const value = await vm.runInContext(code, page.context);
    emit({ type: 'result', id, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) });
  } catch (error) {
    emit({ type: 'error', id, message: String(error && error.message) });
  }
}

createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.type === 'load') load(command.uri, command.scripts);
  else if (command.type === 'message')
    deliver('json' in command ? JSON.parse(command.json) : command.string);
  else if (command.type === 'eval') evaluate(command.id, command.code);
});
