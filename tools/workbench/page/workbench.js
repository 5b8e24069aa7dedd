// The workbench page: controls from the channel's catalogue, live changes,
// Save and Discard, the scheme and simulation panels, the picture and the feed.
'use strict';

// A long poll of the feed waits this long for news before asking again.
const FEED_WAIT_S = 25;
// After a lost connection, the page tries again this often.
const RETRY_MS = 1000;

const state = {
  catalogue: null,   // GET /api/catalogue
  values: {},        // key -> value in force
  saved: {},         // key -> value recorded
  notRecorded: {},   // key -> value at the ISP that is neither recorded nor an unsaved change
  unsaved: new Set(),
  scheme: null,      // GET /api/scheme
  editing: null,     // the schedule row whose window is edited and previewed
  feedNext: 0,
  feedShown: 0,      // the newest feed entry shown
  elements: [],      // catalogue index -> the control's element
  token: '',         // the run's token, from the address the workbench printed
  offline: false,    // the server cannot be reached
};

const $ = (id) => document.getElementById(id);

// The token comes with the address (#token=...); the page keeps it for reloads.
function readToken() {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(window.location.hash);
  if (match) sessionStorage.setItem('workbench-token', match[1]);
  return sessionStorage.getItem('workbench-token') || '';
}

// A failure to reach the server at all (not an error answer of it).
class Unreachable extends Error {}

async function request(method, path, body) {
  const init = { method, headers: { 'X-Workbench-Token': state.token } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    lostConnection();
    throw new Unreachable('The workbench cannot be reached.');
  }
  return response;
}

async function api(method, path, body) {
  const response = await request(method, path, body);
  let data;
  try {
    data = await response.json();
  } catch (error) {
    throw new Error(`HTTP ${response.status}: the answer is not JSON`);
  }
  if (!response.ok) throw new Error(data.error || `HTTP ${response.status}`);
  return data;
}

function say(text, isError) {
  $('message').textContent = text || '';
  $('message').classList.toggle('error', Boolean(isError));
}

function fail(error) {
  if (error instanceof Unreachable) return;  // the connection banner says it
  say(error.message || String(error), true);
}

// ---- The connection: lost, controls disabled, back ----

function setControlsEnabled(on) {
  for (const element of document.querySelectorAll('main input, main select, main button, header button')) {
    if (!on && !element.disabled) {
      element.disabled = true;
      element.dataset.offline = 'true';
    } else if (on && element.dataset.offline) {
      element.disabled = false;
      delete element.dataset.offline;
    }
  }
}

function lostConnection() {
  if (state.offline) return;
  state.offline = true;
  document.body.dataset.connection = 'lost';
  $('connection').hidden = false;
  $('summary').textContent = 'Not connected: nothing can be changed or saved until the workbench is back';
  setControlsEnabled(false);
  setTimeout(reconnect, RETRY_MS);
}

async function reconnect() {
  try {
    const data = await api('GET', '/api/values');
    state.offline = false;
    document.body.dataset.connection = 'ok';
    $('connection').hidden = true;
    setControlsEnabled(true);
    applyValues(data);
    await poll();
    refreshPicture();
    say('Connected again.');
    watchFeed();
  } catch (error) {
    if (!(error instanceof Unreachable)) fail(error);
    setTimeout(reconnect, RETRY_MS);
  }
}

// ---- The picture: one load at a time, the latest request wins ----

const picture = { loading: false, again: false, count: 0 };

// The picture is fetched with the token and shown from memory.
async function refreshPicture() {
  if (picture.loading) { picture.again = true; return; }
  picture.loading = true;
  picture.count += 1;
  try {
    const response = await request('GET', '/api/picture');
    if (!response.ok) throw new Error(`picture: HTTP ${response.status}`);
    const url = URL.createObjectURL(await response.blob());
    const img = $('picture');
    if (img.dataset.url) URL.revokeObjectURL(img.dataset.url);
    img.dataset.url = url;
    img.src = url;  // pictureSettled runs when it has loaded
  } catch (error) {
    fail(error);
    pictureSettled();
  }
}

function pictureSettled() {
  picture.loading = false;
  if (picture.again) { picture.again = false; refreshPicture(); }
}

// ---- Controls ----

// Words for a control, a tab and a menu item (labels.js), else the style's names.
function displayName(control) {
  return LABELS.controls[control.id] || control.name || control.keyName || `Key ${control.id}`;
}

function tabName(tab) {
  return LABELS.tabs[tab.key] || tab.name;
}

function menuName(item) {
  return LABELS.menu[item.name] || item.name || String(item.value);
}

// What an engineer looks for: key, key name, where the value goes, the style's name.
function keyDetails(control) {
  return `key ${control.id}${control.keyName ? ' ' + control.keyName : ''} → ${control.target}` +
    (control.name ? ` · style name ${control.name}` : '');
}

// The window keys (8001-8004) are edited in the Schedule panel only, saved at once.
const WINDOW_KEYS = new Set([8001, 8002, 8003, 8004]);

function kindOf(control) {
  const known = ['combo', 'slider', 'spin', 'switch', 'button', 'hint'];
  return known.includes(control.type) ? control.type : 'value';
}

// A control's factory value as the control shows it (a menu's item by name).
function factoryText(control) {
  if (control.factory === null || control.factory === undefined) return '–';
  const item = (control.menu || []).find((m) => m.value === control.factory);
  return item && item.name ? `${menuName(item)} (${control.factory})` : String(control.factory);
}

// Controls that hold a setting (not buttons or hints).
function holdsSetting(control) {
  return !['button', 'hint'].includes(kindOf(control));
}

// Applies the factory values of a tab's controls live (unsaved, as any change).
async function resetTab(tab) {
  const values = {};
  for (const index of tab.controls) {
    const control = state.catalogue.controls[index];
    if (!holdsSetting(control) || WINDOW_KEYS.has(control.id)) continue;
    if (control.factory === null || control.factory === undefined) continue;
    if (state.values[String(control.id)] !== control.factory) values[String(control.id)] = control.factory;
  }
  if (Object.keys(values).length === 0) { say(`${tabName(tab)}: every value is at its factory value.`); return; }
  try {
    applyValues(await api('POST', '/api/live', values));
    refreshPicture();
    say(`${tabName(tab)}: factory values applied (unsaved; Save keeps them, Discard takes them back).`);
  } catch (error) { fail(error); }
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
        o.textContent = menuName(option);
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
  label.title = keyDetails(control);
  const key = document.createElement('span');
  key.className = 'key';
  key.textContent = keyDetails(control);
  label.append(key);
  const box = document.createElement('div');
  box.className = 'input';
  box.append(input);
  if (row.dataset.type === 'slider') {
    const out = document.createElement('output');
    out.htmlFor = id;
    box.append(out);
  }
  const factory = document.createElement('span');
  factory.className = 'factory';
  factory.textContent = `factory ${factoryText(control)}`;
  label.append(factory);
  const mark = document.createElement('span');
  mark.className = 'mark';
  mark.textContent = 'unsaved';
  const forced = document.createElement('span');
  forced.className = 'forced';
  const marks = document.createElement('span');
  marks.className = 'marks';
  marks.append(mark, forced);
  row.append(label, box, marks);

  if (row.dataset.type === 'button') {
    input.addEventListener('click', () => sendLive(control, 1));
  } else if (row.dataset.type === 'slider') {
    input.addEventListener('input', () => {
      row.querySelector('output').textContent = input.value;
      sendLive(control, Number(input.value));
    });
  } else if (row.dataset.type !== 'hint') {
    input.addEventListener('change', () => {
      if (row.dataset.type === 'switch') { sendLive(control, input.checked ? 1 : 0); return; }
      // An empty or non-integer field sends nothing and shows the value in force again.
      const text = input.value.trim();
      const value = /^-?[0-9]+$/.test(text) ? Number(text) : NaN;
      if (Number.isSafeInteger(value)) {
        sendLive(control, value);
      } else {
        const shown = state.values[String(control.id)];
        input.value = shown === null || shown === undefined ? '' : String(shown);
        say(`${displayName(control)}: not a whole number; nothing sent`, true);
      }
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
  // A value in force that is not the record (applied without recording, as the LPR fallback switch does).
  const inForce = state.notRecorded[String(control.id)];
  const forced = inForce !== undefined;
  row.classList.toggle('not-recorded', forced);
  row.dataset.inForce = forced ? String(inForce) : '';
  const saved = state.saved[String(control.id)];
  row.querySelector('.forced').textContent = forced ? `in force ${inForce}, not recorded (record ${saved ?? '–'})` : '';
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
  state.saved = data.saved || {};
  state.notRecorded = data.notRecorded || {};
  state.unsaved = new Set(data.unsaved);
  state.catalogue.controls.forEach((_, i) => { if (state.elements[i]) showValue(i); });
  $('save').disabled = state.unsaved.size === 0;
  $('discard').disabled = state.unsaved.size === 0;
  const n = state.unsaved.size;
  const forced = Object.keys(state.notRecorded).length;
  $('summary').textContent = `Scheme ${data.scheme} · ` +
    (n === 0 ? 'all values saved' : `${n} unsaved change${n === 1 ? '' : 's'} (applied live)`) +
    (forced === 0 ? '' : ` · ${forced} value${forced === 1 ? '' : 's'} in force not recorded`);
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
    button.textContent = tabName(tab);
    button.title = `style tab ${tab.key} (${tab.name})`;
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
    if (tab.controls.some((index) => holdsSetting(state.catalogue.controls[index]))) {
      const reset = document.createElement('button');
      reset.type = 'button';
      reset.className = 'reset-tab';
      reset.textContent = `Reset ${tabName(tab)} to factory values`;
      reset.addEventListener('click', () => resetTab(tab));
      panel.append(reset);
    }
    let windowNote = false;
    for (const index of tab.controls) {
      const control = state.catalogue.controls[index];
      if (WINDOW_KEYS.has(control.id)) {
        if (!windowNote) {
          const note = document.createElement('p');
          note.className = 'note window-note';
          note.textContent = 'Each scheme\'s window (from, until) is edited in the Schedule panel, on the day\'s bar.';
          panel.append(note);
          windowNote = true;
        }
        continue;
      }
      const row = buildControl(control);
      state.elements[index] = row;
      panel.append(row);
    }
    panels.append(panel);
  });
  selectTab(0, false);
}

// ---- Schemes, simulation, feed ----

function showScheme(data) {
  state.scheme = data;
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
  const chooses = data.mode === 1 && data.schemeMode !== 0;
  $('select-note').hidden = !chooses;
  $('select-note').textContent = chooses ? `The choice is ${data.schemeModeName}: the sensor thread would switch ` +
    'back within a second, so Select first offers to make the choice Fixed.' : '';
  showSchedule(data);
  if (state.editing) showNow(data); else showDay(data);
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
    input.addEventListener('input', () => {
      const tr = input.closest('tr');
      tr.dataset.edited = 'true';
      previewWindow(tr);
    });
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
    if (warning.dataset.problem) continue;  // an edit's refusal stays until the edit changes
    warning.hidden = !s.warning;
    warning.firstChild.textContent = s.warning ? `Scheme ${s.index} ${s.warning}.` : '';
  }
}

// ---- The day: the scheme that applies at each minute, as the sensor thread decides ----

const CAUSES = {
  'time-window': 'its window covers the time', 'no-window': 'no window covers the time, so scheme 0',
  'day-night': 'by the day/night state now', 'lpr-day-night': 'no window: by the day/night state now',
  fixed: 'the choice is fixed: the scheme selected stays', 'switching off': 'automatic switching is off',
};

function minuteText(minute) {
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

function showDay(data) {
  const bar = $('day-bar');
  bar.replaceChildren();
  const list = $('day-list');
  list.replaceChildren();
  for (const stretch of data.day) {
    const part = document.createElement('div');
    part.className = `stretch scheme-${stretch.scheme % 4}`;
    part.dataset.scheme = String(stretch.scheme);
    part.dataset.from = String(stretch.startMinute);
    part.dataset.to = String(stretch.endMinute);
    part.style.left = `${(stretch.startMinute / 1440) * 100}%`;
    part.style.width = `${((stretch.endMinute - stretch.startMinute) / 1440) * 100}%`;
    part.title = `${stretch.from}–${stretch.to}: scheme ${stretch.scheme}`;
    if (stretch.endMinute - stretch.startMinute >= 60) part.textContent = String(stretch.scheme);
    bar.append(part);
    const item = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = `swatch scheme-${stretch.scheme % 4}`;
    swatch.setAttribute('aria-hidden', 'true');
    item.append(swatch, `${stretch.from}–${stretch.to} scheme ${stretch.scheme}`);
    const why = CAUSES[stretch.cause];
    if (why) item.append(` (${why})`);
    list.append(item);
  }
  $('day-preview').hidden = data.preview === undefined;
  $('day-title').textContent = `The day, ${data.schemeModeName}`;
  showNow(data);
}

// The time now on the bar and in words, and the day's switches.
function showNow(data) {
  const now = $('day-now');
  now.style.left = `${(data.nowMinute / 1440) * 100}%`;
  now.title = `now ${data.now}`;
  $('day-now-text').textContent = `Now ${data.now} (the line on the bar): ${data.why.summary}.`;
  showSwitchMarks(data);
}

// The switches of the day shown (the device's date today) as marks on the bar.
function showSwitchMarks(data) {
  const marks = $('day-marks');
  const today = data.switches.filter((entry) => entry.date === data.today);
  // Drawn again only when they change, so that a mark keeps its focus.
  const shown = today.map((entry) => entry.number).join(',');
  if (marks.dataset.shown === shown) return;
  marks.dataset.shown = shown;
  marks.replaceChildren();
  for (const entry of today) {
    const mark = document.createElement('button');
    mark.type = 'button';
    mark.className = 'switch-mark';
    mark.dataset.number = String(entry.number);
    mark.style.left = `${(entry.minute / 1440) * 100}%`;
    const at = entry.time.slice(11);
    mark.setAttribute('aria-label', `Switch ${entry.number} at ${at}: scheme ${entry.from} to ${entry.to}, ${entry.cause}`);
    mark.title = mark.getAttribute('aria-label');
    mark.addEventListener('click', () => openSwitch(entry));
    marks.append(mark);
  }
}

function openSwitch(entry) {
  const data = state.scheme;
  $('switch-entry').textContent = `Switch ${entry.number} at ${entry.time}: scheme ${entry.from} → ${entry.to}, ` +
    `cause ${entry.cause}${entry.clock ? ', clock ' + entry.clock : ''}` +
    `${entry.window ? ', window ' + entry.window : ''}${entry.dn_state !== null ? ', day/night state ' + entry.dn_state : ''}` +
    `; choice ${entry.mode}, ${entry.kind} switch, ${entry.keys_sent} keys sent, ` +
    (entry.result === 0 ? 'all applied' : `failed at key ${entry.failing_key}`) + '.';
  const why = $('switch-why');
  why.replaceChildren();
  for (const line of (data ? data.why.lines : [])) {
    const li = document.createElement('li');
    li.textContent = line;
    why.append(li);
  }
  $('switch-detail').dataset.number = String(entry.number);
  $('switch-detail').hidden = false;
  $('switch-close').focus();
}

// An edit of a window is drawn on the day at once, with the library's decision
// for that window in place; nothing is saved until the row's Save.
let previewTimer = 0;

function previewWindow(tr) {
  state.editing = tr;
  clearTimeout(previewTimer);
  previewTimer = setTimeout(async () => {
    const body = windowBody(tr);
    const warning = $('schedule-rows').querySelector(`tr.warning[data-scheme="${tr.dataset.scheme}"]`);
    if (!body) return;
    // Typed back to what is recorded: no edit any more, the recorded day again.
    const recorded = state.scheme && state.scheme.schemes[body.scheme];
    if (recorded && SCHEDULE_FIELDS.every((field) => recorded[field] === body[field])) {
      delete tr.dataset.edited;
      delete warning.dataset.problem;
      state.editing = null;
      showScheme(state.scheme);
      return;
    }
    try {
      const data = await api('POST', '/api/schedule', { ...body, preview: 1 });
      if (state.editing !== tr) return;
      showDay(data);
      const s = data.schemes[body.scheme];
      const problem = data.problem || (s.warning ? `Scheme ${s.index} ${s.warning}.` : '');
      warning.hidden = !problem;
      warning.firstChild.textContent = problem;
      if (data.problem) warning.dataset.problem = 'true'; else delete warning.dataset.problem;
    } catch (error) { fail(error); }
  }, 120);
}

// A row's window as a request body, or null (and nothing sent) while a field is not a whole number.
function windowBody(tr) {
  const body = { scheme: Number(tr.dataset.scheme) };
  for (const field of SCHEDULE_FIELDS) {
    const text = tr.querySelector(`[data-field="${field}"]`).value.trim();
    if (!/^[0-9]+$/.test(text)) return null;
    body[field] = Number(text);
  }
  return body;
}

async function saveWindow(tr) {
  const body = windowBody(tr);
  if (!body) {
    say(`Scheme ${tr.dataset.scheme}'s window: give every hour and minute as a whole number.`, true);
    return;
  }
  try {
    const data = await api('POST', '/api/schedule', body);
    delete tr.dataset.edited;
    if (state.editing === tr) state.editing = null;
    const warning = $('schedule-rows').querySelector(`tr.warning[data-scheme="${body.scheme}"]`);
    delete warning.dataset.problem;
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

// The device time: a set clock stands still; local time runs on between answers.
const deviceClock = { seconds: 0, at: 0, running: false };

function showClock() {
  let t = deviceClock.seconds;
  if (deviceClock.running) t += Math.floor((performance.now() - deviceClock.at) / 1000);
  t %= 86400;
  const two = (n) => String(n).padStart(2, '0');
  $('device-time').textContent = `${two(Math.floor(t / 3600))}:${two(Math.floor(t / 60) % 60)}:${two(t % 60)}`;
}

function showSimulation(data) {
  const [h, m, sec] = data.time.split(':').map(Number);
  deviceClock.seconds = h * 3600 + m * 60 + sec;
  deviceClock.at = performance.now();
  deviceClock.running = !data.clockSet;
  showClock();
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

// Shows new feed entries; says whether there were any and whether one changed
// what the ISP or the video module has (or the scheme).
function showFeed(data) {
  const list = $('feed');
  let changed = false;
  let any = false;
  for (const entry of data.entries) {
    if (entry.seq <= state.feedShown) continue;
    state.feedShown = entry.seq;
    any = true;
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
  return { any, changed };
}

async function loadValues() {
  try { applyValues(await api('GET', '/api/values')); } catch (error) { fail(error); }
}

async function selectScheme(index) {
  const n = state.unsaved.size;
  if (n > 0 && !window.confirm(`Switching to scheme ${index} drops ${n} unsaved change${n === 1 ? '' : 's'}. ` +
                               'Switch anyway?')) return;
  // While the sensor thread chooses, a selected scheme would not stay: offer the fixed choice first.
  const data = state.scheme;
  if (data && data.mode === 1 && data.schemeMode !== 0) {
    if (!window.confirm(`The scheme choice is ${data.schemeModeName}: the sensor thread would switch back ` +
                        `from scheme ${index} within a second. Make the choice Fixed (saved for the channel) ` +
                        `and select scheme ${index}?`)) return;
    try {
      await api('POST', '/api/schedule', { schemeMode: 0 });
    } catch (error) { fail(error); return; }
  }
  try {
    await api('POST', '/api/scheme', { scheme: index });
    await Promise.all([loadValues(), poll()]);
    refreshPicture();
  } catch (error) { fail(error); }
}

let polling = false;
let pollAgain = false;

// Brings the scheme and simulation panels, the feed and, when anything
// happened, the values and the picture up to date.
async function poll() {
  if (polling) { pollAgain = true; return; }
  polling = true;
  try {
    do {
      pollAgain = false;
      const [scheme, simulation, feed] = await Promise.all([
        api('GET', '/api/scheme'), api('GET', '/api/simulation'), api('GET', `/api/feed?since=${state.feedNext}`)]);
      showScheme(scheme);
      showSimulation(simulation);
      const shown = Number($('summary').dataset.scheme);
      const news = showFeed(feed);
      if (news.any || shown !== scheme.current) {
        $('summary').dataset.scheme = String(scheme.current);
        await loadValues();
        if (news.changed || shown !== scheme.current) refreshPicture();
      }
    } while (pollAgain);
  } catch (error) {
    fail(error);
  } finally {
    polling = false;
  }
}

// Waits on the feed (a long poll) and brings the page up to date on news:
// an open page costs nothing while nothing changes.
let watching = false;

async function watchFeed() {
  if (watching) return;
  watching = true;
  try {
    while (!state.offline) {
      const since = state.feedNext;
      const feed = await api('GET', `/api/feed?since=${since}&wait=${FEED_WAIT_S}`);
      if (feed.entries.length === 0) continue;
      await poll();
      if (state.feedNext === since) await new Promise((done) => setTimeout(done, RETRY_MS));
    }
  } catch (error) {
    fail(error);
    if (!state.offline) setTimeout(watchFeed, RETRY_MS);
  } finally {
    watching = false;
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

// The sticky bar's height, for what sticks below it (the picture at phone width).
// The picture's, for what a scroll brings into view (not under the picture).
function measureBar() {
  const bar = document.querySelector('.bar');
  document.documentElement.style.setProperty('--bar-height', `${bar.offsetHeight}px`);
  const picture = document.querySelector('.picture');
  document.documentElement.style.setProperty('--picture-height', `${picture.offsetHeight + 8}px`);
}

function wire() {
  wireSchedule();
  $('show-keys').addEventListener('change', () => document.body.classList.toggle('show-keys', $('show-keys').checked));
  $('switch-close').addEventListener('click', () => { $('switch-detail').hidden = true; });
  measureBar();
  window.addEventListener('resize', measureBar);
  // The bar grows with a long status message: what sticks below it follows.
  const resized = new ResizeObserver(measureBar);
  resized.observe(document.querySelector('.bar'));
  resized.observe(document.querySelector('.picture'));
  $('picture').addEventListener('load', pictureSettled);
  $('picture').addEventListener('error', pictureSettled);
  $('save').addEventListener('click', () => command('/api/save', {}, 'Saved in the current scheme.'));
  $('discard').addEventListener('click', () => command('/api/discard', {}, 'Back to the saved values.'));
  $('auto-switch').addEventListener('change', () =>
    command('/api/scheme', { mode: $('auto-switch').checked ? 1 : 0 }, ''));
  $('set-clock').addEventListener('click', () => {
    // The device's 24-hour form, HH:MM.
    const match = /^([01]?[0-9]|2[0-3]):([0-5][0-9])$/.exec($('clock').value.trim());
    if (!match) { say('Clock: give the time as HH:MM, 00:00 to 23:59', true); return; }
    command('/api/simulation', { hour: Number(match[1]), minute: Number(match[2]) }, '');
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
  state.token = readToken();
  if (!state.token) {
    say('Open the address sensor-workbench printed: it carries the token this page needs (…/#token=…).', true);
    $('summary').textContent = 'No token';
    return;
  }
  setInterval(showClock, 1000);
  try {
    state.catalogue = await api('GET', '/api/catalogue');
    buildTabs();
    await loadValues();
    $('summary').dataset.scheme = String(state.catalogue.scheme);
    await poll();
    refreshPicture();
    document.body.dataset.ready = 'true';
  } catch (error) {
    fail(error);
  }
  watchFeed();
}

start();
