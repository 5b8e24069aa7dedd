// The workbench page: controls from the channel's catalogue, live changes,
// Save and Discard, the scheme and simulation panels, the picture and the feed.
'use strict';

const POLL_MS = 500;

const state = {
  catalogue: null,   // GET /api/catalogue
  values: {},        // key -> value in force
  unsaved: new Set(),
  feedNext: 0,
  elements: [],      // catalogue index -> the control's element
};

const $ = (id) => document.getElementById(id);

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  const data = await response.json();
  if (!response.ok) throw new Error(data.error || `HTTP ${response.status}`);
  return data;
}

function say(text, isError) {
  $('message').textContent = text || '';
  $('message').classList.toggle('error', Boolean(isError));
}

function fail(error) { say(error.message || String(error), true); }

// ---- The picture: one load at a time, the latest request wins ----

const picture = { loading: false, again: false, count: 0 };

function refreshPicture() {
  if (picture.loading) { picture.again = true; return; }
  picture.loading = true;
  $('picture').src = `/api/picture?n=${++picture.count}`;
}

function pictureSettled() {
  picture.loading = false;
  if (picture.again) { picture.again = false; refreshPicture(); }
}

// ---- Controls ----

function displayName(control) {
  return control.name || control.keyName || `Key ${control.id}`;
}

function kindOf(control) {
  const known = ['combo', 'slider', 'spin', 'switch', 'button', 'hint'];
  return known.includes(control.type) ? control.type : 'value';
}

function makeInput(control, id) {
  const kind = kindOf(control);
  const min = control.min ?? 0;
  const max = control.max ?? 100;
  let input;
  switch (kind) {
    case 'combo': {
      input = document.createElement('select');
      for (const option of control.menu) {
        const o = document.createElement('option');
        o.value = String(option.value);
        o.textContent = option.name || String(option.value);
        input.append(o);
      }
      break;
    }
    case 'slider':
      input = document.createElement('input');
      input.type = 'range';
      input.min = min; input.max = max; input.step = control.step || 1;
      break;
    case 'switch':
      input = document.createElement('input');
      input.type = 'checkbox';
      input.setAttribute('role', 'switch');
      break;
    case 'button':
      input = document.createElement('button');
      input.type = 'button';
      input.textContent = displayName(control);
      break;
    case 'hint':
      input = document.createElement('span');
      input.className = 'hint';
      break;
    default:  // spin, and keys the style does not describe
      input = document.createElement('input');
      input.type = 'number';
      if (control.min !== null) input.min = control.min;
      if (control.max !== null) input.max = control.max;
      input.step = control.step || 1;
  }
  input.id = id;
  return input;
}

function buildControl(control) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.key = control.id;
  row.dataset.index = control.index;
  row.dataset.type = kindOf(control);
  const id = `control-${control.index}`;
  const input = makeInput(control, id);
  const label = document.createElement(row.dataset.type === 'button' || row.dataset.type === 'hint' ? 'span' : 'label');
  label.className = 'name';
  if (label.tagName === 'LABEL') label.htmlFor = id;
  label.textContent = displayName(control);
  const key = document.createElement('span');
  key.className = 'key';
  key.textContent = `${control.id}${control.keyName ? ' ' + control.keyName : ''} → ${control.target}`;
  label.append(key);
  const box = document.createElement('div');
  box.className = 'input';
  box.append(input);
  if (row.dataset.type === 'slider') {
    const out = document.createElement('output');
    out.htmlFor = id;
    box.append(out);
  }
  const mark = document.createElement('span');
  mark.className = 'mark';
  mark.textContent = 'unsaved';
  row.append(label, box, mark);

  if (row.dataset.type === 'button') {
    input.addEventListener('click', () => sendLive(control, 1));
  } else if (row.dataset.type === 'slider') {
    input.addEventListener('input', () => {
      row.querySelector('output').textContent = input.value;
      sendLive(control, Number(input.value));
    });
  } else if (row.dataset.type !== 'hint') {
    input.addEventListener('change', () => {
      const value = row.dataset.type === 'switch' ? (input.checked ? 1 : 0) : Number(input.value);
      if (Number.isInteger(value)) sendLive(control, value);
    });
  }
  return row;
}

// Shows a value in a control (and keeps it as the row's data-value).
function showValue(index) {
  const control = state.catalogue.controls[index];
  const row = state.elements[index];
  const value = state.values[String(control.id)];
  row.dataset.value = value === null || value === undefined ? '' : String(value);
  row.classList.toggle('unsaved', state.unsaved.has(control.id));
  const input = row.querySelector(`#control-${index}`);
  if (value === null || value === undefined) return;
  switch (row.dataset.type) {
    case 'switch': input.checked = value !== 0; break;
    case 'hint': input.textContent = `value ${value}`; break;
    case 'button': break;
    case 'combo':
      if (![...input.options].some((o) => o.value === String(value))) {
        const o = document.createElement('option');
        o.value = String(value);
        o.textContent = `(${value})`;
        input.append(o);
      }
      input.value = String(value);
      break;
    case 'slider':
      if (!(document.activeElement === input && inFlight.has(control.id))) {
        input.value = String(value);
        row.querySelector('output').textContent = String(value);
      }
      break;
    default:
      if (document.activeElement !== input) input.value = String(value);
  }
}

function applyValues(data) {
  state.values = data.values;
  state.unsaved = new Set(data.unsaved);
  state.catalogue.controls.forEach((_, i) => showValue(i));
  $('save').disabled = state.unsaved.size === 0;
  $('discard').disabled = state.unsaved.size === 0;
  const n = state.unsaved.size;
  $('summary').textContent = `Scheme ${data.scheme} · ` +
    (n === 0 ? 'all values saved' : `${n} unsaved change${n === 1 ? '' : 's'} (applied live)`);
}

// Live changes: one request at a time per control; the latest value wins.
const inFlight = new Map();  // key -> pending value, or undefined while sending

async function sendLive(control, value) {
  const key = control.id;
  if (inFlight.has(key)) { inFlight.set(key, value); return; }
  inFlight.set(key, undefined);
  let next = value;
  try {
    while (next !== undefined) {
      const data = await api('POST', '/api/live', { [String(key)]: next });
      applyValues(data);
      refreshPicture();
      say('');
      next = inFlight.get(key);
      inFlight.set(key, undefined);
    }
  } catch (error) {
    fail(error);
    loadValues();
  } finally {
    inFlight.delete(key);
  }
}

// ---- Tabs ----

function selectTab(index, focus) {
  const tabs = [...$('tabs').children];
  tabs.forEach((tab, i) => {
    const on = i === index;
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    $(tab.getAttribute('aria-controls')).hidden = !on;
  });
  if (focus) tabs[index].focus();
}

function buildTabs() {
  const tabs = $('tabs');
  const panels = $('panels');
  tabs.replaceChildren();
  panels.replaceChildren();
  state.elements = [];
  state.catalogue.tabs.forEach((tab, t) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = `tab-${t}`;
    button.setAttribute('role', 'tab');
    button.setAttribute('aria-controls', `panel-${t}`);
    button.dataset.tab = tab.key;
    button.textContent = tab.name;
    button.addEventListener('click', () => selectTab(t, false));
    button.addEventListener('keydown', (event) => {
      const count = state.catalogue.tabs.length;
      const moves = { ArrowRight: 1, ArrowLeft: count - 1, Home: -t, End: count - 1 - t };
      if (event.key in moves) {
        event.preventDefault();
        selectTab((t + moves[event.key]) % count, true);
      }
    });
    tabs.append(button);
    const panel = document.createElement('div');
    panel.id = `panel-${t}`;
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('aria-labelledby', button.id);
    panel.dataset.tab = tab.key;
    for (const index of tab.controls) {
      const row = buildControl(state.catalogue.controls[index]);
      state.elements[index] = row;
      panel.append(row);
    }
    panels.append(panel);
  });
  selectTab(0, false);
}

// ---- Schemes, simulation, feed ----

function showScheme(data) {
  $('current-scheme').textContent = String(data.current);
  $('current-scheme').dataset.scheme = String(data.current);
  $('scheme-mode').textContent = data.schemeModeName;
  $('auto-switch').checked = data.mode === 1;
  const rows = $('scheme-rows');
  if (rows.children.length !== data.schemes.length) {
    rows.replaceChildren();
    for (const s of data.schemes) {
      const tr = document.createElement('tr');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Select';
      button.setAttribute('aria-label', `Select scheme ${s.index}`);
      button.addEventListener('click', () => selectScheme(s.index));
      tr.innerHTML = '<td></td><td></td><td></td>';
      tr.children[0].textContent = String(s.index);
      tr.children[2].append(button);
      rows.append(tr);
    }
  }
  data.schemes.forEach((s, i) => {
    const tr = rows.children[i];
    tr.className = s.index === data.current ? 'current' : '';
    tr.children[1].textContent = `${s.start}–${s.end}`;
    tr.querySelector('button').disabled = s.index === data.current;
  });
  showSchedule(data);
}

// ---- Schedule: every scheme's window and the channel's scheme choice ----

const SCHEDULE_FIELDS = ['startHour', 'startMinute', 'endHour', 'endMinute'];

function timeInputs(index, first, second, label) {
  const cell = document.createElement('td');
  cell.className = 'time';
  for (const [field, max] of [[first, 24], [second, 59]]) {
    const input = document.createElement('input');
    input.type = 'number';
    input.min = 0; input.max = max; input.step = 1;
    input.dataset.field = field;
    input.setAttribute('aria-label', `Scheme ${index} ${label} ${field.endsWith('Hour') ? 'hour' : 'minute'}`);
    input.addEventListener('input', () => { input.closest('tr').dataset.edited = 'true'; });
    if (field !== first) cell.append(':');
    cell.append(input);
  }
  return cell;
}

function buildSchedule(schemes) {
  const rows = $('schedule-rows');
  rows.replaceChildren();
  for (const s of schemes) {
    const tr = document.createElement('tr');
    tr.className = 'window';
    tr.dataset.scheme = String(s.index);
    const name = document.createElement('td');
    name.textContent = String(s.index);
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save';
    button.setAttribute('aria-label', `Save scheme ${s.index}'s window`);
    button.addEventListener('click', () => saveWindow(tr));
    const action = document.createElement('td');
    action.append(button);
    tr.append(name, timeInputs(s.index, 'startHour', 'startMinute', 'from'),
      timeInputs(s.index, 'endHour', 'endMinute', 'until'), action);
    const warning = document.createElement('tr');
    warning.className = 'warning';
    warning.dataset.scheme = String(s.index);
    warning.innerHTML = '<td colspan="4"></td>';
    rows.append(tr, warning);
  }
}

// Shows the windows; a row being edited keeps what the user typed.
function showSchedule(data) {
  if ($('schedule-rows').querySelectorAll('tr.window').length !== data.schemes.length) buildSchedule(data.schemes);
  if (document.activeElement !== $('schedule-choice')) $('schedule-choice').value = String(data.schemeMode);
  $('schedule-note').textContent = data.windowsNote || '';
  for (const s of data.schemes) {
    const tr = $('schedule-rows').querySelector(`tr.window[data-scheme="${s.index}"]`);
    if (tr.dataset.edited !== 'true' && !tr.contains(document.activeElement)) {
      for (const field of SCHEDULE_FIELDS) tr.querySelector(`[data-field="${field}"]`).value = String(s[field]);
    }
    const warning = $('schedule-rows').querySelector(`tr.warning[data-scheme="${s.index}"]`);
    warning.hidden = !s.warning;
    warning.firstChild.textContent = s.warning ? `Scheme ${s.index} ${s.warning}.` : '';
  }
}

async function saveWindow(tr) {
  const body = { scheme: Number(tr.dataset.scheme) };
  for (const field of SCHEDULE_FIELDS) {
    const text = tr.querySelector(`[data-field="${field}"]`).value.trim();
    if (!/^[0-9]+$/.test(text)) {
      say(`Scheme ${body.scheme}'s window: give every hour and minute as a whole number.`, true);
      return;
    }
    body[field] = Number(text);
  }
  try {
    const data = await api('POST', '/api/schedule', body);
    delete tr.dataset.edited;
    showScheme(data);
    await loadValues();
    say(`Scheme ${body.scheme}'s window saved; the picture stays with scheme ${data.current}.`);
  } catch (error) { fail(error); }
}

function wireSchedule() {
  $('schedule-choice').addEventListener('change', async () => {
    try {
      showScheme(await api('POST', '/api/schedule', { schemeMode: Number($('schedule-choice').value) }));
      await loadValues();
      say('Scheme choice saved for the channel.');
    } catch (error) { fail(error); }
  });
}

function showSimulation(data) {
  $('device-time').textContent = data.time;
  $('clock-state').textContent = data.clockSet ? '(simulated clock)' : '(local time)';
  if (document.activeElement !== $('daynight')) {
    const value = String(data.daynight);
    if (![...$('daynight').options].some((o) => o.value === value)) {
      const o = document.createElement('option');
      o.value = value;
      o.textContent = `Night (${value})`;
      $('daynight').append(o);
    }
    $('daynight').value = value;
  }
}

function showFeed(data) {
  const list = $('feed');
  let changed = false;
  for (const entry of data.entries) {
    const li = document.createElement('li');
    li.className = entry.kind;
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = entry.kind;
    li.append(kind, ' ', entry.text);
    list.prepend(li);
    if (entry.kind !== 'note') changed = true;
  }
  while (list.children.length > 200) list.lastChild.remove();
  state.feedNext = data.next;
  return changed;
}

async function loadValues() {
  try { applyValues(await api('GET', '/api/values')); } catch (error) { fail(error); }
}

async function selectScheme(index) {
  try {
    await api('POST', '/api/scheme', { scheme: index });
    await Promise.all([loadValues(), poll()]);
    refreshPicture();
  } catch (error) { fail(error); }
}

let polling = false;

async function poll() {
  if (polling) return;
  polling = true;
  try {
    const [scheme, simulation, feed] = await Promise.all([
      api('GET', '/api/scheme'), api('GET', '/api/simulation'), api('GET', `/api/feed?since=${state.feedNext}`)]);
    showScheme(scheme);
    showSimulation(simulation);
    const shown = Number($('summary').dataset.scheme);
    if (showFeed(feed) || shown !== scheme.current) {
      $('summary').dataset.scheme = String(scheme.current);
      await loadValues();
      refreshPicture();
    }
  } catch (error) {
    fail(error);
  } finally {
    polling = false;
  }
}

async function command(path, body, done) {
  try {
    const data = await api('POST', path, body);
    say(done);
    if (data.values) applyValues(data);
    await poll();
    refreshPicture();
  } catch (error) { fail(error); }
}

function wire() {
  wireSchedule();
  $('picture').addEventListener('load', pictureSettled);
  $('picture').addEventListener('error', pictureSettled);
  $('save').addEventListener('click', () => command('/api/save', {}, 'Saved in the current scheme.'));
  $('discard').addEventListener('click', () => command('/api/discard', {}, 'Back to the saved values.'));
  $('auto-switch').addEventListener('change', () =>
    command('/api/scheme', { mode: $('auto-switch').checked ? 1 : 0 }, ''));
  $('set-clock').addEventListener('click', () => {
    const [hour, minute] = $('clock').value.split(':').map(Number);
    if (Number.isInteger(hour) && Number.isInteger(minute)) command('/api/simulation', { hour, minute }, '');
  });
  $('local-clock').addEventListener('click', () => command('/api/simulation', { local: 1 }, ''));
  $('daynight').addEventListener('change', () =>
    command('/api/simulation', { daynight: Number($('daynight').value) }, ''));
  $('factory-reset').addEventListener('click', async () => {
    if (!window.confirm('Reset every scheme to the factory values?')) return;
    await command('/api/reset', {}, 'Factory values restored.');
  });
}

async function start() {
  wire();
  try {
    state.catalogue = await api('GET', '/api/catalogue');
    buildTabs();
    await loadValues();
    $('summary').dataset.scheme = String(state.catalogue.scheme);
    await poll();
    document.body.dataset.ready = 'true';
  } catch (error) {
    fail(error);
  }
  setInterval(poll, POLL_MS);
}

start();
