// The workbench's ONVIF endpoint driven by the public npm `onvif` client (and
// raw SOAP where a client must misbehave), checked against the page's own API:
// the catalogue, the feed of what reached the ISP, and the scheme files.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {promisify} = require('node:util');
const {Cam} = require('onvif');
const wb = require('./workbench');

let bench;
let cam;

function call(method, ...args) {
  return promisify(cam[method]).call(cam, ...args);
}

async function catalogue() {
  return JSON.parse((await wb.request(bench.port, 'GET', '/api/catalogue')).body);
}

function control(cat, key) {
  return cat.controls.find((c) => c.id === key);
}

before(async () => {
  bench = await wb.startWorkbench();
  cam = new Cam({hostname: '127.0.0.1', port: bench.port, username: wb.USER, password: wb.PASSWORD, autoconnect: false});
  await promisify(cam.connect).call(cam);
});

after(async () => {
  if (bench) assert.equal(await bench.stop(), 0, 'the workbench stopped cleanly');
});

test('connect: one profile with its video source and encoder, the imaging service found', () => {
  assert.deepEqual(Object.keys(cam.uri).sort(), ['device', 'imaging', 'media']);
  assert.equal(cam.activeSource.sourceToken, 'VideoSource_1');
  assert.equal(cam.activeSource.profileToken, 'Profile_1');
  assert.equal(cam.activeSource.encoding, 'H264');
});

test('GetOptions of each mapped field equals the catalogue', async () => {
  const options = await call('getVideoSourceOptions', {});
  const cat = await catalogue();
  const range = (key) => {
    const c = control(cat, key);
    const values = c.menu.length ? c.menu.map((m) => m.value) : [c.min, c.max];
    return {min: Math.min(...values), max: Math.max(...values)};
  };
  const shutterUs = (key) => {
    const us = control(cat, key).menu.map((m) => 1e6 / Number(m.name.slice(2)));
    return {min: Math.round(Math.min(...us)), max: Math.round(Math.max(...us))};
  };
  const rows = [
    ['brightness', options.brightness, range(34)],
    ['colorSaturation', options.colorSaturation, range(2337)],
    ['contrast', options.contrast, range(2353)],
    ['sharpness', options.sharpness, range(2321)],
    ['backlightCompensation.level', options.backlightCompensation.level, range(130)],
    ['exposure.gain', options.exposure.gain, range(66)],
    ['exposure.maxGain', options.exposure.maxGain, range(65)],
    ['exposure.exposureTime', options.exposure.exposureTime, shutterUs(50)],
    ['exposure.maxExposureTime', options.exposure.maxExposureTime, shutterUs(49)],
    ['focus.defaultSpeed', options.focus.defaultSpeed, range(8207)],
    ['wideDynamicRange.level', options.wideDynamicRange.level, range(2369)],
    ['whiteBalance.yrGain', options.whiteBalance.yrGain, range(770)],
    ['whiteBalance.ybGain', options.whiteBalance.ybGain, range(771)],
    ['imageStabilization.level', options.extension.imageStabilization.level, range(2417)],
  ];
  for (const [name, got, want] of rows)
    assert.deepEqual({min: Math.round(got.min), max: Math.round(got.max)}, want, name);
  const modes = [
    ['irCutFilterModes', options.irCutFilterModes, 144, {0: 'AUTO', 1: 'ON', 2: 'OFF', 3: 'AUTO'}],
    ['exposure.mode', options.exposure.mode, 16, {0: 'AUTO', 1: 'MANUAL', 2: 'AUTO', 3: 'AUTO', 4: 'AUTO'}],
    ['whiteBalance.mode', options.whiteBalance.mode, 768, {0: 'AUTO', 1: 'MANUAL', 2: 'MANUAL', 3: 'MANUAL'}],
    ['wideDynamicRange.mode', options.wideDynamicRange.mode, 2368, {0: 'OFF', 1: 'ON', 2: 'ON'}],
    ['focus.autoFocusModes', options.focus.autoFocusModes, 1536, {0: 'AUTO', 1: 'MANUAL', 2: 'AUTO'}],
  ];
  for (const [name, got, key, names] of modes) {
    const want = [...new Set(control(cat, key).menu.map((m) => names[m.value]))];
    assert.deepEqual([].concat(got), want, name);
  }
  assert.equal(options.focus.farLimit, undefined, 'no key for FarLimit');
});

// Each row: what the client sets, and the (key, value) that must reach the ISP and the scheme file.
const setRows = [
  ['brightness', {brightness: 61}, [[34, 61]]],
  ['colour saturation', {colorSaturation: 40}, [[2337, 40]]],
  ['contrast', {contrast: 45}, [[2353, 45]]],
  ['sharpness', {sharpness: 70}, [[2321, 70]]],
  ['backlight compensation', {backlightCompensation: {mode: 'ON', level: 30}}, [[128, 1], [130, 30]]],
  ['manual exposure, 1/30 s, gain', {exposure: {mode: 'MANUAL', exposureTime: 33333, gain: 40}},
    [[16, 1], [50, 2], [66, 40]]],
  ['IR cut filter on (day)', {irCutFilter: 'ON'}, [[144, 1]]],
  ['wide dynamic range', {wideDynamicRange: {mode: 'ON', level: 60}}, [[2368, 1], [2369, 60]]],
  ['white balance', {whiteBalance: {mode: 'MANUAL', crGain: 30, cbGain: 70}}, [[768, 1], [770, 30], [771, 70]]],
];

test('each Set reaches the ISP and the saved scheme file', async () => {
  const scheme = (await catalogue()).scheme;
  for (const [name, settings, pairs] of setRows) {
    const {next} = await wb.feedSince(bench.port, 0);
    await call('setImagingSettings', settings);
    const {isp} = await wb.feedSince(bench.port, next);
    for (const [key, value] of pairs) {
      assert.ok(isp.some((t) => t.endsWith(`(${key}) = ${value}`)), `${name}: ${key}=${value} in ${JSON.stringify(isp)}`);
      assert.equal(wb.savedValue(bench.tree, scheme, key), value, `${name}: key ${key} saved`);
    }
  }
  const got = await call('getImagingSettings');
  assert.equal(got.brightness, 61);
  assert.equal(got.exposure.mode, 'MANUAL');
  assert.equal(Math.round(got.exposure.exposureTime), 33333);
});

test('a Set of the values in force sends nothing', async () => {
  const inForce = await call('getImagingSettings');
  const {next} = await wb.feedSince(bench.port, 0);
  await call('setImagingSettings', {brightness: inForce.brightness, contrast: inForce.contrast,
    whiteBalance: inForce.whiteBalance});
  assert.deepEqual((await wb.feedSince(bench.port, next)).isp, []);
});

test('refused Sets fault and apply nothing', async () => {
  const rows = [
    ['bad value', {brightness: 101}, /settings are invalid.*Brightness 101 is outside 0 to 100/],
    ['unknown token', {token: 'VideoSource_9', brightness: 20}, /no video source VideoSource_9/],
    ['one good, one bad field', {brightness: 20, contrast: -5}, /Contrast -5 is outside/],
    ['mode not offered', {wideDynamicRange: {mode: 'AUTO'}}, /not offered/],
  ];
  const before = await call('getImagingSettings');
  for (const [name, settings, message] of rows) {
    const {next} = await wb.feedSince(bench.port, 0);
    await assert.rejects(call('setImagingSettings', settings), message, name);
    assert.deepEqual((await wb.feedSince(bench.port, next)).isp, [], `${name}: nothing reached the ISP`);
  }
  assert.deepEqual(await call('getImagingSettings'), before);
});

test('logins that are refused: ter:NotAuthorized', async () => {
  const get = '<GetImagingSettings xmlns="http://www.onvif.org/ver20/imaging/wsdl"><VideoSourceToken>VideoSource_1</VideoSourceToken></GetImagingSettings>';
  const replayed = wb.securityHeader();
  assert.equal((await wb.soap(bench.port, '/onvif/imaging_service', wb.envelope(replayed, get))).status, 200);
  // The same token is taken again only within the second of its first use.
  await new Promise((resolve) => setTimeout(resolve, 2100));
  const rows = [
    ['wrong password', wb.securityHeader({password: 'guess'})],
    ['no token', ''],
    ['replayed token', replayed],
    ['stale created time', wb.securityHeader({created: new Date(Date.now() - 6 * 60 * 1000).toISOString()})],
  ];
  for (const [name, header] of rows) {
    const r = await wb.soap(bench.port, '/onvif/imaging_service', wb.envelope(header, get));
    assert.equal(r.status, 400, name);
    assert.match(r.body, /<env:Value>ter:NotAuthorized<\/env:Value>/, name);
  }
  const stranger = new Cam({hostname: '127.0.0.1', port: bench.port, username: wb.USER, password: 'guess',
    autoconnect: false});
  stranger.activeSource = cam.activeSource;
  stranger.uri = cam.uri;
  await assert.rejects(promisify(stranger.getImagingSettings).call(stranger), /Sender not authorized/);
});

test('presets list the schemes and SetCurrentPreset switches the scheme', async () => {
  const cat = await catalogue();
  const list = await wb.soap(bench.port, '/onvif/imaging_service', wb.envelope(wb.securityHeader(),
    '<GetPresets xmlns="http://www.onvif.org/ver20/imaging/wsdl"><VideoSourceToken>VideoSource_1</VideoSourceToken></GetPresets>'));
  const tokens = [...list.body.matchAll(/<timg:Preset token="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(tokens, Array.from({length: cat.schemeSum}, (_, i) => `Scheme_${i}`));
  const target = (cat.scheme + 1) % cat.schemeSum;
  await call('setCurrentImagingPreset', {presetToken: `Scheme_${target}`});
  assert.equal(JSON.parse((await wb.request(bench.port, 'GET', '/api/scheme')).body).current, target);
  const current = await call('getCurrentImagingPreset', {});
  assert.equal(current.$.token, `Scheme_${target}`);
});

test('bad input over HTTP: the right fault, nothing applied, still serving', async () => {
  const good = wb.envelope('', '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"/>');
  const set = wb.envelope(wb.securityHeader(), '<SetImagingSettings xmlns="http://www.onvif.org/ver20/imaging/wsdl">' +
    '<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings><tt:Brightness>7</tt:Brightness></ImagingSettings></SetImagingSettings>');
  const rows = [
    ['not XML', 'brightness=7', 'application/soap+xml', 400, /ter:WellFormed/],
    ['cut off', set.slice(0, set.length - 40), 'application/soap+xml', 400, /ter:WellFormed/],
    ['DOCTYPE', '<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>' + set, 'application/soap+xml', 400, /DOCTYPE/],
    ['nested too deep', good.replace('<s:Body>', '<s:Body>' + '<x>'.repeat(40)), 'application/soap+xml', 400, /nested deeper/],
    ['over the size limit', set + ' '.repeat(10000), 'application/soap+xml', 413, /over 8192 bytes/],
    ['SOAP 1.1 envelope', '<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body/></e:Envelope>',
      'text/xml', 500, /env:VersionMismatch/],
    ['missing Body', '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"/>', 'application/soap+xml', 400, /no Body/],
    ['unknown operation', wb.envelope(wb.securityHeader(), '<SystemReboot xmlns="http://www.onvif.org/ver10/device/wsdl"/>'),
      'application/soap+xml', 500, /ter:ActionNotSupported/],
  ];
  const {next} = await wb.feedSince(bench.port, 0);
  for (const [name, body, type, status, pattern] of rows) {
    const r = await wb.soap(bench.port, '/onvif/device_service', body, type);
    assert.equal(r.status, status, name);
    assert.match(r.type, /^application\/soap\+xml/, name);
    assert.match(r.body, pattern, name);
  }
  // Beyond the server's own bound the server answers before the adapter.
  assert.equal((await wb.soap(bench.port, '/onvif/device_service', set + ' '.repeat(20000))).status, 413);
  assert.deepEqual((await wb.feedSince(bench.port, next)).isp, []);
  assert.notEqual((await call('getImagingSettings')).brightness, 7);
  assert.equal((await wb.soap(bench.port, '/onvif/device_service', good)).status, 200);
});

test('Host on the ONVIF paths: the address served, with or without its port; never a name', async () => {
  const good = wb.envelope('', '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"/>');
  const rows = [
    ['address and port', `127.0.0.1:${bench.port}`, 200],
    ['address alone (some clients send no port)', '127.0.0.1', 200],
    ['localhost on loopback', `localhost:${bench.port}`, 200],
    ['another port', '127.0.0.1:1', 403],
    ['a rebinding name', `rebind.example:${bench.port}`, 403],
    ['a rebinding name without port', 'rebind.example', 403],
  ];
  for (const [name, host, status] of rows) {
    const r = await wb.request(bench.port, 'POST', '/onvif/device_service', good,
      {'Content-Type': 'application/soap+xml', 'Host': host});
    assert.equal(r.status, status, name);
  }
});

test('the page API is not reachable through the ONVIF paths, nor ONVIF through GET', async () => {
  const r = await wb.request(bench.port, 'GET', '/onvif/device_service');
  assert.notEqual(r.status, 200);
  const nonce = crypto.randomBytes(4).toString('hex');
  const json = await wb.soap(bench.port, '/onvif/imaging_service', `{"34": 1, "n": "${nonce}"}`, 'application/json');
  assert.equal(json.status, 415);
});
