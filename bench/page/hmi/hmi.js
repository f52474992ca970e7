// The live HMI page's script. The bench server puts window.__BENCH = {mode,
// channels, alarmLimit, trendSeconds} before it.
//
// It builds a plant mimic of about 500 SVG elements, takes values and alarms
// from the bench server's WebSocket (/ws, 4 updates a second), scrolls an
// 8-pen trend once a second and keeps the last alarmLimit alarms in a
// scrolling list. A 250 ms scan timer keeps the clock and the link state.
//
// What the bench measures: between a {cmd: "start", mark} and a {cmd: "stop",
// mark} on the WebSocket the page records every requestAnimationFrame interval
// and the time of every scan and trend tick, and then posts them to /report
// as {type: "hmi", mark, ...}; a start is acknowledged by {type: "hmi-ack"}.
//
// Input latency: between {cmd: "input-start", mark} and {cmd: "input-stop",
// mark} the page records, in the order its handlers ran, every keydown in the
// setpoint field and every click on its Apply button with the wall clock
// (performance.timeOrigin + performance.now(), which the bench's injector
// shares), and posts them as {type: "input", mark, events, value}. The
// event's own timeStamp is not used: it may be when the event was made,
// which would hide the time it waited in a queue. The first mouse move over
// the page after the start tells the bench where the button is on the screen
// ({type: "input-target"}).
(function () {
  'use strict';
  const cfg = window.__BENCH;
  const SVG = 'http://www.w3.org/2000/svg';
  const plant = document.getElementById('plant');

  function post(obj) {
    const body = JSON.stringify(obj);
    return fetch('/report', {
      method: 'POST', keepalive: body.length < 60000, cache: 'no-store',
      headers: {'Content-Type': 'application/json'}, body: body,
    });
  }

  function contenderKind() {
    const ipc = window.__TESSMAREN_IPC__;
    if (ipc && typeof ipc.invoke === 'function') return 'tessmaren';
    const handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.floor ? 'floor' : 'none';
  }

  window.addEventListener('error', (e) => {
    post({type: 'error', mode: 'hmi', error: String(e.message)});
  });

  // -- the mimic ------------------------------------------------------------

  function el(parent, name, attrs, text) {
    const node = document.createElementNS(SVG, name);
    for (const k in attrs) node.setAttribute(k, attrs[k]);
    if (text !== undefined) node.textContent = text;
    parent.appendChild(node);
    return node;
  }

  // Each live quantity takes the next channel of the server's value array:
  // update turns the value into what is shown, apply shows it when it changed.
  const bindings = [];

  // A text that shows a channel's value.
  function valueText(parent, x, y, unit, scale) {
    const node = el(parent, 'text', {x: x, y: y, class: 'val'}, '--');
    bindings.push({shown: null, update: (v) => (v * scale).toFixed(1) + ' ' + unit,
                   apply: (s) => { node.textContent = s; }});
  }

  function instrument(parent, x, y, tag, unit, scale) {
    el(parent, 'circle', {cx: x, cy: y, r: 9, fill: '#fff', stroke: '#455565'});
    el(parent, 'text', {x: x - 7, y: y + 3}, tag.slice(0, 2));
    valueText(parent, x + 12, y + 3, unit, scale);
  }

  function tank(g, x, y, name, spinning) {
    const w = 62, h = 104;
    el(g, 'rect', {x: x, y: y, width: w, height: h, rx: 6, class: 'shell'});
    const level = el(g, 'rect', {x: x + 2, y: y + h - 2, width: w - 4, height: 0, class: 'level'});
    for (let i = 1; i <= 4; i += 1) {
      el(g, 'line', {x1: x, x2: x + 6, y1: y + i * h / 5, y2: y + i * h / 5, stroke: '#455565'});
    }
    el(g, 'line', {x1: x - 4, x2: x + w + 4, y1: y + 12, y2: y + 12, stroke: '#c9323a',
                   'stroke-dasharray': '3 2'});
    el(g, 'line', {x1: x - 4, x2: x + w + 4, y1: y + h - 12, y2: y + h - 12, stroke: '#a05a00',
                   'stroke-dasharray': '3 2'});
    el(g, 'text', {x: x, y: y - 4}, name);
    const text = el(g, 'text', {x: x + 14, y: y + h / 2, class: 'val'}, '--');
    bindings.push({shown: null, update: (v) => v.toFixed(1),
                   apply: (s) => {
                     const hh = (h - 4) * Math.max(0, Math.min(100, +s)) / 100;
                     level.setAttribute('y', y + h - 2 - hh);
                     level.setAttribute('height', hh);
                     text.textContent = s + ' %';
                   }});
    if (spinning) {
      el(g, 'path', {d: `M${x + 31} ${y + 62} l-14 -6 l0 12 z M${x + 31} ${y + 62} l14 -6 l0 12 z`,
                     fill: '#26384a', class: 'agitator'});
    }
    const lamp = el(g, 'circle', {cx: x + w - 8, cy: y + 8, r: 4});
    const mode = el(g, 'text', {x: x + 36, y: y - 4}, 'AUTO');
    bindings.push({shown: null, update: (v) => (v > 25 ? 'AUTO' : 'MAN'),
                   apply: (s) => {
                     mode.textContent = s;
                     lamp.setAttribute('fill', s === 'AUTO' ? '#2d9a48' : '#e0a000');
                   }});
    instrument(g, x + w + 14, y + 12, 'TT', '°C', 0.8);
    instrument(g, x + w + 14, y + 34, 'PT', 'bar', 0.1);
    instrument(g, x + w + 14, y + 56, 'AT', 'pH', 0.14);
  }

  function pump(g, x, y, name) {
    const body = el(g, 'circle', {cx: x, cy: y, r: 11, class: 'stop'});
    el(g, 'path', {d: `M${x - 6} ${y - 6} L${x + 7} ${y} L${x - 6} ${y + 6} Z`, class: 'imp'});
    el(g, 'text', {x: x - 12, y: y + 22}, name);
    const speed = el(g, 'text', {x: x - 12, y: y - 14, class: 'val'}, '--');
    bindings.push({shown: null, update: (v) => (v > 20 ? Math.round(v) + ' %' : 'off'),
                   apply: (s) => {
                     speed.textContent = s;
                     body.setAttribute('class', s === 'off' ? 'stop' : 'run');
                   }});
  }

  function valve(g, x, y, name) {
    const a = el(g, 'polygon', {points: `${x - 9},${y - 6} ${x},${y} ${x - 9},${y + 6}`});
    const b = el(g, 'polygon', {points: `${x + 9},${y - 6} ${x},${y} ${x + 9},${y + 6}`});
    el(g, 'line', {x1: x, x2: x, y1: y, y2: y - 10, stroke: '#455565'});
    el(g, 'rect', {x: x - 5, y: y - 15, width: 10, height: 5, fill: '#c7ced5', stroke: '#455565'});
    el(g, 'text', {x: x - 10, y: y + 16}, name);
    bindings.push({shown: null, update: (v) => (v > 30 ? 'open' : 'shut'),
                   apply: (s) => { a.setAttribute('class', s); b.setAttribute('class', s); }});
  }

  function buildPlant() {
    const legend = el(plant, 'g', {});
    const items = [['run', 'pump running'], ['stop', 'pump stopped'], ['open', 'valve open'],
                   ['shut', 'valve closed'], ['level', 'level'], ['flow', 'flow']];
    items.forEach(([cls, label], i) => {
      el(legend, 'rect', {x: 10 + i * 110, y: 2, width: 12, height: 10, class: cls});
      el(legend, 'text', {x: 26 + i * 110, y: 11}, label);
    });
    const flows = [];
    for (let r = 0; r < 3; r += 1) {
      const y0 = 22 + r * 158;
      const g = el(plant, 'g', {});
      el(g, 'rect', {x: 2, y: y0, width: 876, height: 152, fill: 'none', stroke: '#b4bec8'});
      el(g, 'text', {x: 6, y: y0 + 12}, 'Stage ' + (r + 1));
      el(g, 'path', {d: `M2 ${y0 + 120} H20`, class: 'pipe'});
      for (let c = 0; c < 4; c += 1) {
        const x0 = 20 + c * 215;
        const n = r * 4 + c + 1;
        tank(g, x0, y0 + 30, 'T-' + (100 * (r + 1) + c + 1), n === 1);
        // The line to the next tank: pump, control valve, bypass, flow meter.
        const y = y0 + 120;
        const d = `M${x0 + 62} ${y} H${x0 + 215}`;
        el(g, 'path', {d: d, class: 'pipe'});
        flows.push(d);
        el(g, 'path', {d: `M${x0 + 112} ${y} V${y + 20} H${x0 + 188} V${y}`, class: 'pipe'});
        el(g, 'polygon', {points: `${x0 + 200},${y - 5} ${x0 + 210},${y} ${x0 + 200},${y + 5}`,
                          fill: '#455565'});
        pump(g, x0 + 92, y, 'P-' + n);
        valve(g, x0 + 140, y, 'FV-' + n);
        valve(g, x0 + 160, y + 20, 'BV-' + n);
        instrument(g, x0 + 150, y - 26, 'FT', 'm³/h', 2.4);
      }
    }
    // The flow animation runs along every pipe at once, as one path.
    return el(plant, 'path', {d: flows.join(' '), class: 'flow'});
  }

  // -- live values ----------------------------------------------------------

  let latest = null;
  function applyValues(values) {
    latest = values;
    for (let i = 0; i < bindings.length; i += 1) {
      const b = bindings[i];
      const s = b.update(values[i % values.length]);
      if (s !== b.shown) {
        b.shown = s;
        b.apply(s);
      }
    }
  }

  // -- alarms ---------------------------------------------------------------

  const rows = document.getElementById('alarm-rows');
  const scroller = document.getElementById('alarm-scroll');
  const unackText = document.getElementById('unack');
  const byId = new Map();
  let unack = 0;
  document.getElementById('alarm-limit').textContent = cfg.alarmLimit;

  function clock(date) {
    return date.toTimeString().slice(0, 8);
  }

  function addAlarms(alarms) {
    const now = clock(new Date());
    for (const [id, state, prio, tag, text] of alarms) {
      if (state === 'RTN') {
        const row = byId.get(id);
        if (row) {
          row.className = 'rtn';
          row.lastChild.textContent = 'RTN ' + now;
        }
        continue;
      }
      const row = document.createElement('tr');
      row.className = 'p' + prio;
      row.dataset.id = id;
      for (const cell of [now, prio, tag, text, state]) {
        const td = document.createElement('td');
        td.textContent = cell;
        row.appendChild(td);
      }
      rows.appendChild(row);
      byId.set(id, row);
      unack += 1;
      while (rows.childElementCount > cfg.alarmLimit) {
        const old = rows.firstElementChild;
        byId.delete(+old.dataset.id);
        old.remove();
      }
    }
    unackText.textContent = unack;
    scroller.scrollTop = scroller.scrollHeight;
  }

  // -- the trend ------------------------------------------------------------

  const canvas = document.getElementById('trend');
  const ctx = canvas.getContext('2d');
  const PENS = 8;
  const COLOURS = ['#d62728', '#1f77b4', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
                   '#17becf'];
  const history = Array.from({length: PENS}, () => new Float32Array(cfg.trendSeconds));
  let samples = 0;
  document.getElementById('legend').innerHTML = COLOURS.map(
    (c, i) => `<span><i style="background:${c}"></i>pen ${i + 1}</span>`).join('');

  function drawTrend() {
    const w = canvas.width, h = canvas.height, n = cfg.trendSeconds;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, w, h);
    ctx.strokeStyle = '#e3e7eb';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let k = 1; k < 5; k += 1) {
      ctx.moveTo(0, k * h / 5);
      ctx.lineTo(w, k * h / 5);
    }
    // Vertical lines every minute, moving with the data.
    for (let s = n - (samples % 60); s > 0; s -= 60) {
      const x = s * w / n;
      ctx.moveTo(x, 0);
      ctx.lineTo(x, h);
    }
    ctx.stroke();
    const count = Math.min(samples, n);
    ctx.lineWidth = 1.5;
    for (let p = 0; p < PENS; p += 1) {
      ctx.strokeStyle = COLOURS[p];
      ctx.beginPath();
      for (let k = 0; k < count; k += 1) {
        const v = history[p][(samples - count + k) % n];
        const x = (n - count + k) * w / n;
        const y = h - 2 - (h - 4) * v / 100;
        if (k === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      }
      ctx.stroke();
    }
    ctx.fillStyle = '#455565';
    ctx.font = '10px sans-serif';
    ctx.fillText(clock(new Date()), w - 52, 12);
  }

  // -- what the bench records -----------------------------------------------

  let recording = null;  // {mark, start, raf: [], scan: [], trend: [], ws: 0}

  function startRecording(mark) {
    recording = {mark: mark, start: performance.now(), raf: [], scan: [], trend: [], ws: 0};
    post({type: 'hmi-ack', mark: mark, hidden: document.hidden});
  }

  function stopRecording(mark) {
    if (!recording || recording.mark !== mark) return;
    const r = recording;
    recording = null;
    const round = (x) => Math.round(x * 100) / 100;
    post({type: 'hmi', mark: mark, startMs: round(r.start), endMs: round(performance.now()),
          rafIntervalsMs: r.raf.map(round), scanMs: r.scan.map(round),
          trendMs: r.trend.map(round), wsMessages: r.ws, hidden: document.hidden,
          alarmRows: rows.childElementCount, domNodes: document.getElementsByTagName('*').length,
          svgElements: plant.getElementsByTagName('*').length});
  }

  // -- input latency --------------------------------------------------------

  const field = document.getElementById('sp-value');
  const apply = document.getElementById('sp-apply');
  let input = null;  // {mark, events: [[kind, key, wallMs]], targetSent}

  function wallMs() {
    return performance.timeOrigin + performance.now();
  }

  function startInput(mark) {
    input = {mark: mark, events: [], targetSent: false};
    field.value = '';
    field.focus();
    post({type: 'input-ack', mark: mark, focused: document.activeElement === field,
          hasFocus: document.hasFocus(), clockMinusDateMs: wallMs() - Date.now()});
  }

  function stopInput(mark) {
    if (!input || input.mark !== mark) return;
    const r = input;
    input = null;
    post({type: 'input', mark: mark, events: r.events, value: field.value,
          focused: document.activeElement === field});
  }

  field.addEventListener('keydown', (e) => {
    const t = wallMs();
    if (input) input.events.push(['key', e.key, t]);
  });
  apply.addEventListener('click', () => {
    const t = wallMs();
    if (input) input.events.push(['click', '', t]);
  });
  // The operator goes on typing in the field after pressing Apply.
  apply.addEventListener('mousedown', (e) => e.preventDefault());
  document.addEventListener('mousemove', (e) => {
    if (!input || input.targetSent) return;
    input.targetSent = true;
    const box = apply.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    post({type: 'input-target', mark: input.mark, ratio: ratio,
          x: Math.round((e.screenX + (box.left + box.width / 2 - e.clientX)) * ratio),
          y: Math.round((e.screenY + (box.top + box.height / 2 - e.clientY)) * ratio)});
  });

  // -- running it -----------------------------------------------------------

  const flow = buildPlant();
  const link = document.getElementById('link');
  const clockText = document.getElementById('clock');
  let lastMessage = 0;
  let loaded = false;  // the load report goes once the first connection is open

  function connect() {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    ws.onmessage = (event) => {
      const msg = JSON.parse(event.data);
      if (msg.cmd === 'start') return startRecording(msg.mark);
      if (msg.cmd === 'stop') return stopRecording(msg.mark);
      if (msg.cmd === 'input-start') return startInput(msg.mark);
      if (msg.cmd === 'input-stop') return stopInput(msg.mark);
      lastMessage = performance.now();
      if (recording) recording.ws += 1;
      applyValues(msg.v);
      if (msg.a.length) addAlarms(msg.a);
    };
    ws.onopen = () => {
      if (loaded) return;
      loaded = true;
      post({type: 'load', kind: contenderKind(), href: location.href,
            svgElements: plant.getElementsByTagName('*').length, channels: bindings.length});
    };
    ws.onclose = () => setTimeout(connect, 1000);
  }

  setInterval(() => {
    const now = performance.now();
    if (recording) recording.scan.push(now);
    clockText.textContent = clock(new Date());
    const stale = now - lastMessage > 2000;
    if (stale !== link.classList.contains('stale')) {
      link.classList.toggle('stale', stale);
      link.textContent = stale ? 'link stale' : 'link';
    }
  }, 250);

  setInterval(() => {
    if (recording) recording.trend.push(performance.now());
    if (!latest) return;
    for (let p = 0; p < PENS; p += 1) {
      history[p][samples % cfg.trendSeconds] = latest[p * 5 % latest.length];
    }
    samples += 1;
    drawTrend();
  }, 1000);

  let lastFrame = null;
  function frame(t) {
    if (recording && lastFrame !== null) recording.raf.push(t - lastFrame);
    lastFrame = t;
    flow.style.strokeDashoffset = String(-(t / 25) % 20);
    requestAnimationFrame(frame);
  }

  drawTrend();
  requestAnimationFrame(frame);
  connect();
})();
