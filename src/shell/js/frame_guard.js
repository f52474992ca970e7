// Runs at document start in every frame below the top-level document, before
// any script of the frame: a frame (of any origin) can neither bring up a
// JavaScript dialog or the print dialog nor ask the operator whether to leave
// the page. Each answers as a dialog the operator dismissed would. The engine
// does not say which frame asks for a dialog; the window judges the top-level
// document's own.
(function () {
  'use strict';
  if (window.top === window) return;
  const dismissed = [['alert', undefined], ['confirm', false], ['prompt', null], ['print', undefined]];
  for (const [name, answer] of dismissed) {
    try {
      Object.defineProperty(window, name, {
        value: function () { return answer; },
        writable: false,
        configurable: false,
        enumerable: true,
      });
    } catch (e) {}
  }
  // Registered first, so no handler of the frame's own runs after it.
  window.addEventListener('beforeunload', function (event) {
    event.stopImmediatePropagation();
  }, true);
})();
