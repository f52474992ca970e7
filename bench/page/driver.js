// The bench page's driver. The bench server puts window.__BENCH = {mode, n,
// warmup, pingMs} before it. Every mode reports the page's load event; then:
//   start  nothing more (cold start and memory are measured from outside);
//   rtt    n sequential request_attention calls (the time of each), then n
//          concurrent ones (the total time);
//   burst  waits for /go, then issues n notify calls (the floor: messages) in
//          one go while pinging request_attention every pingMs, and reports
//          when all have answered.
// The same page serves the program (window.__TESSMAREN_IPC__), the floor
// (webkit.messageHandlers.floor) and the browser (neither).
(function () {
  'use strict';
  const cfg = window.__BENCH;
  const status = document.getElementById('status');

  // keepalive only for small reports: it limits the body to 64 KiB.
  function post(obj) {
    const body = JSON.stringify(obj);
    return fetch('/report', {
      method: 'POST', keepalive: body.length < 60000, cache: 'no-store',
      headers: {'Content-Type': 'application/json'}, body: body,
    });
  }

  function contender() {
    const ipc = window.__TESSMAREN_IPC__;
    if (ipc && typeof ipc.invoke === 'function') {
      return {
        kind: 'tessmaren',
        attention: () => ipc.invoke('request_attention'),
        notify: (i) => ipc.invoke('notify', {title: 'Alarm ' + i,
                                             body: 'P-1.VIB vibration high (' + i + ')'}),
      };
    }
    const handlers = window.webkit && window.webkit.messageHandlers;
    const floor = handlers && handlers.floor;
    if (floor) {
      // The floor has no notifications: its burst is bare messages. Started
      // with --decode-reply it answers {"ok":null} and the page turns that
      // into the call's result in one promise reaction, as any page-side
      // script must that tells a result from an error.
      const ping = window.__FLOOR_DECODE_REPLY === true ?
        () => floor.postMessage('ping').then((text) => JSON.parse(text).ok) :
        () => floor.postMessage('ping');
      return {kind: 'floor', attention: ping, notify: (i) => floor.postMessage('notify ' + i)};
    }
    return {kind: 'none', attention: null, notify: null};
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // The smallest step performance.now() takes (it is coarsened unless the page
  // is cross-origin isolated).
  function timerStep() {
    let best = Infinity;
    for (let k = 0; k < 20; k += 1) {
      const a = performance.now();
      let b = a;
      while (b === a) b = performance.now();
      best = Math.min(best, b - a);
    }
    return best;
  }

  async function roundTrip(c) {
    for (let i = 0; i < cfg.warmup; i += 1) await c.attention();
    const times = new Array(cfg.n);
    const t0 = performance.now();
    for (let i = 0; i < cfg.n; i += 1) {
      const a = performance.now();
      await c.attention();
      times[i] = performance.now() - a;
    }
    const seqTotalMs = performance.now() - t0;
    const c0 = performance.now();
    const pending = new Array(cfg.n);
    for (let i = 0; i < cfg.n; i += 1) pending[i] = c.attention();
    await Promise.all(pending);
    const concTotalMs = performance.now() - c0;
    return {type: 'rtt', times: times, seqTotalMs: seqTotalMs, concTotalMs: concTotalMs,
            timerStepMs: timerStep(), isolated: self.crossOriginIsolated === true};
  }

  async function burst(c) {
    await fetch('/go', {cache: 'no-store'});
    const arrivals = [];
    let pingErrors = 0;
    const ping = setInterval(() => {
      c.attention().then(() => arrivals.push(performance.now()), () => { pingErrors += 1; });
    }, cfg.pingMs);
    await sleep(200);
    const t0 = performance.now();
    const pending = new Array(cfg.n);
    for (let i = 0; i < cfg.n; i += 1) pending[i] = c.notify(i);
    const issuedMs = performance.now() - t0;
    const results = await Promise.allSettled(pending);
    const repliedMs = performance.now() - t0;
    const rejected = results.filter((r) => r.status !== 'fulfilled').length;
    await sleep(300);
    clearInterval(ping);
    await sleep(100);
    let maxGapMs = 0;
    for (let i = 1; i < arrivals.length; i += 1) {
      maxGapMs = Math.max(maxGapMs, arrivals[i] - arrivals[i - 1]);
    }
    return {type: 'burst', issuedMs: issuedMs, repliedMs: repliedMs, rejected: rejected,
            pings: arrivals.length, pingErrors: pingErrors, pingMaxGapMs: maxGapMs};
  }

  window.addEventListener('load', () => {
    const c = contender();
    post({type: 'load', kind: c.kind, href: location.href});
    status.textContent = 'loaded (' + c.kind + ', ' + cfg.mode + ')';
    let work = null;
    if (cfg.mode === 'rtt' && c.attention) work = roundTrip;
    if (cfg.mode === 'burst' && c.notify) work = burst;
    if (work === null) return;
    sleep(300).then(() => work(c)).then(
      (result) => {
        status.textContent = cfg.mode + ' done';
        return post(result);
      }).catch(
      (error) => post({type: 'error', mode: cfg.mode, error: String(error && error.message || error)}));
  });
})();
