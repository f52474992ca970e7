// Page side of the command channel between a loaded page and the shell.
//
// The shell injects this script into the top frame at document start, before
// any script of the page. Everything it relies on is captured below while the
// built-ins are still the engine's own, so a page that later replaces JSON,
// Promise, setTimeout, a prototype method or the transport objects can neither
// break the channel nor read the channel key.
//
// Page-visible result: window.__TESSMAREN_IPC__, a frozen { invoke }.
(function () {
  'use strict';

  // The shell writes the channel key (64 lower-case hex digits) over this
  // token before injection. It stays in this closure and only leaves it inside
  // the envelope text handed to the transport.
  const KEY = "__TESSMAREN_CHANNEL_KEY__";

  const RETRY_DELAY_MS = 50;

  const win = window;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const getPrototypeOf = Object.getPrototypeOf;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const hasOwnProperty = Object.prototype.hasOwnProperty;
  const ObjectPrototype = Object.prototype;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const jsonStringify = JSON.stringify;
  const jsonParse = JSON.parse;
  const NativePromise = Promise;
  const promiseResolve = Promise.resolve;
  const promiseReject = Promise.reject;
  const promiseThen = Promise.prototype.then;
  const NativeError = Error;
  const NativeString = String;
  const NativeUint8Array = Uint8Array;
  const schedule = setTimeout;
  const mapForEach = Map.prototype.forEach;
  const bind = Function.prototype.bind;
  const callMethod = Function.prototype.call;

  // fn as a plain function taking its receiver first: no argument array is
  // built for each call, as Reflect.apply needs.
  function uncurry(fn) {
    return apply(bind, callMethod, [fn]);
  }
  const hasOwnOf = uncurry(hasOwnProperty);
  const thenOf = uncurry(promiseThen);
  const resolvedWith = apply(bind, promiseResolve, [NativePromise]);
  const rejectedWith = apply(bind, promiseReject, [NativePromise]);

  function getter(proto, name) {
    return getOwnPropertyDescriptor(proto, name).get;
  }

  const TypedArrayPrototype = getPrototypeOf(Uint8Array.prototype);
  const mapSize = getter(Map.prototype, 'size');
  const arrayBufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayName = getter(TypedArrayPrototype, Symbol.toStringTag);
  const typedArrayBuffer = getter(TypedArrayPrototype, 'buffer');
  const typedArrayByteOffset = getter(TypedArrayPrototype, 'byteOffset');
  const typedArrayByteLength = getter(TypedArrayPrototype, 'byteLength');
  const dataViewBuffer = getter(DataView.prototype, 'buffer');
  const dataViewByteOffset = getter(DataView.prototype, 'byteOffset');
  const dataViewByteLength = getter(DataView.prototype, 'byteLength');

  // This document's identity on the WebView2 transport, where answers come
  // back as messages to whatever document is shown: drawn here, once per
  // document, from the engine's random source while it is still its own.
  // Without one that transport sends nothing.
  const DOCUMENT = documentIdentity();

  function documentIdentity() {
    const digits = '0123456789abcdef';
    try {
      const source = win.crypto;
      const bytes = new NativeUint8Array(16);
      apply(source.getRandomValues, source, [bytes]);
      let text = '';
      for (let i = 0; i < 16; i += 1) text += digits[bytes[i] >> 4] + digits[bytes[i] & 15];
      return text;
    } catch (e) {
      return null;
    }
  }

  const ENVELOPE_START = '{"key":' + jsonStringify(KEY) + ',"cmd":';
  // What invoke sends when it is given no arguments, and the shell's answer
  // to a call that succeeded with no value.
  const NO_ARGS = freeze({ __proto__: null });
  const NO_ARGS_PAYLOAD = '{"json":{}}';
  const NULL_RESULT_REPLY = '{"ok":null}';

  // --- Brand checks: by internal slot, so they hold for any realm and cannot
  // be faked by a page-made object.

  function isObject(value) {
    return (typeof value === 'object' || typeof value === 'function') && value !== null;
  }

  function hasBrand(brandGetter, value) {
    if (!isObject(value) || isArray(value)) return false;
    // Plain objects, the common case, carry no brand: skip the throwing probe.
    let proto;
    try {
      proto = getPrototypeOf(value);
    } catch (e) {
      return false;
    }
    if (proto === ObjectPrototype || proto === null) return false;
    try {
      apply(brandGetter, value, []);
      return true;
    } catch (e) {
      return false;
    }
  }

  function isMap(value) {
    return hasBrand(mapSize, value);
  }

  function isArrayBuffer(value) {
    return hasBrand(arrayBufferByteLength, value);
  }

  function isUint8Array(value) {
    return isView(value) && apply(typedArrayName, value, []) === 'Uint8Array';
  }

  // --- Arguments

  // The bytes an arguments value travels as, or undefined when it travels as
  // JSON. An array converts element by element as Uint8Array.from would.
  function bytesOf(value) {
    if (isArrayBuffer(value)) return new NativeUint8Array(value);
    if (isView(value)) {
      if (apply(typedArrayName, value, []) !== undefined) {
        return new NativeUint8Array(
          apply(typedArrayBuffer, value, []),
          apply(typedArrayByteOffset, value, []),
          apply(typedArrayByteLength, value, []),
        );
      }
      return new NativeUint8Array(
        apply(dataViewBuffer, value, []),
        apply(dataViewByteOffset, value, []),
        apply(dataViewByteLength, value, []),
      );
    }
    if (isArray(value)) {
      const count = value.length;
      const bytes = new NativeUint8Array(count);
      for (let i = 0; i < count; i += 1) bytes[i] = value[i];
      return bytes;
    }
    return undefined;
  }

  function byteCount(bytes) {
    return apply(typedArrayByteLength, bytes, []);
  }

  function numbersOf(bytes) {
    const numbers = [];
    const count = byteCount(bytes);
    for (let i = 0; i < count; i += 1) numbers[i] = bytes[i];
    return numbers;
  }

  function numbersText(bytes) {
    const count = byteCount(bytes);
    let text = '[';
    for (let i = 0; i < count; i += 1) text += (i === 0 ? '' : ',') + bytes[i];
    return text + ']';
  }

  function mapToObject(map) {
    const object = {};
    apply(mapForEach, map, [
      function (value, key) {
        defineProperty(object, key, {
          __proto__: null,
          value: value,
          writable: true,
          enumerable: true,
          configurable: true,
        });
      },
    ]);
    return object;
  }

  // JSON.stringify replacer: Maps become plain objects, byte containers
  // become arrays of numbers, at any depth.
  function toWire(key, value) {
    if (!isObject(value)) return value;
    if (isMap(value)) return mapToObject(value);
    if (isArrayBuffer(value)) return numbersOf(new NativeUint8Array(value));
    if (isUint8Array(value)) return numbersOf(value);
    return value;
  }

  function jsonText(value, replacer) {
    const text = jsonStringify(value, replacer);
    return text === undefined ? 'null' : text;
  }

  function payloadText(args) {
    const bytes = bytesOf(args);
    if (bytes !== undefined) return '{"bytes":' + numbersText(bytes) + '}';
    return '{"json":' + jsonText(args, toWire) + '}';
  }

  // The envelope is assembled as text from parts serialised beforehand, so no
  // page-replaceable hook (toJSON, replacer, getter) ever sees an object that
  // holds the key. A call's body is the envelope without its end, where a
  // transport that needs them adds the document and the call's number.
  function bodyText(cmdText, payload, optionsText) {
    return ENVELOPE_START + cmdText + ',"payload":' + payload + ',"options":' + optionsText;
  }

  function envelopeText(body) {
    return body + '}';
  }

  // The WebView2 envelope ends with the document and the call's number,
  // where the shell reads them without parsing the rest.
  function taggedEnvelopeText(body, id) {
    return body + ',"doc":"' + DOCUMENT + '","id":' + id + '}';
  }

  // --- Replies: {"ok": value} or {"err": value}

  // The call's result from a parsed reply: its value, or a throw of its error.
  function resultOf(message) {
    if (isObject(message) && !isArray(message)) {
      if (hasOwnOf(message, 'ok')) return message.ok;
      if (hasOwnOf(message, 'err')) throw message.err;
    }
    throw new NativeError('Unreadable reply from the shell');
  }

  function settle(call, message) {
    let value;
    try {
      value = resultOf(message);
    } catch (error) {
      call.reject(error);
      return;
    }
    call.resolve(value);
  }

  function parseOrUndefined(text) {
    if (typeof text !== 'string') return undefined;
    try {
      return jsonParse(text);
    } catch (e) {
      return undefined;
    }
  }

  // --- Transports. Each returns the function that sends one call.

  // WebKitGTK: a script message handler with reply; postMessage returns a
  // promise of the reply text.
  function onReplyText(text) {
    callSettled();
    // The engine answers undefined by itself when the shell did not answer
    // (a message it refused): the call stays unsettled.
    if (text === undefined) return new NativePromise(function () {});
    if (text === NULL_RESULT_REPLY) return null;
    return resultOf(parseOrUndefined(text));
  }

  function onTransportError(error) {
    callSettled();
    throw error;
  }

  // Sends one call at once and returns the promise of its result: the reply
  // promise's own derived promise, so a call costs the page one promise and
  // one reaction.
  function webkitDirect(handler, post) {
    const postTo = uncurry(post);
    return function (body) {
      let pending;
      try {
        pending = resolvedWith(postTo(handler, envelopeText(body)));
      } catch (error) {
        return rejectedWith(error);
      }
      inFlight += 1;
      try {
        return thenOf(pending, onReplyText, onTransportError);
      } catch (error) {
        // then() builds its promise with the page's species constructor; one
        // the page broke fails this call, not the slot it took.
        callSettled();
        return rejectedWith(error);
      }
    };
  }

  // WebView2: one-way messages both ways. A reply names the document and
  // the call it answers; replies meant for another document (one shown
  // before or after this one in the same view) are not this script's.
  function webviewSender(webview, post, listen) {
    const awaiting = { __proto__: null };
    let lastId = 0;
    apply(listen, webview, [
      'message',
      function (event) {
        let message;
        try {
          message = event.data;
        } catch (e) {
          return;
        }
        if (typeof message === 'string') message = parseOrUndefined(message);
        if (!isObject(message)) return;
        if (message.doc !== DOCUMENT) return;
        const id = message.id;
        if (typeof id !== 'number') return;
        const call = awaiting[id];
        if (call === undefined) return;
        delete awaiting[id];
        settle(call, message);
      },
    ]);
    return function (call) {
      if (DOCUMENT === null) {
        call.reject(new NativeError('No random source for the document identity'));
        return;
      }
      lastId += 1;
      const id = lastId;
      awaiting[id] = call;
      try {
        apply(post, webview, [taggedEnvelopeText(call.body, id)]);
      } catch (error) {
        delete awaiting[id];
        call.reject(error);
      }
    };
  }

  // The transport found: sets send (a queued call) and, where the transport
  // can hand back a promise of its own, sendDirect (a call made while
  // nothing waits). Reports whether there is one.
  function findSender() {
    try {
      const webkit = win.webkit;
      const handlers = isObject(webkit) ? webkit.messageHandlers : undefined;
      const handler = isObject(handlers) ? handlers.tessmaren : undefined;
      const post = isObject(handler) ? handler.postMessage : undefined;
      if (typeof post === 'function') {
        const direct = webkitDirect(handler, post);
        sendDirect = direct;
        send = function (call) {
          thenOf(direct(call.body), call.resolve, call.reject);
        };
        return true;
      }
    } catch (e) {
      // Not this one; try the next.
    }
    try {
      const chrome = win.chrome;
      const webview = isObject(chrome) ? chrome.webview : undefined;
      if (isObject(webview)) {
        const post = webview.postMessage;
        const listen = webview.addEventListener;
        if (typeof post === 'function' && typeof listen === 'function') {
          send = webviewSender(webview, post, listen);
          return true;
        }
      }
    } catch (e) {
      // None present yet.
    }
    return false;
  }

  // --- Outgoing calls, strictly in the order invoke was called.

  const queue = { __proto__: null };
  let head = 0;
  let tail = 0;
  // WebKit hands every message in flight to the shell's UI thread at once; a
  // bounded number in flight keeps a burst from stalling the window. (Calls
  // are counted only where the transport settles every one of them.)
  const MAX_IN_FLIGHT = 128;
  let inFlight = 0;

  function callSettled() {
    inFlight -= 1;
    if (head < tail) flush();
  }
  let send = null;
  let sendDirect = null;
  findSender();
  let retryScheduled = false;

  function retry() {
    retryScheduled = false;
    flush();
  }

  function flush() {
    if (send === null) findSender();
    if (send === null) {
      if (!retryScheduled && head < tail) {
        retryScheduled = true;
        schedule(retry, RETRY_DELAY_MS);
      }
      return;
    }
    while (head < tail && inFlight < MAX_IN_FLIGHT) {
      const call = queue[head];
      delete queue[head];
      head += 1;
      send(call);
    }
  }

  function invoke(cmd, args = NO_ARGS, options) {
    // Serialise now: a value that cannot travel rejects here and nothing is
    // sent; later changes to the page's objects do not leak into a queued
    // call.
    let body;
    try {
      body = bodyText(
        jsonStringify(NativeString(cmd)),
        args === NO_ARGS ? NO_ARGS_PAYLOAD : payloadText(args),
        options === undefined ? 'null' : jsonText(options, undefined),
      );
    } catch (error) {
      return rejectedWith(error);
    }
    if (send === null) findSender();
    // Nothing waiting and room in flight: straight out, in order.
    if (sendDirect !== null && head === tail && inFlight < MAX_IN_FLIGHT) return sendDirect(body);
    return new NativePromise(function (resolve, reject) {
      queue[tail] = { __proto__: null, body: body, resolve: resolve, reject: reject };
      tail += 1;
      flush();
    });
  }

  defineProperty(win, '__TESSMAREN_IPC__', {
    __proto__: null,
    value: freeze({ invoke: freeze(invoke) }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
