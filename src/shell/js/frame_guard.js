// Runs at document start in every frame below the top-level document, before
// any script of the frame: a frame (of any origin) can neither bring up a
// JavaScript dialog or the print dialog nor ask the operator whether to leave
// the page. Each answers as a dialog the operator dismissed would. Nor does a
// link to a data: address (a download the frame makes itself) do anything.
// The engine does not say which frame asks for a dialog or starts a data:
// download; the window judges the top-level document's own.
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
  // A link activated to a data: address: the activated element is the
  // nearest link around the clicked one, across shadow roots (made open for
  // this, so none hides a link).
  const attachShadow = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    return attachShadow.call(this, Object.assign({}, init, { mode: 'open' }));
  };
  const isDataLink = (node) => {
    for (let n = node; n; n = n.parentNode || n.host) {
      if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.hasAttribute('href'))
        return /^\s*data:/i.test(n.getAttribute('href'));
    }
    return false;
  };
  const click = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function () {
    if (!isDataLink(this)) click.call(this);
  };
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) {
    if (event && event.type === 'click' && isDataLink(this)) return false;
    return dispatchEvent.call(this, event);
  };
  window.addEventListener('click', function (event) {
    if (isDataLink(event.composedPath()[0])) event.preventDefault();
  }, true);
  // Registered first, so no handler of the frame's own runs after it.
  window.addEventListener('beforeunload', function (event) {
    event.stopImmediatePropagation();
  }, true);
})();
