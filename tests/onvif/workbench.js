// Starts sensor-workbench with ONVIF on a free loopback port in a working copy
// of the sample device, and talks to it: raw SOAP, the page's feed, the scheme files.
'use strict';
const {spawn} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const USER = 'admin';
// The token of the workbench serving on each port, sent with every request to it.
const tokens = new Map();
const PASSWORD = 'correct horse';

async function startWorkbench(extraArgs = []) {
  const binary = process.env.SENSOR_WORKBENCH;
  if (!binary) throw new Error('SENSOR_WORKBENCH must name the sensor-workbench program');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'onvif-test-'));
  const passwordFile = path.join(dir, 'password');
  fs.writeFileSync(passwordFile, PASSWORD + '\n');
  const child = spawn(binary, ['--listen', '127.0.0.1:0', '--onvif-user', USER, '--onvif-password-file',
    passwordFile, ...extraArgs], {stdio: ['ignore', 'pipe', 'pipe'], env: {...process.env, SENSOR_SIM_TIME_SCALE: '0.01'}});
  let output = '';
  const serving = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the workbench did not start:\n' + output)), 30000);
    const read = (chunk) => {
      output += chunk;
      const m = /serving http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+) \(device tree ([^)]+)\)/.exec(output);
      if (m) {
        clearTimeout(timer);
        tokens.set(Number(m[1]), m[2]);  // the page's API takes the run's token
        resolve({port: Number(m[1]), tree: m[3]});
      }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the workbench left (${code}):\n${output}`)); });
  });
  child.removeAllListeners('exit');
  return {
    ...serving, child, dir,
    // Stops the workbench; its exit status (0 after a clean stop).
    async stop() {
      const gone = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? signal : code)));
      child.kill('SIGTERM');
      const status = await gone;
      fs.rmSync(dir, {recursive: true, force: true});
      return status;
    },
  };
}

function request(port, method, urlPath, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const withToken = tokens.has(port) ? {'X-Workbench-Token': tokens.get(port), ...headers} : headers;
    const req = http.request({host: '127.0.0.1', port, method, path: urlPath, headers: withToken}, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({status: res.statusCode, type: res.headers['content-type'] || '', body: data}));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// A WS-Security header; created and nonce may be given to replay or age a token.
function securityHeader({password = PASSWORD, nonce = crypto.randomBytes(16), created = new Date().toISOString()} = {}) {
  const digest = crypto.createHash('sha1').update(Buffer.concat([nonce, Buffer.from(created), Buffer.from(password)]))
    .digest('base64');
  return '<s:Header><Security s:mustUnderstand="1" xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">' +
    `<UsernameToken><Username>${USER}</Username><Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">${digest}</Password>` +
    `<Nonce>${nonce.toString('base64')}</Nonce><Created xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">${created}</Created>` +
    '</UsernameToken></Security></s:Header>';
}

function envelope(header, body) {
  return '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:tt="http://www.onvif.org/ver10/schema">' +
    header + '<s:Body>' + body + '</s:Body></s:Envelope>';
}

function soap(port, servicePath, text, type = 'application/soap+xml; charset=utf-8') {
  return request(port, 'POST', servicePath, text, {'Content-Type': type});
}

// ISP entries of the page's feed after a number: [{seq, kind, text}], and the next number.
async function feedSince(port, since) {
  const r = await request(port, 'GET', `/api/feed?since=${since}`);
  const data = JSON.parse(r.body);
  return {next: data.next, isp: data.entries.filter((e) => e.kind === 'isp').map((e) => e.text)};
}

// The value a scheme file holds for a key (raw little-endian records of key and value), or undefined.
function savedValue(tree, scheme, key) {
  const bytes = fs.readFileSync(path.join(tree, 'mnt/mtd/code/config_file', `sensor${scheme}.cfg`));
  for (let at = 0; at + 8 <= bytes.length; at += 8)
    if (bytes.readUInt32LE(at) === key) return bytes.readInt32LE(at + 4);
  return undefined;
}

module.exports = {USER, PASSWORD, startWorkbench, request, securityHeader, envelope, soap, feedSince, savedValue};
