#!/usr/bin/python3
"""Web tests of the settings workbench, in headless Chromium driven by Selenium.

Starts sensor-workbench on a free loopback port (a fresh working copy of the
sample device), then checks the page as a user sees it: no console error on
load; every control of the catalogue present with its type and current value;
a Brightness move reaching the ISP and brightening the picture; night turning
the picture grey; Save changing the scheme file's bytes; a reload showing the
saved value; Discard taking the ISP back to the saved value; a clock change
making the sensor thread switch schemes, shown on the page; another scheme's
window and the channel's scheme choice edited in the schedule without a
switch or an ISP call, with the warning of a window that never applies; a factory reset
bringing the factory values back; the layout at phone width; what pages of
other sites can do (nothing). Then the bad requests, table-driven: over HTTP,
over sockets (sizes, slow and many clients), the option refusals, and the
server on every address inside a network namespace of its own (unshare -rn, or as
root unshare -n where user namespaces are refused).
A second workbench (ONVIF on) then checks the page in words, the day's bar
against the library's decision at chosen minutes, a window edit drawn before
it is saved, the marks of a clock-driven switch, Select while the choice is by
time, an ONVIF Set not persisted shown as an unsaved edit, a value in force
not recorded (on a third workbench, an LPR camera's: its sensor thread applies
the day/night mode 0 without recording it), the picture kept in view, and
axe-core's rules (tests/web's pinned axe-core) in each of those states.
Last, the server stopped under the page: the lost connection shown.
Screenshots go to the output directory (default build/web).

Runs with Debian's Python (/usr/bin/python3) and its python3-selenium.
Chromium and chromedriver are found on PATH, or named by $CHROMIUM and
$CHROMEDRIVER. Prints "N passed, M failed" last; exits 1 when a check failed.

Usage: webtest.py --server PATH [--out DIR] [--docs DIR]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import socket
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

SCHEME0 = "mnt/mtd/code/config_file/sensor0.cfg"
KNOWN_TYPES = ("combo", "slider", "spin", "switch", "button", "hint")
# The schemes' window keys: edited in the Schedule panel only, not as controls.
WINDOW_KEYS = (8001, 8002, 8003, 8004)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=5.0, step=0.05):
    """Polls predicate until it returns a true value; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(step)


# ---- The server -------------------------------------------------------------

class Workbench:
    """sensor-workbench on 127.0.0.1, port 0 (the kernel picks a free one)."""

    def __init__(self, program, args=("--listen", "127.0.0.1:0")):
        self.lines = []
        self.token = None
        self.proc = subprocess.Popen([program] + list(args), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        self.ready = threading.Event()
        self.url = None
        self.root = None
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(20) or self.url is None:
            self.stop()
            raise RuntimeError("the workbench did not start:\n" + "".join(self.lines[-20:]))

    def _read(self):
        pattern = re.compile(r"^sensor-workbench: serving (http://[0-9.]+:(\d+)/)#token=([0-9a-f]{32}) "
                             r"\(device tree (.*)\); Ctrl-C stops$")
        for line in self.proc.stdout:
            self.lines.append(line)
            m = pattern.match(line.rstrip("\n"))
            if m:
                self.url, self.port, self.token, self.root = m.group(1), int(m.group(2)), m.group(3), m.group(4)
                self.url = self.url.replace("0.0.0.0", "127.0.0.1")
                self.ready.set()
        self.ready.set()

    def page_url(self):
        return self.url + "#token=" + self.token

    def exchange(self, method, path, body=None, raw=None, headers=None):
        """(status, response headers, parsed JSON or bytes) of one request. It
        carries the token, the Host served and, with a body, the JSON type;
        headers replace them (a value of None leaves that header out)."""
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        sent = {"Host": "127.0.0.1:%d" % self.port, "X-Workbench-Token": self.token}
        if data is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in sent.items():
                if value is not None:
                    connection.putheader(name, value)
            if data is not None:
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
            response = connection.getresponse()
            payload, kind = response.read(), response.getheader("Content-Type", "")
            return response.status, response.headers, (json.loads(payload) if kind.startswith("application/json")
                                                       else payload)
        finally:
            connection.close()

    def request(self, method, path, body=None, raw=None, headers=None):
        """(status, parsed JSON or bytes) of one request (see exchange)."""
        status, _, data = self.exchange(method, path, body, raw, headers)
        return status, data

    def get(self, path):
        status, data = self.request("GET", path)
        check(status == 200, "GET %s: HTTP %d %s" % (path, status, data))
        return data

    def scheme_file(self):
        with open(os.path.join(self.root, SCHEME0), "rb") as f:
            return f.read()

    def isp_sets(self, name):
        """Values of the ISP sets of a key in the feed, oldest first."""
        feed = self.get("/api/feed?since=0")
        prefix = name + " = "
        return [int(e["text"][len(prefix):].split()[0]) for e in feed["entries"]
                if e["kind"] == "isp" and e["text"].startswith(prefix)]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(2)  # Ctrl-C: the workbench stops the channel and removes its working copy
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


# ---- The browser --------------------------------------------------------------

def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("none of %s on PATH (Debian package %s); name it with $%s" % (
        ", ".join(names), {"CHROMIUM": "chromium", "CHROMEDRIVER": "chromium-driver"}.get(setting, "?"), setting))


def start_browser(profile, width, height, scale=None):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("CHROMIUM", ["chromium", "chromium-browser"])
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--window-size=%d,%d" % (width, height),
                # A name of an attacker's that resolves to loopback (DNS rebinding), for that test.
                "--host-resolver-rules=MAP rebind.example 127.0.0.1"]:
        options.add_argument(arg)
    if scale is not None:
        options.add_argument("--force-device-scale-factor=%s" % scale)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root inside its sandbox
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=find_program("CHROMEDRIVER", ["chromedriver"]))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_window_size(width, height)
    return driver


# The shown picture's mean luminance and mean colour (largest minus smallest
# channel), read back from the <img> through a canvas.
PICTURE_STATS_JS = """
const img = document.getElementById('picture');
if (!img.complete || img.naturalWidth === 0 || picture.loading) return null;
const c = document.createElement('canvas');
c.width = img.naturalWidth; c.height = img.naturalHeight;
const g = c.getContext('2d');
g.drawImage(img, 0, 0);
const d = g.getImageData(0, 0, c.width, c.height).data;
let luma = 0, colour = 0;
for (let i = 0; i < d.length; i += 4) {
  luma += 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
  colour += Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]);
}
const n = d.length / 4;
return {luma: luma / n, colour: colour / n, src: img.src};
"""

# Every control row: its catalogue index, key, type, value and what its input shows.
ROWS_JS = """
return [...document.querySelectorAll('.control')].map((row) => {
  const input = row.querySelector('#control-' + row.dataset.index);
  let shown = null;
  if (input.type === 'checkbox') shown = input.checked ? '1' : '0';
  else if (input.tagName === 'SELECT' || input.tagName === 'INPUT') shown = input.value;
  return {index: Number(row.dataset.index), key: Number(row.dataset.key), type: row.dataset.type,
          value: row.dataset.value, shown: shown, tag: input.tagName, inputType: input.type || '',
          unsaved: row.classList.contains('unsaved'), name: row.querySelector('.name').textContent};
});
"""


# What another site the user visits can send without the page's token: a
# no-cors fetch of text/plain, a beacon, a form; none of them may change anything.
ATTACK_PAGE = """<!DOCTYPE html><html><body><iframe name="sink"></iframe>
<form id="f" method="POST" action="TARGET/api/reset" enctype="text/plain" target="sink">
<input name='{"really' value='": 1}'></form>
<script>
(async () => {
  const opts = (body) => ({method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, body});
  for (const [path, body] of [['/api/live', '{"34": 91}'], ['/api/save', '{}'], ['/api/scheme', '{"scheme": 1}']]) {
    try { await fetch('TARGET' + path, opts(body)); } catch (e) {}
  }
  try { await fetch('TARGET/api/live', {method: 'POST', headers: {'Content-Type': 'application/json',
    'X-Workbench-Token': 'TOKEN'}, body: '{"34": 92}'}); } catch (e) {}
  try { navigator.sendBeacon('TARGET/api/simulation', '{"daynight": 1}'); } catch (e) {}
  try { navigator.sendBeacon('TARGET/api/live', new Blob(['{"34": 93}'], {type: 'application/json'})); } catch (e) {}
  document.getElementById('f').submit();
  setTimeout(() => { document.body.dataset.done = 'true'; }, 700);
})();
</script></body></html>"""


class AttackSite:
    """A one-page site on another loopback port (another origin)."""

    def __init__(self, page):
        import http.server

        body = page.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *args):
        self.server.shutdown()
        self.server.server_close()


def run_axe(driver, state):
    """axe-core (tests/web's pinned copy) over the whole page in its state now:
    no serious or critical violation."""
    if not os.path.exists(AXE_JS):
        raise Failure("axe-core is not installed: npm ci in tests/web (scripts/test.sh web does it)")
    if not driver.execute_script("return typeof axe !== 'undefined'"):
        with open(AXE_JS) as f:
            driver.execute_script(f.read())
    found = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations.map((v) => ({
          id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' '))}))),
          (e) => done([{id: 'axe-error', impact: 'critical', nodes: [String(e)]}]));""")
    bad = [v for v in found if v["impact"] in ("serious", "critical")]
    check(not bad, "axe-core, %s: %s" % (state, bad))


class PageTests:
    def __init__(self, bench, out, docs):
        self.bench = bench
        self.out = out
        self.docs = docs
        self.profile = tempfile.mkdtemp(prefix="workbench-chromium.")
        self.driver = start_browser(self.profile, 1280, 800)
        self.axe_states = []

    def axe(self, state):
        self.axe_states.append(state)
        run_axe(self.driver, state)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    # -- helpers --
    def load(self):
        self.driver.get(self.bench.page_url())
        wait_for("the page to be ready", lambda: self.driver.execute_script("return document.body.dataset.ready"), 10)
        self.wait_picture()

    def wait_picture(self):
        return wait_for("the picture", lambda: self.driver.execute_script(PICTURE_STATS_JS), 5)

    def settled_picture(self):
        """Stats of the shown picture once no live change is in flight and it has reloaded."""
        wait_for("live changes to settle", lambda: self.driver.execute_script(
            "return inFlight.size === 0 && !picture.loading && !picture.again"), 5)
        return self.wait_picture()

    def row(self, key):
        return self.driver.find_element(By.CSS_SELECTOR, '.control[data-key="%d"]' % key)

    def row_value(self, key):
        return self.row(key).get_attribute("data-value")

    def click(self, element):
        # Into the middle of the window, clear of the sticky bar, as a user would scroll.
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        element.click()

    def open_tab(self, key):
        tab = self.driver.find_element(By.CSS_SELECTOR, '[role=tab][data-tab="%s"]' % key)
        self.click(tab)
        check(tab.get_attribute("aria-selected") == "true", "tab %s selected" % key)

    def console_errors(self):
        return [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]

    def set_window(self, scheme, start_hour, start_minute, end_hour, end_minute, save=True):
        """Types a scheme's window into the Schedule panel as a user does (into the
        focused field, over what it holds), and saves it."""
        row = self.driver.find_element(By.CSS_SELECTOR, '#schedule-rows tr.window[data-scheme="%d"]' % scheme)
        for field, value in (("startHour", start_hour), ("startMinute", start_minute), ("endHour", end_hour),
                             ("endMinute", end_minute)):
            box = row.find_element(By.CSS_SELECTOR, '[data-field="%s"]' % field)
            box.send_keys(Keys.CONTROL, "a")
            box.send_keys(str(value))
        if save:
            self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Save scheme %d\'s window"]' % scheme))

    def set_spin(self, key, value):
        field = self.row(key).find_element(By.CSS_SELECTOR, "input")
        # As a user types over a value: select it all, type, leave the field.
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(str(value), Keys.TAB)
        wait_for("key %d to be %d" % (key, value), lambda: self.row_value(key) == str(value))

    # -- the checks, in order: each builds on the state the one before left --
    def test_loads_without_console_errors(self):
        self.load()
        errors = self.console_errors()
        check(not errors, "console errors on load: %s" % errors)

    def test_every_control_present_with_type_and_value(self):
        catalogue = self.bench.get("/api/catalogue")
        values = self.bench.get("/api/values")["values"]
        rows = {r["index"]: r for r in self.driver.execute_script(ROWS_JS)}
        controls = catalogue["controls"]
        check(len(controls) > 50, "the sample's catalogue has its controls (%d)" % len(controls))
        for c in controls:
            r = rows.get(c["index"])
            if c["id"] in WINDOW_KEYS:
                check(r is None, "window key %d is edited in the Schedule panel, not as a control" % c["id"])
                continue
            check(r is not None, "control %d (key %d) is on the page" % (c["index"], c["id"]))
            kind = c["type"] if c["type"] in KNOWN_TYPES else "value"
            check(r["type"] == kind, "key %d: type %s on the page, %s in the catalogue" % (c["id"], r["type"], kind))
            expected = values[str(c["id"])]
            check(r["value"] == ("" if expected is None else str(expected)),
                  "key %d: value %s on the page, %s in force" % (c["id"], r["value"], expected))
            element = {"combo": ("SELECT", "select-one"), "slider": ("INPUT", "range"), "spin": ("INPUT", "number"),
                       "switch": ("INPUT", "checkbox"), "button": ("BUTTON", "button"), "value": ("INPUT", "number")}
            if kind in element:
                check((r["tag"], r["inputType"]) == element[kind], "key %d is a %s: %s" % (c["id"], kind, r))
            if kind in ("combo", "slider", "spin", "value") and expected is not None:
                check(r["shown"] == str(expected), "key %d shows %s, in force %s" % (c["id"], r["shown"], expected))
            if kind == "switch" and expected is not None:
                check(r["shown"] == ("1" if expected else "0"), "switch %d shows %s" % (c["id"], r["shown"]))
        shown = [c for c in controls if c["id"] not in WINDOW_KEYS]
        check(len(rows) == len(shown), "%d rows for %d controls" % (len(rows), len(shown)))

    def test_brightness_reaches_the_isp_and_brightens_the_picture(self):
        before = self.settled_picture()
        # The keyboard: tabs with the arrow keys, the slider with the arrow keys.
        first = self.driver.find_element(By.CSS_SELECTOR, "[role=tab]")
        self.click(first)
        first.send_keys(Keys.ARROW_RIGHT)
        image = self.driver.find_element(By.CSS_SELECTOR, '[role=tab][data-tab="image"]')
        check(image.get_attribute("aria-selected") == "true", "ArrowRight selects the Image tab")
        slider = self.row(34).find_element(By.CSS_SELECTOR, "input[type=range]")
        slider.send_keys(*([Keys.ARROW_RIGHT] * 20))
        wait_for("brightness 70 on the page", lambda: self.row_value(34) == "70")
        wait_for("brightness 70 at the ISP", lambda: self.bench.isp_sets("KEY_BRIGHTNESS (34)")[-1:] == [70])
        check(self.row(34).find_element(By.CSS_SELECTOR, "output").text == "70", "the slider shows its number")
        check("unsaved" in self.row(34).get_attribute("class"), "a live change is marked unsaved")
        after = self.settled_picture()
        check(after["luma"] > before["luma"] + 5, "mean luminance %.1f -> %.1f" % (before["luma"], after["luma"]))
        wait_for("the page's feed to show the ISP set",
                 lambda: "KEY_BRIGHTNESS (34) = 70" in self.driver.find_element(By.ID, "feed").text, 2)
        self.axe("a live change not yet saved")

    def test_night_turns_the_picture_grey(self):
        day = self.settled_picture()
        check(day["colour"] > 10, "the day picture has colour (%.1f)" % day["colour"])
        Select(self.driver.find_element(By.ID, "daynight")).select_by_value("1")
        night = wait_for("a grey picture", lambda: (lambda s: s if s and s["colour"] < 0.5 else None)(
            self.driver.execute_script(PICTURE_STATS_JS)), 5)
        Select(self.driver.find_element(By.ID, "daynight")).select_by_value("0")
        wait_for("colour again", lambda: (lambda s: s and s["colour"] > 10)(self.driver.execute_script(PICTURE_STATS_JS)))

    def test_save_changes_the_scheme_file(self):
        before = self.bench.scheme_file()
        self.click(self.driver.find_element(By.ID, "save"))
        after = wait_for("the scheme file to change", lambda: (lambda b: b if b != before else None)(
            self.bench.scheme_file()), 5)
        records = dict(struct.unpack("<Ii", after[i:i + 8]) for i in range(0, len(after) - 7, 8))
        check(records.get(34) == 70, "the file holds brightness 70: %s" % records.get(34))
        wait_for("the mark to go", lambda: "unsaved" not in self.row(34).get_attribute("class"))
        check(self.driver.find_element(By.ID, "save").get_attribute("disabled") is not None, "nothing left to save")

    def test_reload_shows_the_saved_value(self):
        self.load()
        check(self.row_value(34) == "70", "brightness after reload: %s" % self.row_value(34))
        self.open_tab("image")
        slider = self.row(34).find_element(By.CSS_SELECTOR, "input[type=range]")
        check(slider.get_attribute("value") == "70", "the slider stands at 70")

    def test_discard_returns_the_isp_to_the_saved_value(self):
        self.open_tab("image")
        slider = self.row(34).find_element(By.CSS_SELECTOR, "input[type=range]")
        slider.send_keys(*([Keys.ARROW_LEFT] * 30))
        wait_for("brightness 40 at the ISP", lambda: self.bench.isp_sets("KEY_BRIGHTNESS (34)")[-1:] == [40])
        check("unsaved" in self.row(34).get_attribute("class"), "marked unsaved")
        self.settled_picture()
        self.click(self.driver.find_element(By.ID, "discard"))
        wait_for("brightness 70 at the ISP again", lambda: self.bench.isp_sets("KEY_BRIGHTNESS (34)")[-1:] == [70])
        wait_for("the page back at 70", lambda: self.row_value(34) == "70" and
                 "unsaved" not in self.row(34).get_attribute("class"))
        records = dict(struct.unpack("<Ii", self.bench.scheme_file()[i:i + 8])
                       for i in range(0, len(self.bench.scheme_file()) - 7, 8))
        check(records.get(34) == 70, "the saved file still holds 70")

    def test_empty_number_field_sends_nothing(self):
        """Clearing a number field, or typing a non-integer, sends nothing and shows the value in force."""
        self.open_tab("daynight")
        key = 147
        before = self.row_value(key)
        sets = self.bench.get("/api/feed?since=0")["next"]
        field = self.row(key).find_element(By.CSS_SELECTOR, "input")
        for typed in ("", "-"):
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(Keys.DELETE)
            if typed:
                field.send_keys(typed)
            field.send_keys(Keys.TAB)
            wait_for("the value in force shown again after %r" % typed,
                     lambda: field.get_attribute("value") == before, 2)
        time.sleep(0.3)
        check(self.bench.get("/api/values")["values"][str(key)] == int(before), "key %d still %s" % (key, before))
        new = [e for e in self.bench.get("/api/feed?since=%d" % sets)["entries"] if e["kind"] == "isp"]
        check(not new, "nothing reached the ISP: %s" % new)
        check("unsaved" not in self.row(key).get_attribute("class"), "nothing unsaved")

    def test_factory_values_shown_and_tab_reset(self):
        """Each control shows its factory value; the tab's reset applies them live, unsaved; Discard takes them back."""
        catalogue = self.bench.get("/api/catalogue")
        factory = {c["id"]: c["factory"] for c in catalogue["controls"]}
        self.open_tab("image")
        check(self.row(34).find_element(By.CSS_SELECTOR, ".factory").text == "factory %d" % factory[34],
              "brightness shows its factory value: %s" % self.row(34).find_element(By.CSS_SELECTOR, ".factory").text)
        saved = self.row_value(34)
        check(saved != str(factory[34]), "brightness (%s) differs from its factory value first" % saved)
        panel = self.driver.find_element(By.CSS_SELECTOR, '[role=tabpanel][data-tab="image"]')
        self.click(panel.find_element(By.CSS_SELECTOR, ".reset-tab"))
        wait_for("brightness at its factory value", lambda: self.row_value(34) == str(factory[34]))
        wait_for("the factory value at the ISP", lambda: self.bench.isp_sets("KEY_BRIGHTNESS (34)")[-1:] == [factory[34]])
        check("unsaved" in self.row(34).get_attribute("class"), "the reset is an unsaved change")
        image = catalogue["tabs"][[t["key"] for t in catalogue["tabs"]].index("image")]
        values = self.bench.get("/api/values")["values"]
        for index in image["controls"]:
            c = catalogue["controls"][index]
            if c["type"] not in ("button", "hint"):
                check(values[str(c["id"])] == c["factory"], "key %d at factory %s: %s" % (c["id"], c["factory"],
                                                                                          values[str(c["id"])]))
        self.click(self.driver.find_element(By.ID, "discard"))
        wait_for("brightness back at %s" % saved, lambda: self.row_value(34) == saved)

    def test_scheme_switch_asks_before_dropping_changes(self):
        self.open_tab("image")
        slider = self.row(34).find_element(By.CSS_SELECTOR, "input[type=range]")
        slider.send_keys(Keys.ARROW_RIGHT)
        wait_for("an unsaved change", lambda: "unsaved" in self.row(34).get_attribute("class"))
        self.settled_picture()
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Select scheme 1"]'))
        alert = wait_for("the question", lambda: self._alert(), 2)
        check("drops 1 unsaved change" in alert.text, "the question names the change: %s" % alert.text)
        alert.dismiss()
        time.sleep(0.3)
        check(self.bench.get("/api/scheme")["current"] == 0, "still scheme 0")
        check(self.bench.get("/api/values")["unsaved"] == [34], "the change is kept")
        self.click(self.driver.find_element(By.ID, "discard"))
        wait_for("nothing unsaved", lambda: "unsaved" not in self.row(34).get_attribute("class"))

    def _alert(self):
        try:
            return self.driver.switch_to.alert
        except Exception:  # no alert open yet
            return None

    def test_open_page_asks_nothing_while_nothing_changes(self):
        """The page waits on the feed (a long poll): while nothing changes it completes no request."""
        self.settled_picture()
        time.sleep(0.5)
        self.driver.execute_script("performance.setResourceTimingBufferSize(10000); performance.clearResourceTimings()")
        time.sleep(3)
        done = self.driver.execute_script("return performance.getEntriesByType('resource').map((e) => e.name)")
        check(not done, "requests of an idle page in 3 s: %s" % done)
        # ... and follows a change made elsewhere at once.
        status, _ = self.bench.request("POST", "/api/live", {"34": 42})
        check(status == 200, "a live change from outside: %d" % status)
        wait_for("the page to show 42", lambda: self.row_value(34) == "42", 2)
        self.bench.request("POST", "/api/discard", {})
        wait_for("the page back", lambda: "unsaved" not in self.row(34).get_attribute("class"), 2)

    def test_clock_input_takes_the_24_hour_form(self):
        clock = self.driver.find_element(By.ID, "clock")
        check(clock.get_attribute("type") == "text", "a text field in the device's form, not the locale's time field")
        self.driver.execute_script("document.getElementById('clock').value = '7:30 PM'")
        self.click(self.driver.find_element(By.ID, "set-clock"))
        wait_for("the form named", lambda: "HH:MM" in self.driver.find_element(By.ID, "message").text, 2)
        check(not self.bench.get("/api/simulation")["clockSet"], "nothing set")

    def test_other_sites_cannot_change_anything(self):
        """A page of another origin (another loopback port) posting as issue reports describe, and the
        workbench reached under another name (DNS rebinding), change nothing."""
        before = (self.bench.get("/api/values"), self.bench.scheme_file(), self.bench.get("/api/simulation"))
        since = self.bench.get("/api/feed?since=0")["next"]
        target = "http://127.0.0.1:%d" % self.bench.port
        attack = ATTACK_PAGE.replace("TARGET", target).replace("TOKEN", self.bench.token)
        with AttackSite(attack) as site:
            self.driver.get(site.url)
            wait_for("the other site's page to be done", lambda: self.driver.execute_script(
                "return document.body.dataset.done"), 5)
            time.sleep(0.5)
        check(self.bench.get("/api/values") == before[0], "no value changed")
        check(self.bench.scheme_file() == before[1], "the scheme file is as it was")
        simulation = self.bench.get("/api/simulation")
        check((simulation["clockSet"], simulation["daynight"]) == (before[2]["clockSet"], before[2]["daynight"]),
              "the simulation is as it was: %s" % simulation)
        entries = self.bench.get("/api/feed?since=%d" % since)["entries"]
        check(not entries, "nothing happened: %s" % entries)
        # Rebinding: the same loopback server under a name of the attacker's.
        self.driver.get("http://rebind.example:%d/#token=%s" % (self.bench.port, self.bench.token))
        body = self.driver.find_element(By.TAG_NAME, "body").text
        check("is not this server's" in body, "the page under another name is refused: %s" % body[:120])
        self.console_errors()  # the refusals above are the browser's errors to show; the later checks start afresh
        self.load()

    def test_clock_change_switches_scheme_on_the_page(self):

        d = self.driver
        # Clock at noon first: scheme 0's window (06:00-18:00) holds it.
        d.execute_script("document.getElementById('clock').value = '12:00'")
        self.click(d.find_element(By.ID, "set-clock"))
        wait_for("the simulated clock", lambda: self.bench.get("/api/simulation")["clockSet"])
        # Scheme 1 gets the evening window 18:00-23:59, saved.
        self.click(d.find_element(By.CSS_SELECTOR, '[aria-label="Select scheme 1"]'))
        wait_for("scheme 1 current", lambda: d.find_element(By.ID, "current-scheme").text == "1")
        self.set_window(1, 18, 0, 23, 59)
        wait_for("scheme 1's window", lambda: self.bench.get("/api/scheme")["schemes"][1]["start"] == "18:00")
        # Back in scheme 0, choice by time, saved.
        self.click(d.find_element(By.CSS_SELECTOR, '[aria-label="Select scheme 0"]'))
        wait_for("scheme 0 current", lambda: d.find_element(By.ID, "current-scheme").text == "0")
        Select(self.row(8000).find_element(By.CSS_SELECTOR, "select")).select_by_visible_text("By time")
        wait_for("choice by time", lambda: self.row_value(8000) == "1")
        self.click(d.find_element(By.ID, "save"))
        wait_for("by time on the page", lambda: d.find_element(By.ID, "scheme-mode").text == "by time")
        # 20:00: the sensor thread switches to scheme 1, and the page follows.
        d.execute_script("document.getElementById('clock').value = '20:00'")
        self.click(d.find_element(By.ID, "set-clock"))
        wait_for("the sensor thread's switch", lambda: self.bench.get("/api/scheme")["current"] == 1, 6)
        switched = time.monotonic()
        wait_for("the page showing scheme 1", lambda: d.find_element(By.ID, "current-scheme").text == "1", 2.0)
        follow = time.monotonic() - switched
        # The watcher notices the switch within its period; the feed shows it at the next poll.
        wait_for("the feed to name the sensor thread's switch",
                 lambda: "(sensor thread)" in d.find_element(By.ID, "feed").text, 2.0)
        print("    page followed the switch in %.2f s" % follow)

    def test_schedule_edits_every_window_without_switching(self):
        d = self.driver
        scheme = self.bench.get("/api/scheme")
        current = scheme["current"]
        check(current != 2, "scheme 2 is not the current one (%d)" % current)
        # Scheme 2 keeps the factory window 06:00-18:00, which scheme 0's covers: the page says so.
        warning = wait_for("scheme 2's warning", lambda: d.find_element(
            By.CSS_SELECTOR, '#schedule-rows tr.warning[data-scheme="2"]').text)
        check("never applies" in warning and "scheme 0" in warning, "scheme 2's warning: %r" % warning)
        sets = self.bench.get("/api/feed?since=0")["next"]
        self.set_window(2, 0, 0, 6, 0)
        wait_for("scheme 2's new window", lambda: self.bench.get("/api/scheme")["schemes"][2]["end"] == "06:00")
        wait_for("scheme 2's warning gone", lambda: not d.find_element(
            By.CSS_SELECTOR, '#schedule-rows tr.warning[data-scheme="2"]').is_displayed())
        check(self.bench.get("/api/scheme")["current"] == current, "still scheme %d" % current)
        check(d.find_element(By.ID, "current-scheme").text == str(current), "the page still shows scheme %d" % current)
        with open(os.path.join(self.bench.root, "mnt/mtd/code/config_file/sensor2.cfg"), "rb") as f:
            data = f.read()
        records = dict(struct.unpack("<Ii", data[i:i + 8]) for i in range(0, len(data) - 7, 8))
        check(records.get(8001) == 0 and records.get(8003) == 6, "scheme 2's file: %s-%s" % (records.get(8001), records.get(8003)))
        new = [e for e in self.bench.get("/api/feed?since=%d" % sets)["entries"] if e["kind"] in ("isp", "video")]
        check(not new, "nothing reached the ISP or the video module: %s" % new)
        # The current scheme's window can end at 24:00.
        window = self.bench.get("/api/scheme")["schemes"][current]
        self.set_window(current, window["startHour"], window["startMinute"], 24, 0)
        wait_for("an end at 24:00", lambda: self.bench.get("/api/scheme")["schemes"][current]["end"] == "24:00")
        # The choice is the channel's: set here while another scheme is current, kept in scheme 0.
        Select(d.find_element(By.ID, "schedule-choice")).select_by_value("0")
        wait_for("the choice fixed", lambda: d.find_element(By.ID, "scheme-mode").text == "fixed")
        check(self.bench.get("/api/values")["values"]["8000"] == 0, "the Scheme tab's choice follows")
        wait_for("the tab's choice", lambda: self.row_value(8000) == "0")
        Select(d.find_element(By.ID, "schedule-choice")).select_by_value("1")
        wait_for("the choice by time again", lambda: d.find_element(By.ID, "scheme-mode").text == "by time")
        check(not self.console_errors(), "no console errors: %s" % self.console_errors())

    def test_factory_reset_brings_factory_values_back(self):
        catalogue = self.bench.get("/api/catalogue")
        factory = {c["id"]: c["factory"] for c in catalogue["controls"]}
        self.click(self.driver.find_element(By.ID, "factory-reset"))
        self.driver.switch_to.alert.accept()
        wait_for("brightness back at its factory value",
                 lambda: self.row_value(34) == str(factory[34]), 15)
        wait_for("scheme 0", lambda: self.driver.find_element(By.ID, "current-scheme").text == "0", 5)
        for key in (34, 8000):
            check(self.row_value(key) == str(factory[key]), "key %d: %s, factory %s" % (key, self.row_value(key), factory[key]))
        window = self.bench.get("/api/scheme")["schemes"][0]
        check((window["startHour"], window["endHour"]) == (factory[8001], factory[8003]), "scheme 0's window: %s" % window)
        values = self.bench.get("/api/values")["values"]
        for r in self.driver.execute_script(ROWS_JS):
            expected = values[str(r["key"])]
            check(r["value"] == ("" if expected is None else str(expected)), "key %d after the reset" % r["key"])
        self.axe("after the factory reset")

    def viewport(self, width, height, scale=1, mobile=False):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})
        time.sleep(0.3)

    def test_screenshots_and_phone_width(self):
        """The page at 1280x800 (kept for people to look at) and at phone width (no sideways scrolling)."""
        self.viewport(1280, 800)
        self.driver.execute_script("window.scrollTo(0, 0)")
        self.open_tab("image")
        self.driver.execute_script("window.scrollTo(0, 0); document.querySelector('.side').scrollTo(0, 0)")
        self.settled_picture()
        self.screenshot("workbench.png")
        self.viewport(390, 844, mobile=True)
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        check(overflow <= 0, "no sideways scrolling at phone width (%d px too wide)" % overflow)
        # A small picture stays in view, below the bar, while the controls scroll.
        self.open_tab("image")
        rows = self.driver.find_elements(By.CSS_SELECTOR, '[role=tabpanel][data-tab="image"] .control')
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'end'})", rows[-1])
        time.sleep(0.2)
        box = self.driver.execute_script("""
            const p = document.getElementById('picture').getBoundingClientRect();
            const bar = document.querySelector('.bar').getBoundingClientRect();
            return {top: p.top, bottom: p.bottom, height: p.height, barBottom: bar.bottom,
                    scrolled: window.scrollY, viewport: window.innerHeight};""")
        check(box["scrolled"] > 0, "the page scrolled to the last control: %s" % box)
        check(box["top"] >= box["barBottom"] - 1 and box["bottom"] <= box["viewport"] and box["height"] >= 80,
              "the picture in view below the bar: %s" % box)
        check(box["height"] <= 0.35 * box["viewport"], "the picture is small at phone width: %s" % box)
        self.screenshot("workbench-phone.png")
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        errors = self.console_errors()
        check(not errors, "no console errors: %s" % errors)

    def test_lost_connection_disables_the_controls(self):
        """The server stops (Ctrl-C, with slow clients connected, promptly): the page says so and disables its controls."""
        self.load()
        slow = []
        for _ in range(14):
            c = socket.create_connection(("127.0.0.1", self.bench.port))
            c.sendall(b"GET /api/values HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # and never the rest
            slow.append(c)
        started = time.monotonic()
        code = self.bench.stop()
        took = time.monotonic() - started
        for c in slow:
            c.close()
        check(code == 0 and took < 3, "stopped with status %s in %.1f s with 14 slow clients" % (code, took))
        wait_for("the lost connection shown", lambda: self.driver.find_element(By.ID, "connection").is_displayed(), 5)
        check("Not connected" in self.driver.find_element(By.ID, "summary").text, "the header no longer says saved")
        enabled = self.driver.execute_script("""return [...document.querySelectorAll(
            'main input, main select, main button, header button')].filter((e) => !e.disabled).map((e) => e.id)""")
        check(not enabled, "every control disabled: %s still enabled" % enabled)
        self.axe("the connection lost")
        print("    axe-core ran over %d states of the first page: %s" % (len(self.axe_states), ", ".join(self.axe_states)))

    def screenshot(self, name):
        os.makedirs(self.out, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.out, name))


# ---- Words, the day on one bar, the switches on it, accessibility ----------------------

AXE_JS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web", "node_modules",
                      "axe-core", "axe.min.js")
# The sample device the workbench copies by default.
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "device")
ONVIF_USER = "webtest"
ONVIF_PASSWORD = "web test password"

# The stretch of the day's bar that holds a minute: its scheme, where it is
# drawn (its edges as minutes of the bar's width), its colour, and the colour
# the list beside the bar gives it in words.
BAR_AT_JS = """
const minute = arguments[0];
const day = document.getElementById('day-bar');
const el = [...day.querySelectorAll('.stretch')].find((e) =>
  Number(e.dataset.from) <= minute && minute < Number(e.dataset.to));
if (!el) return null;
const bar = day.getBoundingClientRect(), box = el.getBoundingClientRect();
const scale = 1440 / day.clientWidth, left = bar.left + day.clientLeft;
const item = [...document.querySelectorAll('#day-list li')].find((li) =>
  li.textContent.startsWith(el.title.split(': ')[0] + ' scheme ' + el.dataset.scheme));
return {scheme: Number(el.dataset.scheme), from: Number(el.dataset.from), to: Number(el.dataset.to),
        drawnFrom: (box.left - left) * scale, drawnTo: (box.right - left) * scale,
        colour: getComputedStyle(el).backgroundColor,
        listed: item ? getComputedStyle(item.querySelector('.swatch')).backgroundColor : null};
"""


class DayTests:
    """The page in words, the day on one bar against the library's decision, the switch
    journal on it, values in force that are not recorded, the picture kept in view,
    and axe-core's rules over the page in each state reached. A workbench of its own,
    with ONVIF on (a Set that is not persisted is an unsaved edit of the page)."""

    def __init__(self, program, out, docs_dir):
        self.program = program
        self.out = out
        self.docs_dir = docs_dir
        self.dir = tempfile.mkdtemp(prefix="workbench-daytests.")
        password = os.path.join(self.dir, "onvif-password")
        with open(password, "w") as f:
            f.write(ONVIF_PASSWORD + "\n")
        self.bench = Workbench(program, ("--listen", "127.0.0.1:0", "--onvif-user", ONVIF_USER,
                                         "--onvif-password-file", password))
        self.driver = start_browser(os.path.join(self.dir, "profile"), 1366, 768)
        self.axe_states = []

    def close(self):
        try:
            self.driver.quit()
        finally:
            code = self.bench.stop()
            shutil.rmtree(self.dir, ignore_errors=True)
        check(code == 0, "the second workbench stopped with status %s" % code)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def load(self):
        self.driver.get(self.bench.page_url())
        wait_for("the page to be ready", lambda: self.js("return document.body.dataset.ready"), 10)

    def post(self, path, body):
        status, answer = self.bench.request("POST", path, body)
        check(status == 200, "POST %s %s: %s %s" % (path, body, status, answer))
        return answer

    def click(self, element):
        self.js("arguments[0].scrollIntoView({block: 'center'})", element)
        element.click()

    def alert(self):
        try:
            return self.driver.switch_to.alert
        except Exception:  # none open yet
            return None

    def axe(self, state):
        """axe-core over the whole page: no serious or critical violation."""
        self.axe_states.append(state)
        run_axe(self.driver, state)

    def bar_at(self, minute):
        self.js("document.getElementById('day-bar').scrollIntoView({block: 'center'})")
        return self.js(BAR_AT_JS, minute)

    def set_clock(self, hour, minute):
        self.post("/api/simulation", {"hour": hour, "minute": minute})
        wait_for("the page at %02d:%02d" % (hour, minute), lambda: ("Now %02d:%02d" % (hour, minute)) in
                 self.driver.find_element(By.ID, "day-now-text").text, 10)

    def window_row(self, scheme):
        return self.driver.find_element(By.CSS_SELECTOR, '#schedule-rows tr.window[data-scheme="%d"]' % scheme)

    def type_window(self, scheme, start_hour, start_minute, end_hour, end_minute):
        row = self.window_row(scheme)
        for field, value in (("startHour", start_hour), ("startMinute", start_minute), ("endHour", end_hour),
                             ("endMinute", end_minute)):
            box = row.find_element(By.CSS_SELECTOR, '[data-field="%s"]' % field)
            box.send_keys(Keys.CONTROL, "a")
            box.send_keys(str(value))

    def warning_text(self, scheme):
        row = self.driver.find_element(By.CSS_SELECTOR, '#schedule-rows tr.warning[data-scheme="%d"]' % scheme)
        return row.text if row.is_displayed() else ""

    # -- the checks, in order --
    def test_words_not_key_names(self):
        self.load()
        self.axe("on load")
        tabs = {t.get_attribute("data-tab"): t.text for t in self.driver.find_elements(By.CSS_SELECTOR, "[role=tab]")}
        check(tabs.get("wdr") == "Wide dynamic range / backlight" and tabs.get("scheme") == "Schemes",
              "tabs in words: %s" % tabs)
        catalogue = self.bench.get("/api/catalogue")
        rows = self.js("""return [...document.querySelectorAll('.control')].map((row) => ({
            key: Number(row.dataset.key), name: row.querySelector('.name').firstChild.textContent,
            title: row.querySelector('.name').title, details: row.querySelector('.key').textContent,
            detailsShown: row.querySelector('.key').offsetParent !== null}))""")
        by_key = {c["id"]: c for c in catalogue["controls"]}
        camel = re.compile(r"[a-z][A-Z]")
        for r in rows:
            c = by_key[r["key"]]
            check(not camel.search(r["name"]), "key %d is named in words, not %r" % (r["key"], r["name"]))
            check(("key %d" % r["key"]) in r["title"] and c["keyName"] in r["title"] and c["target"] in r["title"],
                  "key %d's tooltip names key, key name and route: %r" % (r["key"], r["title"]))
            check(not r["detailsShown"], "key %d's details line is out of the way" % r["key"])
        names = {r["key"]: r["name"] for r in rows}
        check(names[8000] == "Scheme choice" and names[2368] == "Wide dynamic range" and names[34] == "Brightness",
              "words of the table: %s" % {k: names[k] for k in (8000, 2368, 34)})
        options = [o.text for o in self.driver.find_elements(
            By.CSS_SELECTOR, '.control[data-key="8000"] select option')]
        check(options == ["Fixed", "By time", "By day/night"], "menu items in words: %s" % options)
        self.click(self.driver.find_element(By.ID, "show-keys"))
        check(self.js("return document.querySelector('.control[data-key=\"8000\"] .key').offsetParent !== null"),
              "Key names shows the details lines")
        self.axe("with key names shown")
        self.click(self.driver.find_element(By.ID, "show-keys"))

    def test_fixed_choice_says_the_windows_are_not_in_use(self):
        scheme = self.bench.get("/api/scheme")
        check(scheme["schemeMode"] == 0, "the sample starts with the fixed choice: %s" % scheme["schemeMode"])
        note = self.driver.find_element(By.ID, "schedule-note").text
        check("not in use" in note, "the note says the windows are not in use: %r" % note)
        shown = [s for s in range(scheme["schemeSum"]) if self.warning_text(s)]
        check(not shown, "no warnings of windows that never apply while the choice is fixed: %s" % shown)

    def test_the_bar_is_the_librarys_decision_at_each_minute(self):
        for scheme, window in ((0, (6, 0, 12, 0)), (1, (12, 0, 18, 30)), (2, (20, 0, 22, 0))):
            self.post("/api/schedule", dict(zip(("startHour", "startMinute", "endHour", "endMinute"), window),
                                            scheme=scheme))
        Select(self.driver.find_element(By.ID, "schedule-choice")).select_by_value("1")
        wait_for("the choice by time", lambda: self.bench.get("/api/scheme")["schemeMode"] == 1)
        wait_for("scheme 3's warning (scheme 0 and 1 come first)", lambda: "never applies" in self.warning_text(3))
        # The bar against the decision the library makes with the clock at each chosen minute.
        for minute in (0, 359, 360, 719, 720, 1109, 1110, 1199, 1200, 1319, 1320, 1439):
            self.set_clock(minute // 60, minute % 60)
            decided = wait_for("the decision at %d" % minute, lambda: (
                lambda s: s if s["why"]["scheme"] >= 0 and s["nowMinute"] == minute else None)(
                self.bench.get("/api/scheme")), 10)["why"]["scheme"]
            at = wait_for("the bar drawn at %d" % minute, lambda: self.bar_at(minute), 10)
            check(at["scheme"] == decided, "minute %d: the bar shows scheme %d, the library decides %d" % (
                minute, at["scheme"], decided))
            check(at["colour"] == at["listed"], "minute %d: the colour %s is the one the list names (%s)" % (
                minute, at["colour"], at["listed"]))
            check(abs(at["drawnFrom"] - at["from"]) < 3 and abs(at["drawnTo"] - at["to"]) < 3,
                  "minute %d: the stretch %d-%d is drawn at %.1f-%.1f" % (minute, at["from"], at["to"], at["drawnFrom"],
                                                                        at["drawnTo"]))
        now = self.js("""const b = document.getElementById('day-bar').getBoundingClientRect();
            const n = document.getElementById('day-now').getBoundingClientRect();
            return (n.left + n.width / 2 - b.left) / b.width;""")
        check(abs(now - 1439 / 1440) < 0.01, "the time now marked at the end of the day: %.3f" % now)
        # Every stretch has its words in the list.
        stretches = self.js("""return [...document.querySelectorAll('#day-bar .stretch')].map((e) =>
            e.title.split(': ')[0] + ' scheme ' + e.dataset.scheme)""")
        listed = self.driver.find_element(By.ID, "day-list").text
        check(stretches and all(t in listed for t in stretches), "each colour said in words: %s / %r" % (stretches, listed))
        self.axe("the day by time")

    def test_an_edit_is_drawn_before_it_is_saved(self):
        with open(os.path.join(self.bench.root, "mnt/mtd/code/config_file/sensor3.cfg"), "rb") as f:
            recorded = f.read()
        check(self.bar_at(3 * 60 + 30)["scheme"] == 0, "03:30 is scheme 0's first")
        self.type_window(3, 3, 0, 4, 0)
        wait_for("the bar to show the edit", lambda: (self.bar_at(3 * 60 + 30) or {}).get("scheme") == 3, 10)
        check(self.driver.find_element(By.ID, "day-preview").is_displayed(), "the bar says it is a preview")
        with open(os.path.join(self.bench.root, "mnt/mtd/code/config_file/sensor3.cfg"), "rb") as f:
            check(f.read() == recorded, "nothing saved")
        self.axe("a window edit previewed")
        recorded = self.bench.get("/api/scheme")["schemes"][3]
        self.type_window(3, recorded["startHour"], recorded["startMinute"], recorded["endHour"], recorded["endMinute"])
        wait_for("the recorded day again once the edit is typed back", lambda: not self.driver.find_element(
            By.ID, "day-preview").is_displayed() and (self.bar_at(3 * 60 + 30) or {}).get("scheme") == 0, 10)
        # Over midnight: refused as it is typed, with how to split it.
        self.type_window(3, 22, 0, 6, 0)
        text = wait_for("the refusal of 22:00-06:00", lambda: (lambda t: t if "window 22:00-06:00" in t else None)(
            self.warning_text(3)), 10)
        check("outside every window scheme 0 applies" in text and "22:00-24:00 and 00:00-06:00" in text,
              "the refusal says what applies outside the windows and how to split: %r" % text)
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Save scheme 3\'s window"]'))
        message = wait_for("the refusal on saving", lambda: (lambda t: t if "split it" in t else None)(
            self.driver.find_element(By.ID, "message").text), 10)
        check("outside every window scheme 0 applies" in message, "the save's refusal: %r" % message)
        self.driver.get_log("browser")  # the refused request is the browser's error to show
        self.message_in_view("a refused save")
        self.type_window(3, 23, 0, 24, 0)
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Save scheme 3\'s window"]'))
        wait_for("scheme 3's window saved", lambda: self.bench.get("/api/scheme")["schemes"][3]["start"] == "23:00")
        wait_for("the preview to end", lambda: not self.driver.find_element(By.ID, "day-preview").is_displayed(), 10)
        self.message_in_view("a window saved")

    def message_in_view(self, when):
        box = self.js("""const m = document.getElementById('message').getBoundingClientRect();
            const hit = document.elementFromPoint(m.left + 5, m.top + m.height / 2);
            return {top: m.top, bottom: m.bottom, height: m.height, text: document.getElementById('message').textContent,
                    seen: hit === document.getElementById('message') || document.getElementById('message').contains(hit)};""")
        check(box["text"] and box["top"] >= 0 and box["bottom"] <= self.js("return window.innerHeight") and box["seen"],
              "after %s the status message is in view, covered by nothing: %s" % (when, box))

    def test_switches_are_marks_on_the_day(self):
        self.set_clock(11, 0)
        wait_for("scheme 0 by the clock", lambda: self.bench.get("/api/scheme")["current"] == 0, 10)
        self.set_clock(13, 0)
        wait_for("the sensor thread's switch to scheme 1", lambda: self.bench.get("/api/scheme")["current"] == 1, 10)
        latest = self.bench.get("/api/scheme")["switches"][-1]
        check((latest["from"], latest["to"], latest["cause"], latest["clock"]) == (0, 1, "time-window", "13:00"),
              "the journal's latest switch: %s" % latest)
        mark = wait_for("the switch's mark", lambda: next(iter(self.driver.find_elements(
            By.CSS_SELECTOR, '#day-marks button[data-number="%d"]' % latest["number"])), None), 10)
        label = mark.get_attribute("aria-label")
        check("scheme 0 to 1, time-window" in label, "the mark says what the switch did: %r" % label)
        where = self.js("""const b = document.getElementById('day-bar').getBoundingClientRect();
            const m = arguments[0].getBoundingClientRect();
            return (m.left + m.width / 2 - b.left) / b.width;""", mark)
        check(abs(where - 13 * 60 / 1440) < 0.01, "the mark stands at 13:00 on the bar: %.3f" % where)
        self.click(mark)
        detail = self.driver.find_element(By.ID, "switch-detail")
        wait_for("the entry opened", detail.is_displayed, 10)
        text = detail.text
        check("scheme 0 → 1" in text and "time-window" in text and "window 12:00-18:30" in text and
              "clock 13:00" in text, "the entry and why: %r" % text)
        self.axe("a switch opened")
        self.click(self.driver.find_element(By.ID, "switch-close"))

    def test_select_while_by_time_offers_the_fixed_choice(self):
        note = self.driver.find_element(By.ID, "select-note")
        check(note.is_displayed() and "switch back" in note.text, "the Schemes panel says so before: %r" % note.text)
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Select scheme 2"]'))
        question = wait_for("the question", self.alert, 10)
        check("switch back" in question.text and "Fixed" in question.text, "the question: %r" % question.text)
        question.dismiss()
        time.sleep(0.3)
        scheme = self.bench.get("/api/scheme")
        check((scheme["current"], scheme["schemeMode"]) == (1, 1), "nothing changed: %s" % scheme["current"])
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[aria-label="Select scheme 2"]'))
        wait_for("the question", self.alert, 10).accept()
        wait_for("scheme 2 selected, the choice fixed", lambda: (lambda s: (s["current"], s["schemeMode"]) == (2, 0))(
            self.bench.get("/api/scheme")), 10)
        time.sleep(1.5)
        check(self.bench.get("/api/scheme")["current"] == 2, "scheme 2 stays")

    def test_onvif_set_not_persisted_is_an_unsaved_edit(self):
        import base64
        import hashlib
        nonce = os.urandom(16)
        created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + ONVIF_PASSWORD.encode()).digest()).decode()
        envelope = (
            '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:tt="http://www.onvif.org/ver10/schema">'
            '<s:Header><Security s:mustUnderstand="1" xmlns="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-wssecurity-secext-1.0.xsd"><UsernameToken><Username>%s</Username>'
            '<Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0'
            '#PasswordDigest">%s</Password><Nonce>%s</Nonce><Created xmlns="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-wssecurity-utility-1.0.xsd">%s</Created></UsernameToken></Security></s:Header>'
            '<s:Body><SetImagingSettings xmlns="http://www.onvif.org/ver20/imaging/wsdl">'
            '<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings><tt:Brightness>83</tt:Brightness>'
            '</ImagingSettings><ForcePersistence>false</ForcePersistence></SetImagingSettings></s:Body></s:Envelope>'
        ) % (ONVIF_USER, digest, base64.b64encode(nonce).decode(), created)
        recorded = self.bench.get("/api/values")["saved"]["34"]
        check(recorded != 83, "brightness is not 83 before the Set (%s)" % recorded)
        status, _, answer = self.bench.exchange("POST", "/onvif/imaging_service", raw=envelope.encode(),
                                             headers={"Content-Type": "application/soap+xml; charset=utf-8",
                                                      "X-Workbench-Token": None})
        check(status == 200, "SetImagingSettings not persisted: %s %s" % (status, answer))
        values = self.bench.get("/api/values")
        check(values["values"]["34"] == 83 and values["unsaved"] == [34] and values["saved"]["34"] == recorded and
              values["notRecorded"] == {}, "the API names brightness an unsaved edit of 83: %s" % values)
        row = self.driver.find_element(By.CSS_SELECTOR, '.control[data-key="34"]')
        wait_for("brightness marked unsaved", lambda: "unsaved" in row.get_attribute("class"), 10)
        check(row.get_attribute("data-value") == "83", "the control shows 83: %s" % row.get_attribute("data-value"))
        check(not self.driver.find_elements(By.CSS_SELECTOR, ".control.not-recorded"), "nothing marked not recorded")
        save = self.driver.find_element(By.ID, "save")
        check(save.is_enabled(), "Save is offered")
        self.axe("an ONVIF Set not persisted, unsaved")
        self.click(save)
        wait_for("brightness no longer unsaved", lambda: "unsaved" not in row.get_attribute("class"), 10)
        values = self.bench.get("/api/values")
        check(values["saved"]["34"] == 83 and values["unsaved"] == [] and values["notRecorded"] == {},
              "Save recorded the Set's 83: %s" % values)
        with open(os.path.join(self.bench.root, SCHEME0.replace("0.cfg", "%d.cfg" % values["scheme"])), "rb") as f:
            stored = f.read()
        records = dict(struct.unpack("<Ii", stored[i:i + 8]) for i in range(0, len(stored) - 7, 8))
        check(records.get(34) == 83, "scheme %d's file holds brightness 83: %s" % (values["scheme"], records.get(34)))

    def test_values_in_force_not_recorded_are_marked(self):
        """In LPR mode, outside every window of the by-time choice, the sensor thread applies
        the scheme with day/night mode 0 from a copy: the record keeps its own mode, so
        the mode in force is not recorded (and a switch by a window sends the record again)."""
        sample = os.path.join(self.dir, "lpr-device")
        shutil.copytree(SAMPLE, sample)
        info = os.path.join(sample, "mnt/mtd/code/factory_setting/machineinfo.ini")
        with open(info) as f:
            text = f.read()
        check("deviceType=1\n" in text, "the sample's device type: %r" % text)
        with open(info, "w") as f:
            f.write(text.replace("deviceType=1\n", "deviceType=8\n"))  # a licence-plate camera
        modules = os.path.join(sample, "hd1/moduleConfig/moduleConfig.xml")
        with open(modules) as f:
            text = f.read()
        check("(isInfrared=1)" in text, "the sample's module detail names its infrared")
        with open(modules, "w") as f:
            f.write(text.replace("(isInfrared=1)", ""))  # no infrared marker: LPR mode
        bench = Workbench(self.program, ("--listen", "127.0.0.1:0", "--sample", sample))
        try:
            def post(path, body):
                status, answer = bench.request("POST", path, body)
                check(status == 200, "POST %s %s: %s %s" % (path, body, status, answer))
            # Day/night mode Night recorded in scheme 0; the clock inside scheme 0's window, then the choice by time.
            post("/api/live", {"144": 2})
            post("/api/save", {})
            post("/api/simulation", {"hour": 12, "minute": 0})
            post("/api/schedule", {"schemeMode": 1})

            def latest():
                switches = bench.get("/api/scheme")["switches"]
                return switches[-1] if switches else {}
            wait_for("the switch by scheme 0's window", lambda: latest().get("cause") == "time-window", 10)
            check(bench.get("/api/values")["notRecorded"] == {}, "in a window the record is in force")
            self.driver.get(bench.page_url())
            wait_for("the page to be ready", lambda: self.js("return document.body.dataset.ready"), 10)
            row = self.driver.find_element(By.CSS_SELECTOR, '.control[data-key="144"]')
            check("not-recorded" not in row.get_attribute("class"), "day/night mode not marked in the window")
            post("/api/simulation", {"hour": 20, "minute": 0})
            wait_for("the day/night fallback's switch", lambda: latest().get("cause") == "lpr-day-night", 10)
            values = bench.get("/api/values")
            check(values["notRecorded"] == {"144": 0} and values["saved"]["144"] == 2 and values["unsaved"] == [],
                  "the API names day/night mode in force 0, not recorded: %s" % values)
            wait_for("day/night mode marked", lambda: "not-recorded" in row.get_attribute("class"), 10)
            mark = row.find_element(By.CSS_SELECTOR, ".forced").get_attribute("textContent")
            check(mark == "in force 0, not recorded (record 2)", "the mark: %r" % mark)
            check("1 value in force not recorded" in self.driver.find_element(By.ID, "summary").text,
                  "the summary counts it")
            marked = self.driver.find_elements(By.CSS_SELECTOR, ".control.not-recorded")
            check(len(marked) == 1, "only day/night mode is marked: %s" % [m.get_attribute("data-key") for m in marked])
            self.axe("a value in force not recorded")
            post("/api/simulation", {"hour": 12, "minute": 0})
            wait_for("the mark gone when the window's switch sends the record again",
                     lambda: "not-recorded" not in row.get_attribute("class"), 10)
            check(bench.get("/api/values")["notRecorded"] == {}, "nothing in force unrecorded again")
        finally:
            code = bench.stop()
            self.load()
        check(code == 0, "the LPR workbench stopped with status %s" % code)

    def test_the_picture_stays_in_view_while_the_panels_are_worked(self):
        self.driver.set_window_size(1366, 768)
        for target in ("factory-reset", "schedule-rows", "day"):
            self.js("arguments[0].scrollIntoView({block: 'end'})", self.driver.find_element(By.ID, target))
            time.sleep(0.2)
            box = self.js("""const p = document.getElementById('picture').getBoundingClientRect();
                const bar = document.querySelector('.bar').getBoundingClientRect();
                const t = arguments[0].getBoundingClientRect();
                return {top: p.top, bottom: p.bottom, height: p.height, barBottom: bar.bottom,
                        targetTop: t.top, targetBottom: t.bottom, scrolled: document.querySelector('.side').scrollTop,
                        viewport: window.innerHeight};""", self.driver.find_element(By.ID, target))
            check(box["scrolled"] > 0 and box["targetBottom"] <= box["viewport"] + 1, "%s scrolled into view: %s" % (target, box))
            check(box["top"] >= box["barBottom"] - 1 and box["bottom"] <= box["viewport"] and box["height"] >= 150,
                  "the picture in view while %s is in view: %s" % (target, box))
        self.js("document.querySelector('.side').scrollTo(0, 0)")
        print("    axe-core ran over %d states: %s" % (len(self.axe_states), ", ".join(self.axe_states)))

    def test_screenshots_for_the_documentation(self):
        """Desktop (1366x768) and phone (390x844) screenshots with the day on its bar."""
        os.makedirs(self.out, exist_ok=True)
        self.js("document.getElementById('day').scrollIntoView({block: 'end'})")
        time.sleep(0.5)
        shots = [("workbench-desktop.png", 1366, 768, False), ("workbench-phone.png", 390, 844, True)]
        for name, width, height, mobile in shots:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            time.sleep(0.4)
            if mobile:
                self.js("document.getElementById('day').scrollIntoView({block: 'end'})")
                time.sleep(0.3)
                self.axe("at phone width")
            for directory in [self.out] + ([self.docs_dir] if self.docs_dir else []):
                self.driver.save_screenshot(os.path.join(directory, name))
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        errors = [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]
        check(not errors, "no console errors: %s" % errors)



DAY_TESTS = ["test_words_not_key_names", "test_fixed_choice_says_the_windows_are_not_in_use",
             "test_the_bar_is_the_librarys_decision_at_each_minute", "test_an_edit_is_drawn_before_it_is_saved",
             "test_switches_are_marks_on_the_day", "test_screenshots_for_the_documentation",
             "test_select_while_by_time_offers_the_fixed_choice", "test_onvif_set_not_persisted_is_an_unsaved_edit",
             "test_values_in_force_not_recorded_are_marked",
             "test_the_picture_stays_in_view_while_the_panels_are_worked"]


# ---- Bad requests -------------------------------------------------------------------

BIG = b"{" + b" " * (20 * 1024) + b"}"
NO_TOKEN = {"X-Workbench-Token": None}
OTHER_HOST = {"Host": "rebind.example:%(port)d"}

# (method, path, body as bytes, status, part of the message[, headers sent instead
# of the test client's own; None leaves one out; %(port)d is the port served])
BAD_REQUESTS = [
    # Requests another site could make: no token, a wrong one, not JSON, a foreign Origin.
    ("POST", "/api/live", b'{"34": 91}', 403, "missing or wrong token", NO_TOKEN),
    ("POST", "/api/live", b'{"34": 91}', 403, "missing or wrong token", {"X-Workbench-Token": "0" * 32}),
    ("GET", "/api/values", None, 403, "missing or wrong token", NO_TOKEN),
    ("GET", "/api/picture", None, 403, "missing or wrong token", NO_TOKEN),
    ("GET", "/api/feed?since=0&wait=1", None, 403, "missing or wrong token", NO_TOKEN),
    ("POST", "/api/live", b'{"34": 91}', 415, "takes application/json, not text/plain", {"Content-Type": "text/plain"}),
    ("POST", "/api/save", b"{}", 415, "not text/plain", {"Content-Type": "text/plain;charset=UTF-8"}),
    ("POST", "/api/reset", b"really=1", 415, "not application/x-www-form-urlencoded",
     {"Content-Type": "application/x-www-form-urlencoded"}),
    ("POST", "/api/live", b'{"34": 91}', 415, "not no type", {"Content-Type": None}),
    ("POST", "/api/live", b'{"34": 91}', 403, "cross-origin request refused", {"Origin": "http://127.0.0.1:1"}),
    ("POST", "/api/save", b"{}", 403, "cross-origin request refused", {"Origin": "null"}),
    ("POST", "/api/live", b'{"34": 91}', 403, "cross-origin request refused", {"Origin": "http://localhost:%(port)d"}),
    # Another name for the server (DNS rebinding), another port, none.
    ("GET", "/", None, 403, "is not this server's", OTHER_HOST),
    ("GET", "/api/values", None, 403, "is not this server's", OTHER_HOST),
    ("POST", "/api/live", b'{"34": 91}', 403, "is not this server's", OTHER_HOST),
    ("GET", "/api/values", None, 403, "is not this server's", {"Host": "127.0.0.1:1"}),
    ("GET", "/api/values", None, 403, "is not this server's", {"Host": "127.0.0.1"}),
    # Paths matched exactly; values beyond a number's range; bytes after the object; clock ranges.
    ("GET", "/indexXhtml", None, 404, "no such resource"),
    ("GET", "/index.html/", None, 404, "no such resource"),
    ("GET", "/workbench.jsx", None, 404, "no such resource"),
    ("POST", "/api/live", b'{"34": 1e400}', 400, "value out of range"),
    ("POST", "/api/live", b'{"34": -1e400}', 400, "value out of range"),
    ("POST", "/api/live", b'{"34": 60}\x00{"34": 61}', 400, "a NUL byte at offset 10"),
    ("POST", "/api/live", b'{"34": 60} {"34": 61}', 400, "malformed JSON"),
    ("POST", "/api/live", b'{"34": 60}x', 400, "malformed JSON"),
    ("POST", "/api/simulation", b'{"hour": -1, "minute": 0}', 400, "outside 0..23"),
    ("POST", "/api/simulation", b'{"hour": 1, "minute": 60}', 400, "outside 0..59"),
    ("POST", "/api/simulation", b'{"hour": 1, "minute": -1}', 400, "outside 0..59"),
    ("POST", "/api/simulation", b'{"hour": 1, "minute": 0, "second": 60}', 400, "outside 0..59"),
    ("POST", "/api/simulation", b'{"hour": 1, "minute": 0, "second": -1}', 400, "outside 0..59"),
    ("GET", "/api/feed?since=0&wait=31", None, 400, '"wait" must be a number of seconds'),
    ("GET", "/api/feed?since=0&wait=x", None, 400, '"wait" must be a number of seconds'),

    ("POST", "/api/live", b'{"34": ', 400, "malformed JSON"),
    ("POST", "/api/live", b"not json", 400, "malformed JSON"),
    ("POST", "/api/live", b"[34, 60]", 400, "must be a JSON object"),
    ("POST", "/api/live", b"{}", 400, "no values given"),
    ("POST", "/api/live", b'{"brightness": 60}', 400, 'unknown key "brightness"'),
    ("POST", "/api/live", b'{"99999": 1}', 400, 'unknown key "99999"'),
    ("POST", "/api/live", b'{"34": 60.5}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"34": "60"}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"34": true}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"34": null}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"34": 2147483648}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"34": -2147483649}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"2337": 61, "34": 1e3}', 400, "not a 32-bit integer"),
    ("POST", "/api/live", b'{"2337": 61, "34": 101}', 400, "outside the range 0..100"),
    ("POST", "/api/live", BIG, 413, "too large"),
    ("POST", "/api/save", b'{"now": 1}', 400, 'unknown key "now"'),
    ("POST", "/api/discard", b"{", 400, "malformed JSON"),
    ("POST", "/api/reset", b'{"really": 1}', 400, 'unknown key "really"'),
    ("POST", "/api/scheme", b'{"schem": 1}', 400, 'unknown key "schem"'),
    ("POST", "/api/scheme", b'{"scheme": 9}', 400, "outside 0..3"),
    ("POST", "/api/scheme", b'{"scheme": 1.0}', 400, "not a 32-bit integer"),
    ("POST", "/api/scheme", b'{"mode": 2}', 400, "outside 0..1"),
    ("POST", "/api/scheme", b"{}", 400, "nothing to set"),
    ("POST", "/api/simulation", b'{"hour": 24, "minute": 0}', 400, "outside 0..23"),
    ("POST", "/api/simulation", b'{"hour": 20}', 400, 'needs both "hour" and "minute"'),
    ("POST", "/api/simulation", b'{"daynight": "night"}', 400, "not a 32-bit integer"),
    ("POST", "/api/simulation", b'{"clock": "20:00"}', 400, 'unknown key "clock"'),
    ("POST", "/api/schedule", b'{"scheme": 2, "startHour": 22, "startMinute": 0, "endHour": 6, "endMinute": 0}', 400,
     "covers no time"),
    ("POST", "/api/schedule", b'{"scheme": 2, "startHour": 1}', 400, "a window needs"),
    ("POST", "/api/schedule", b'{"scheme": 2, "startHour": 0, "startMinute": 0, "endHour": 25, "endMinute": 0}', 400,
     "outside 0..24"),
    ("POST", "/api/schedule", b'{"schemeMode": 3}', 400, "outside 0..2"),
    ("GET", "/api/feed?since=abc", None, 400, '"since" must be a feed number'),
    ("GET", "/api/nothing", None, 404, "no such resource"),
    ("PUT", "/api/live", b'{"34": 60}', 404, "no such resource"),
]


# ---- Bad requests below HTTP's grammar: sockets, sizes, time ----

def send_raw(bench, head, body_parts=(), read=True, timeout=5):
    """Sends a request's head and body parts on a new connection; the first
    line of the answer ("" when the server closed without one) and whether the
    server cut the sending short."""
    c = socket.create_connection(("127.0.0.1", bench.port), timeout=timeout)
    cut = False
    try:
        try:
            c.sendall(head)
            for part in body_parts:
                c.sendall(part)
        except (BrokenPipeError, ConnectionResetError):
            cut = True
        if not read:
            return "", cut
        try:
            answer = c.recv(4096)
        except (ConnectionResetError, socket.timeout):
            answer = b""
        return answer.split(b"\r\n", 1)[0].decode("latin-1"), cut
    finally:
        c.close()


def api_head(bench, method, path, extra=b""):
    return (("%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Workbench-Token: %s\r\nContent-Type: application/json\r\n"
             % (method, path, bench.port, bench.token)).encode() + extra + b"\r\n")


def server_rss(bench):
    with open("/proc/%d/status" % bench.proc.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def chunked_body_over_the_bound(bench):
    body = b'{"34": ' + b" " * (20 * 1024) + b"1}"
    line, _ = send_raw(bench, api_head(bench, "POST", "/api/live", b"Transfer-Encoding: chunked\r\n"),
                       [b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"])
    return None if " 413 " in line else "a 20 KiB chunked body: %r, not 413" % line


def chunked_flood_cut_off(bench):
    rss = server_rss(bench)
    chunk = b"100000\r\n" + b" " * 0x100000 + b"\r\n"
    started = time.monotonic()
    line, cut = send_raw(bench, api_head(bench, "POST", "/api/live", b"Transfer-Encoding: chunked\r\n"),
                         [chunk] * 200)
    grown = server_rss(bench) - rss
    if not cut or " 200 " in line:
        return "200 chunks of 1 MiB were taken (answer %r)" % line
    if grown > 8 * 1024 * 1024 or time.monotonic() - started > 3:
        return "the flood cost %d bytes of memory, %.1f s" % (grown, time.monotonic() - started)
    return None


def headers_over_the_bound(bench):
    head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % bench.port
    line, cut = send_raw(bench, head, [b"X-Pad: " + b"a" * 1000 + b"\r\n"] * 100 * 1024)
    return None if " 431 " in line or (cut and " 200 " not in line) else "100 MiB of headers: %r" % line


def slow_clients_block_no_one(bench):
    """14 clients sending a byte every 3 s: others are served at once, and each
    slow one is cut at the request deadline; an idle keep-alive connection is
    closed after the idle time."""
    idle = http.client.HTTPConnection("127.0.0.1", bench.port, timeout=20)
    idle.request("GET", "/", headers={"Host": "127.0.0.1:%d" % bench.port})
    idle.getresponse().read()
    slow = [socket.create_connection(("127.0.0.1", bench.port), timeout=20) for _ in range(14)]
    for c in slow:
        c.sendall(b"GET /api/values HTTP/1.1\r\n")
    started = time.monotonic()
    status, _ = bench.request("GET", "/api/values")
    answered = time.monotonic() - started
    cut_after = []
    open_ = list(slow)
    next_byte = started + 3
    while open_ and time.monotonic() < started + 16:
        now = time.monotonic()
        for c in list(open_):
            try:
                c.setblocking(False)
                gone = c.recv(1) == b""
            except BlockingIOError:
                gone = False
            except ConnectionResetError:
                gone = True
            if not gone and now >= next_byte:
                try:
                    c.setblocking(True)
                    c.sendall(b"X")
                except (BrokenPipeError, ConnectionResetError):
                    gone = True
            if gone:
                cut_after.append(now - started)
                open_.remove(c)
        if now >= next_byte:
            next_byte += 3
        time.sleep(0.1)
    for c in slow:
        c.close()
    idle_closed = idle.sock is None or idle.sock.recv(1) == b""
    idle.close()
    if status != 200 or answered > 1:
        return "with 14 slow clients a request took %.1f s (HTTP %d)" % (answered, status)
    if len(cut_after) < len(slow) or max(cut_after) > 12:
        return "slow clients cut: %d of 14, latest after %s s" % (len(cut_after), max(cut_after or [0]))
    return None if idle_closed else "an idle keep-alive connection is still open after 14 s"


def keep_alive_clients_all_answered(bench):
    """64 keep-alive clients, 20 requests each, at once: every request answered."""
    failures = []

    def client():
        c = http.client.HTTPConnection("127.0.0.1", bench.port, timeout=20)
        try:
            for _ in range(20):
                c.request("GET", "/api/simulation", headers={"Host": "127.0.0.1:%d" % bench.port,
                                                             "X-Workbench-Token": bench.token})
                r = c.getresponse()
                r.read()
                if r.status != 200:
                    failures.append(r.status)
        except Exception as e:  # a closed connection or a timeout is a request not answered
            failures.append(repr(e))
        finally:
            c.close()

    threads = [threading.Thread(target=client) for _ in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return None if not failures else "%d of 1280 requests not answered: %s" % (len(failures), failures[:3])


def connections_per_client_bounded(bench):
    """One client's connections beyond the bound are refused; the server still serves."""
    conns = [socket.create_connection(("127.0.0.1", bench.port), timeout=2) for _ in range(120)]
    time.sleep(0.3)
    refused = 0
    for c in conns:
        c.setblocking(False)
        try:
            refused += c.recv(1) == b""
        except BlockingIOError:
            pass
        except ConnectionResetError:
            refused += 1
    for c in conns:
        c.close()
    time.sleep(0.3)
    return None if refused >= 120 - 96 else "only %d of 120 connections refused (at most 96 a client)" % refused


def answers_deny_framing(bench):
    for path in ("/", "/api/values"):
        status, headers, _ = bench.exchange("GET", path)
        csp = headers.get("Content-Security-Policy", "")
        if (status != 200 or headers.get("X-Frame-Options") != "DENY" or "frame-ancestors 'none'" not in csp or
                "script-src 'self'" not in csp or headers.get("X-Content-Type-Options") != "nosniff"):
            return "GET %s: HTTP %d, %s" % (path, status, dict(headers))
    return None


# (what is checked, the check: None when it holds, else what went wrong)
RAW_ROWS = [
    ("a chunked body over 16 KiB gets 413", chunked_body_over_the_bound),
    ("200 chunks of 1 MiB are cut off, memory stays", chunked_flood_cut_off),
    ("100 MiB of headers get 431 or are cut off", headers_over_the_bound),
    ("answers deny framing and carry a content policy", answers_deny_framing),
    ("64 keep-alive clients: every request answered", keep_alive_clients_all_answered),
    ("connections of one client are bounded", connections_per_client_bounded),
    ("slow clients block no one and are cut at the deadline", slow_clients_block_no_one),
]


def test_bad_requests(bench):
    """Each bad request gets its status and message, nothing is applied, the server keeps serving."""
    values = bench.get("/api/values")
    scheme = bench.get("/api/scheme")
    simulation = bench.get("/api/simulation")
    before = bench.scheme_file()
    sets = bench.get("/api/feed?since=0")["next"]
    problems = []
    for row in BAD_REQUESTS:
        method, path, body, status, message = row[:5]
        headers = {k: (v % {"port": bench.port} if v else v) for k, v in (row[5] if len(row) > 5 else {}).items()}
        got, data = bench.request(method, path, raw=body, headers=headers)
        text = data.get("error", "") if isinstance(data, dict) else repr(data)[:80]
        if got != status or message not in text:
            problems.append("%s %s %r: HTTP %d %r, expected %d with %r" % (method, path, (body or b"")[:40], got,
                                                                            text, status, message))
        check(bench.get("/api/scheme")["current"] == scheme["current"], "still serving after %s %s" % (method, path))
    for name, row in RAW_ROWS:
        try:
            problem = row(bench)
        except Exception as e:  # a socket error the row did not expect
            problem = "%s: %r" % (type(e).__name__, e)
        if problem:
            problems.append("%s: %s" % (name, problem))
        check(bench.get("/api/scheme")["current"] == scheme["current"], "still serving after %s" % name)
    check(not problems, "\n      ".join(problems))
    check(bench.get("/api/values") == values, "no value changed")
    check(bench.get("/api/scheme") == scheme, "no scheme changed")
    check(bench.get("/api/simulation")["daynight"] == simulation["daynight"], "the simulation is as it was")
    check(bench.scheme_file() == before, "the scheme file is as it was")
    new = [e for e in bench.get("/api/feed?since=%d" % sets)["entries"] if e["kind"] in ("isp", "video")]
    check(not new, "nothing reached the ISP or the video module: %s" % new)
    # A good request still works after all of them.
    status, data = bench.request("POST", "/api/live", {"34": 55})
    check(status == 200 and data["values"]["34"] == 55, "a good request after the bad ones: %s" % status)
    bench.request("POST", "/api/discard", {})


# ---- Listening beyond loopback -------------------------------------------------------

# (arguments, part of the refusal): each refused before anything starts, status 2.
OPTION_REFUSALS = [
    (["--listen", "0.0.0.0:0"], "serves beyond this machine"),
    (["--listen", "10.1.2.3:0"], "add --allow-remote and --password-file FILE"),
    (["--listen", "0.0.0.0:0", "--allow-remote"], "--allow-remote needs --password-file FILE"),
    (["--listen", "0.0.0.0:0", "--allow-remote", "--password-file", "SHORT"], "8 characters or more"),
    (["--listen", "0.0.0.0:0", "--allow-remote", "--password-file", "MISSING"], "No such file"),
    (["--listen", "127.0.0.1:0", "--password-file", "GOOD"], "a loopback address needs none"),
    (["--listen", "127.0.0.1:0", "--scene", "SHORT"], "not a PNG file"),
    (["--listen", "camera.example:0"], "takes an IPv4 address or localhost"),
]


def test_option_refusals(program):
    with tempfile.TemporaryDirectory(prefix="workbench-listen.") as d:
        files = {"SHORT": "abc\n", "GOOD": "a long enough password\n"}
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        problems = []
        for args, message in OPTION_REFUSALS:
            args = [os.path.join(d, a) if a in ("SHORT", "GOOD", "MISSING") else a for a in args]
            run = subprocess.run([program] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=20)
            if run.returncode != 2 or message not in run.stderr or "serving" in run.stdout:
                problems.append("%s: status %d, %r" % (" ".join(args), run.returncode, run.stderr.strip()[:160]))
        check(not problems, "\n      ".join(problems))


def remote_check(program):
    """Inside a network namespace of its own (only its loopback exists, so
    nothing is reachable from outside): the workbench on every address, with a
    password file. Prints what failed; exits 1 then."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    import urllib.error
    import urllib.request

    class DigestHandler(urllib.request.HTTPDigestAuthHandler):
        # Python's digest client knows "MD5" only in capitals; the name is case-blind (RFC 7616).
        def get_algorithm_impls(self, algorithm):
            return super().get_algorithm_impls(algorithm.upper())

    problems = []
    with tempfile.TemporaryDirectory(prefix="workbench-remote.") as d:
        password_file = os.path.join(d, "password")
        with open(password_file, "w") as f:
            f.write("correct horse battery\n")
        os.chmod(password_file, 0o600)
        bench = Workbench(program, ["--listen", "0.0.0.0:0", "--allow-remote", "--password-file", password_file])
        try:
            if not any("WARNING: serving beyond this machine" in line for line in bench.lines):
                problems.append("no warning on start: %s" % bench.lines)

            def get(path, password=None, token=True):
                opener = urllib.request.build_opener()
                if password is not None:
                    manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
                    manager.add_password(None, bench.url, "workbench", password)
                    opener = urllib.request.build_opener(DigestHandler(manager))
                req = urllib.request.Request(bench.url.rstrip("/") + path)
                if token:
                    req.add_header("X-Workbench-Token", bench.token)
                try:
                    with opener.open(req, timeout=10) as r:
                        return r.status
                except urllib.error.HTTPError as e:
                    return e.code

            for path, password, token, status in [("/", None, True, 401), ("/api/values", None, True, 401),
                                                  ("/", "wrong password", True, 401),
                                                  ("/", "correct horse battery", True, 200),
                                                  ("/api/values", "correct horse battery", True, 200),
                                                  ("/api/values", "correct horse battery", False, 403)]:
                got = get(path, password, token)
                if got != status:
                    problems.append("GET %s (password %r, token %s): HTTP %d, expected %d" % (path, password, token,
                                                                                          got, status))
            got, data = bench.request("GET", "/", headers={"Host": "rebind.example:%d" % bench.port})
            if got != 403:
                problems.append("a name for the server on every address: HTTP %d" % got)
        finally:
            if bench.stop() != 0:
                problems.append("stopped with status %s" % bench.proc.returncode)
    for p in problems:
        print(p)
    return 1 if problems else 0


def network_namespace():
    """The command prefix that runs a program in a network namespace of its own:
    unshare -rn (a user namespace, no root needed), or as root unshare -n where
    user namespaces are refused (a chroot, a restricted container). Fails
    naming the Debian package of a missing tool, or with unshare's reason."""
    for tool, package in (("unshare", "util-linux"), ("ip", "iproute2")):
        check(shutil.which(tool), "%s not found (Debian package %s)" % (tool, package))
    tried = []
    for prefix in (["unshare", "-rn"], ["unshare", "-n"]) if os.geteuid() == 0 else (["unshare", "-rn"],):
        probe = subprocess.run(prefix + ["true"], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        if probe.returncode == 0:
            return prefix
        tried.append("%s: %s" % (" ".join(prefix), probe.stderr.strip()))
    check(False, "no network namespace could be made (%s)" % "; ".join(tried))


def test_listen_beyond_loopback(program):
    run = subprocess.run(network_namespace() + [sys.executable, os.path.abspath(__file__), "--server", program,
                                                "--remote-check"], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
    check(run.returncode == 0, "in a network namespace of its own (status %d):\n      %s" % (
        run.returncode, (run.stdout + run.stderr).strip().replace("\n", "\n      ")))


# ---- Running ------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="the sensor-workbench program")
    parser.add_argument("--out", default="build/web", help="directory for the screenshots")
    parser.add_argument("--docs", help="also write the documentation's screenshots (workbench-desktop.png, "
                        "workbench-phone.png) into this directory")
    parser.add_argument("--remote-check", action="store_true", help=argparse.SUPPRESS)  # run inside a namespace
    args = parser.parse_args()
    if args.remote_check:
        return remote_check(args.server)

    started = time.monotonic()
    passed, failed = 0, 0
    bench = Workbench(args.server)
    root = bench.root
    print("workbench at %s (device tree %s)" % (bench.url, root))
    page = None

    def run(name, function):
        nonlocal passed, failed
        t = time.monotonic()
        try:
            function()
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.monotonic() - t))
        except Exception as e:  # a failed check or a browser error: report it and go on
            failed += 1
            detail = str(e) if isinstance(e, Failure) else traceback.format_exc()
            print("FAIL %s: %s" % (name, detail))

    try:
        page = PageTests(bench, args.out, args.docs)
        for name in ["test_loads_without_console_errors", "test_every_control_present_with_type_and_value",
                     "test_brightness_reaches_the_isp_and_brightens_the_picture", "test_night_turns_the_picture_grey",
                     "test_save_changes_the_scheme_file", "test_reload_shows_the_saved_value",
                     "test_discard_returns_the_isp_to_the_saved_value", "test_empty_number_field_sends_nothing",
                     "test_factory_values_shown_and_tab_reset", "test_scheme_switch_asks_before_dropping_changes",
                     "test_open_page_asks_nothing_while_nothing_changes", "test_clock_input_takes_the_24_hour_form",
                     "test_other_sites_cannot_change_anything", "test_clock_change_switches_scheme_on_the_page",
                     "test_schedule_edits_every_window_without_switching",
                     "test_factory_reset_brings_factory_values_back", "test_screenshots_and_phone_width"]:
            run(name, getattr(page, name))
        day = DayTests(args.server, args.out, args.docs)
        try:
            for name in DAY_TESTS:
                run(name, getattr(day, name))
        finally:
            run("the second workbench stopped cleanly", day.close)
        run("test_bad_requests", lambda: test_bad_requests(bench))
        run("test_option_refusals", lambda: test_option_refusals(args.server))
        run("test_listen_beyond_loopback", lambda: test_listen_beyond_loopback(args.server))
        run("test_lost_connection_disables_the_controls", page.test_lost_connection_disables_the_controls)
    finally:
        if page is not None:
            page.close()
        code = bench.stop()
        if code != 0:
            failed += 1
            print("FAIL the workbench stopped with status %s:\n%s" % (code, "".join(bench.lines[-20:])))
        elif os.path.exists(root):
            failed += 1
            print("FAIL the working copy %s was left behind" % root)
        else:
            passed += 1
            print("PASS the workbench stopped cleanly on SIGINT and removed its working copy")
    print("web stage: %.1f s; screenshots in %s" % (time.monotonic() - started, args.out))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
