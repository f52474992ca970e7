// Runs at document start in every frame below the top-level document, before
// any script of the frame: a frame (of any origin) can neither bring up a
// JavaScript dialog or the print dialog nor ask the operator whether to leave
// the page. Each answers as a dialog the operator dismissed would. Nor does a
// link to a data: address (a download the frame makes itself) do anything.
// A frame of another origin than the top-level document's is only a box: it
// cannot move the window's history, go fullscreen, write the clipboard, or
// play sound before the operator has pressed a key or button in it.
// The engine does not say which frame asks for a dialog or starts a data:
// download; the window judges the top-level document's own.
//
// The frame's scripts run after this one and may replace any built-in they
// can reach, also in another realm (a child frame of its own, whose built-ins
// are guarded the same way but are not this realm's): the checks below use
// only what they took at the start, and judge objects of any realm alike.
(function () {
  'use strict';
  if (window.top === window) return;
  const apply = Reflect.apply;
  const assign = Object.assign;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const getter = (proto, name) => {
    const d = describe(proto, name);
    return d && d.get;
  };
  const fixed = (target, name, value) => {
    try {
      define(target, name, { value: value, writable: false, configurable: false, enumerable: true });
    } catch (e) {}
  };

  const dismissed = [['alert', undefined], ['confirm', false], ['prompt', null], ['print', undefined]];
  for (const [name, answer] of dismissed) fixed(window, name, function () { return answer; });

  // A link activated to a data: address: the activated element is the
  // nearest link around the clicked one, across shadow roots (made open for
  // this, so none hides a link). Read with the getters taken now, so a link
  // of another realm or a replaced getter is judged all the same.
  const nodeType = getter(Node.prototype, 'nodeType');
  const parentNode = getter(Node.prototype, 'parentNode');
  const localName = getter(Element.prototype, 'localName');
  const namespaceURI = getter(Element.prototype, 'namespaceURI');
  const shadowHost = getter(ShadowRoot.prototype, 'host');
  const getAttribute = Element.prototype.getAttribute;
  const eventType = getter(Event.prototype, 'type');
  const eventTarget = getter(Event.prototype, 'target');
  const composedPath = Event.prototype.composedPath;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  // Registered first (capturing at the window), so no handler of the
  // frame's own runs after it.
  const swallow = function (event) {
    apply(stopImmediatePropagation, event, []);
  };
  const html = 'http://www.w3.org/1999/xhtml';
  const attachShadow = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    return apply(attachShadow, this, [assign({}, init, { mode: 'open' })]);
  };
  const read = (fn, node) => {
    try {
      return apply(fn, node, []);
    } catch (e) {
      return undefined;
    }
  };
  // Whether the text, after leading blanks, starts with the scheme (lower
  // case, with its colon); case-insensitive, with no method of a string.
  const startsWithScheme = (text, scheme) => {
    if (typeof text !== 'string') return false;
    let i = 0;
    while (i < text.length && text[i] <= ' ') i++;
    for (let j = 0; j < scheme.length; j++) {
      let c = text[i + j];
      if (c === undefined) return false;
      if (c >= 'A' && c <= 'Z') c = 'abcdefghijklmnopqrstuvwxyz'['ABCDEFGHIJKLMNOPQRSTUVWXYZ'.indexOf(c)];
      if (c !== scheme[j]) return false;
    }
    return true;
  };
  const isDataLink = (node) => {
    for (let n = node, depth = 0; n && depth < 10000; depth++) {
      const type = read(nodeType, n);
      if (type === 1) {
        const name = read(localName, n);
        if ((name === 'a' || name === 'area') && read(namespaceURI, n) === html) {
          let href = null;
          try {
            href = apply(getAttribute, n, ['href']);
          } catch (e) {}
          if (href !== null) return startsWithScheme(href, 'data:') || startsWithScheme(href, 'blob:');
        }
      }
      n = type === 11 ? read(shadowHost, n) || read(parentNode, n) : read(parentNode, n);
    }
    return false;
  };
  const click = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function () {
    if (!isDataLink(this)) apply(click, this, []);
  };
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) {
    if (read(eventType, event) === 'click' && isDataLink(this)) return false;
    return apply(dispatchEvent, this, [event]);
  };
  const preventDefault = Event.prototype.preventDefault;
  window.addEventListener('click', function (event) {
    const path = read(composedPath, event);
    if (path && isDataLink(path[0])) apply(preventDefault, event, []);
  }, true);
  window.addEventListener('beforeunload', swallow, true);

  // The rest is for frames of another origin than the top-level document's:
  // the SCADA server's own frames play its alarms and go fullscreen as its
  // page does.
  let sameOriginAsTop = false;
  try {
    sameOriginAsTop = typeof window.top.location.href === 'string';
  } catch (e) {}
  if (sameOriginAsTop) return;

  // The window's history is the top-level document's: the frame's back,
  // forward and go do nothing.
  for (const name of ['back', 'forward', 'go']) fixed(History.prototype, name, function () {});

  // Fullscreen: refused, in every spelling the engine has.
  const refuseFullscreen = function () {
    return Promise.reject(new TypeError('fullscreen is not allowed in this frame'));
  };
  for (const proto of [Element.prototype, HTMLElement.prototype, HTMLMediaElement.prototype,
    HTMLVideoElement.prototype]) {
    for (const name of Object.getOwnPropertyNames(proto)) {
      if (!/^(webkit)?(request|enter)full ?screen$|^webkitSetPresentationMode$|^requestPictureInPicture$/i.test(name))
        continue;
      const d = describe(proto, name);
      if (d && typeof d.value === 'function') fixed(proto, name, refuseFullscreen);
    }
  }
  for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled', 'pictureInPictureEnabled']) {
    try {
      define(Document.prototype, name, { get: function () { return false; }, configurable: false });
    } catch (e) {}
  }

  // The clipboard: the frame writes nothing to it. The operator's own copy
  // (keys, the context menu) copies the selection: copy and cut events do
  // not reach the frame's handlers, which could put other data in their
  // place.
  const execCommand = Document.prototype.execCommand;
  fixed(Document.prototype, 'execCommand', function (command) {
    const name = typeof command === 'string' ? command : '';
    if (startsWithScheme(name + ':', 'copy:') || startsWithScheme(name + ':', 'cut:')) return false;
    return apply(execCommand, this, arguments);
  });
  if (window.Clipboard) {
    for (const name of ['write', 'writeText']) {
      fixed(Clipboard.prototype, name, function () {
        return Promise.reject(new DOMException('writing the clipboard is not allowed in this frame',
          'NotAllowedError'));
      });
    }
  }
  window.addEventListener('copy', swallow, true);
  window.addEventListener('cut', swallow, true);

  // Sound only after the operator has pressed a key or button in the frame
  // (the window lets the SCADA page's alarms sound without one).
  let pressed = false;
  const press = function (event) {
    if (event.isTrusted) pressed = true;
  };
  for (const type of ['pointerdown', 'mousedown', 'keydown', 'touchstart'])
    window.addEventListener(type, press, true);
  const mediaProto = HTMLMediaElement.prototype;
  const muted = describe(mediaProto, 'muted');
  const mute = (media) => {
    try {
      apply(muted.set, media, [true]);
    } catch (e) {}
  };
  define(mediaProto, 'muted', {
    get: muted.get,
    set: function (value) { apply(muted.set, this, [pressed ? value : true]); },
    configurable: false,
    enumerable: true,
  });
  const play = mediaProto.play;
  fixed(mediaProto, 'play', function () {
    if (!pressed) mute(this);
    return apply(play, this, []);
  });
  // Media that starts by itself (autoplay) or was made elsewhere.
  const muteTarget = function (event) {
    if (!pressed) mute(read(eventTarget, event));
  };
  window.addEventListener('play', muteTarget, true);
  window.addEventListener('playing', muteTarget, true);
  new MutationObserver(function (records) {
    if (pressed) return;
    for (const record of records)
      for (const node of record.addedNodes)
        if (read(nodeType, node) === 1 && (read(localName, node) === 'audio' ||
            read(localName, node) === 'video')) mute(node);
  }).observe(document, { childList: true, subtree: true });
  if (window.Audio) {
    const OriginalAudio = window.Audio;
    const Audio = function (src) {
      const audio = arguments.length ? new OriginalAudio(src) : new OriginalAudio();
      if (!pressed) mute(audio);
      return audio;
    };
    Audio.prototype = OriginalAudio.prototype;
    fixed(window, 'Audio', Audio);
  }
  // An audio context starts suspended, and stays so until a press.
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Original = window[name];
    if (typeof Original !== 'function') continue;
    const suspend = Original.prototype.suspend;
    const resume = Original.prototype.resume;
    const Context = function (options) {
      const context = new Original(options);
      if (!pressed) apply(suspend, context, []);
      return context;
    };
    Context.prototype = Original.prototype;
    fixed(Original.prototype, 'resume', function () {
      return pressed ? apply(resume, this, []) : Promise.resolve();
    });
    fixed(window, name, Context);
  }
  if (window.speechSynthesis) {
    const speak = SpeechSynthesis.prototype.speak;
    fixed(SpeechSynthesis.prototype, 'speak', function (utterance) {
      if (pressed) apply(speak, this, [utterance]);
    });
  }
})();
