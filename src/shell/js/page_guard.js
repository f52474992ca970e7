// Wraps each page-side script of the shell: the script runs only in a
// top-level document whose origin is one the shell trusts (the SCADA server,
// the shell's own content). Frames, and documents of any other origin the
// window may show, never see the channel key nor the bridge.
//
// The shell writes the trusted origins over the list token and the script
// over the script token. It runs at document start, before any script of the
// page, so the location read here is the engine's own.
(function () {
  'use strict';

  const ORIGINS = __TESSMAREN_PAGE_ORIGINS__;
  const DEFAULT_PORTS = { __proto__: null, 'http:': '80', 'https:': '443', 'ws:': '80', 'wss:': '443' };

  let here;
  try {
    if (window.top !== window) return;
    const location = window.location;
    const port = location.port || DEFAULT_PORTS[location.protocol] || '';
    here = location.protocol + '//' + location.hostname + (port === '' ? '' : ':' + port);
  } catch (e) {
    return;
  }
  if (ORIGINS.indexOf(here) < 0) return;

  /* __TESSMAREN_PAGE_SCRIPT__ */
})();
