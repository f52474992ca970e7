// The page's Notification object, routed to the shell's notification service.
//
// Injected right after bridge.js, before any script of the page. It replaces
// window.Notification with a small stand-in: constructing one asks the shell
// to show a notification, requestPermission asks the shell for permission,
// and permission is read-only for the page.
(function () {
  'use strict';

  const win = window;
  const ipc = win.__TESSMAREN_IPC__;
  if (ipc === undefined || ipc === null || typeof ipc.invoke !== 'function') return;

  const invoke = ipc.invoke;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const promiseThen = Promise.prototype.then;
  const NativeError = Error;

  let permission = 'default';

  function fromAnswer(answer) {
    return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  }

  // Shows a notification built from the page's options object, which gets
  // the title and is frozen. The answer is not awaited and a refusal is not
  // caught; the returned object has none of the standard members.
  function Notification(title, options) {
    const settings = options === undefined || options === null ? {} : options;
    settings.title = title;
    freeze(settings);
    invoke('notification|show', { options: settings });
  }

  function requestPermission() {
    return apply(promiseThen, invoke('notification|request_permission'), [
      function (answer) {
        permission = fromAnswer(answer);
        return permission;
      },
    ]);
  }

  defineProperty(Notification, 'requestPermission', {
    __proto__: null,
    value: requestPermission,
    writable: true,
    enumerable: true,
    configurable: true,
  });

  defineProperty(Notification, 'permission', {
    __proto__: null,
    get: function () {
      return permission;
    },
    set: function () {
      throw new NativeError('Readonly property');
    },
    enumerable: true,
    configurable: true,
  });

  // Settled at load without asking the shell; until a request succeeds the
  // page reads "denied".
  permission = permission === 'granted' ? 'granted' : 'denied';

  // Same attributes as the engine's own global.
  defineProperty(win, 'Notification', {
    __proto__: null,
    value: Notification,
    writable: true,
    enumerable: false,
    configurable: true,
  });
})();
