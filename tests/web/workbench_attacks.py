#!/usr/bin/python3
"""The workbench's server under a hostile neighbour: connections held from
loopback and from the network, long polls, replayed logins, requests that
libmicrohttpd reads in more than one way, and the server's bounds.

As a test (the default) each attack is small and every check waits generously,
so the result does not depend on how loaded the machine is: every request of
the user is answered, whatever the attacker holds. With --bench the attacks are
full size and the figures are printed: the share of the user's requests
answered within 1 s, replays accepted, a polling ONVIF client's refusals.

The remote-mode attacks run inside a network namespace of their own
(unshare -rn), with addresses added to its loopback. Prints "N passed, M
failed" last; exits 1 when a check failed.

Usage: workbench_attacks.py --server PATH [--bench] [--vms-seconds N]
"""
import argparse
import base64
import hashlib
import http.client
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

BENCH = False


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


STARTED = []  # every workbench started, to check how each stopped


class Workbench:
    """sensor-workbench with its own working copy, on a free port."""

    def __init__(self, program, args=("--listen", "127.0.0.1:0"), host="127.0.0.1"):
        STARTED.append(self)
        self.lines = []
        self.host = host
        self.proc = subprocess.Popen([program] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        self.ready = threading.Event()
        self.port = None
        self.token = None
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(30) or self.port is None:
            self.stop()
            raise RuntimeError("the workbench did not start:\n" + "".join(self.lines[-20:]))

    def _read(self):
        pattern = re.compile(r"^sensor-workbench: serving http://[0-9.]+:(\d+)/#token=([0-9a-f]{32}) ")
        for line in self.proc.stdout:
            self.lines.append(line)
            m = pattern.match(line)
            if m:
                self.port, self.token = int(m.group(1)), m.group(2)
                self.ready.set()
        self.ready.set()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def head(bench, method, path, token=True, extra=""):
    text = "%s %s HTTP/1.1\r\nHost: %s:%d\r\n" % (method, path, bench.host, bench.port)
    if token:
        text += "X-Workbench-Token: %s\r\n" % bench.token
    return (text + extra + "\r\n").encode()


def exchange(bench, method, path, token=True, body=None, extra="", source=None, timeout=15):
    """(status, headers as lower-case dict, body) of one request on its own connection."""
    c = http.client.HTTPConnection(bench.host, bench.port, timeout=timeout,
                                   source_address=(source, 0) if source else None)
    try:
        headers = {"Host": "%s:%d" % (bench.host, bench.port)}
        if token:
            headers["X-Workbench-Token"] = bench.token
        if body is not None:
            headers["Content-Type"] = "application/json"
        for line in filter(None, extra.split("\r\n")):
            name, value = line.split(": ", 1)
            headers[name] = value
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


def raw_answer(bench, data, timeout=10, source=None):
    """The status line of the answer to raw bytes ("" when the server closed without one), and seconds taken."""
    s = socket.create_connection((bench.host, bench.port), timeout=timeout,
                                 source_address=(source, 0) if source else None)
    started = time.monotonic()
    try:
        s.sendall(data)
        got = b""
        while b"\r\n" not in got:
            part = s.recv(4096)
            if not part:
                break
            got += part
        return got.split(b"\r\n", 1)[0].decode("latin-1"), time.monotonic() - started
    except (ConnectionResetError, socket.timeout):
        return "", time.monotonic() - started
    finally:
        s.close()


def read_answer(s):
    """One whole answer (head and body, by its Content-Length) from a socket."""
    data = b""
    while True:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            m = re.search(rb"\r\ncontent-length: *(\d+)", data[:end].lower())
            if m is None or len(data) >= end + 4 + int(m.group(1)):
                return data
        part = s.recv(65536)
        if not part:
            return data
        data += part


# ---- The attacker ----------------------------------------------------------------

class Attacker:
    """Holds connections open from its source addresses: plain connects that
    send nothing, connections that ask for p_request again and again, each
    reopened as soon as the server closes it."""

    def __init__(self, host, port, sources, plain, asking, request=b""):
        self.host, self.port, self.request = host, port, request
        self.wanted = [(src, False) for src in sources for _ in range(plain)] + \
                      [(src, True) for src in sources for _ in range(asking)]
        self.stopping = False
        self.error = None
        self.opened = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _open(self, source, asking):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.bind((source, 0))
            s.connect_ex((self.host, self.port))
        except OSError:
            s.close()
            return None
        self.opened += 1
        return [s, source, asking, False]

    def _run(self):
        try:
            self._attack()
        except Exception as e:  # reported by stop: an attack that died proves nothing
            self.error = e

    def _attack(self):
        held = []
        while not self.stopping:
            while len(held) < len(self.wanted):
                source, asking = self.wanted[len(held)]
                entry = self._open(source, asking)
                if entry is None:
                    break
                held.append(entry)
            # poll, not select: the attacker holds more than FD_SETSIZE sockets.
            poller = select.poll()
            for e in held:
                poller.register(e[0], select.POLLIN | (select.POLLOUT if e[2] and not e[3] else 0))
            events = dict(poller.poll(50))
            for e in list(held):
                s = e[0]
                ready = events.get(s.fileno(), 0)
                if ready & select.POLLOUT:
                    try:
                        s.send(self.request)
                        e[3] = True
                    except OSError:
                        pass
                if ready & (select.POLLIN | select.POLLHUP | select.POLLERR):
                    try:
                        data = s.recv(65536)
                    except BlockingIOError:
                        continue
                    except OSError:
                        data = b""
                    if not data:
                        s.close()
                        held.remove(e)
                    elif e[2]:
                        e[3] = False  # answered: ask again on the same connection (when it stays open)
            time.sleep(0.01)
        for e in held:
            e[0].close()

    def stop(self):
        self.stopping = True
        self.thread.join()
        check(self.error is None, "the attacker stopped on %r" % self.error)


def user_requests(bench, count, pause, source=None, extra_for=None):
    """The page's requests while an attack runs: (seconds of each, problems)."""
    times, problems = [], []
    for i in range(count):
        path, token = [("/api/values", True), ("/", False), ("/api/scheme", True)][i % 3]
        started = time.monotonic()
        try:
            extra = extra_for(path) if extra_for else ""
            status, _, _ = exchange(bench, "GET", path, token=token, source=source, extra=extra)
            if status != 200:
                problems.append("GET %s: HTTP %d" % (path, status))
        except Exception as e:  # a reset or a timeout: not answered
            problems.append("GET %s: %r" % (path, e))
        times.append(time.monotonic() - started)
        time.sleep(pause)
    return times, problems


def share_within(times, limit=1.0):
    return 100.0 * sum(1 for t in times if t <= limit) / max(1, len(times))


FIGURES = []


def figure(text):
    FIGURES.append(text)
    print("  figure: " + text)


# ---- Loopback ------------------------------------------------------------------

def test_lockout_on_loopback(program):
    """Every connection the attacker can open from 127.0.0.1-3 (plain connects,
    and connections asking for the page again and again): the user's page is
    answered, token-less answers close their connection."""
    bench = Workbench(program)
    try:
        size = 400 if BENCH else 120
        ask = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % bench.port
        problems = []
        # From the browser's own address alone (past its 96), then from three (past the 192 of all).
        for sources in (["127.0.0.1"], ["127.0.0.1", "127.0.0.2", "127.0.0.3"]):
            attacker = Attacker("127.0.0.1", bench.port, sources, size, size // 3, ask)
            time.sleep(1.0)
            times, not_answered = user_requests(bench, 300 if BENCH else 20, 0.05)
            attacker.stop()
            figure("loopback, attacker holding %d connections from %d address(es) (%d opened): %.1f%% of %d "
                   "requests answered within 1 s (slowest %.2f s), %d not answered" % (
                       len(attacker.wanted), len(sources), attacker.opened, share_within(times), len(times),
                       max(times), len(not_answered)))
            problems += not_answered
        check(not problems, "not answered: %s" % problems[:5])
        status, headers, _ = exchange(bench, "GET", "/", token=False)
        check(status == 200 and headers.get("connection") == "close", "a token-less answer keeps its connection")
        status, headers, _ = exchange(bench, "GET", "/api/values")
        check(status == 200 and headers.get("connection") != "close", "an answer with the token closes")
    finally:
        bench.stop()


def test_long_polls_bounded_and_woken(program):
    """150 long polls with the token from one client: at most kLongPollsPerClient
    (32) wait, the others answer at once; a change wakes the waiting ones with
    the new entry; no poll is reset."""
    bench = Workbench(program)
    try:
        status, _, body = exchange(bench, "GET", "/api/feed?since=0")
        last = int(re.search(rb'"next":(\d+)', body).group(1))
        count = 150
        polls = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", bench.port), timeout=60)
            s.sendall(head(bench, "GET", "/api/feed?since=%d&wait=30" % last))
            polls.append(s)
        answered_early = 0
        deadline = time.monotonic() + 20
        waiting = list(polls)
        quiet_since = time.monotonic()
        # Until every poll is in: the count stays put for a second.
        while time.monotonic() < deadline and (len(waiting) > 32 or time.monotonic() - quiet_since < 1):
            r, _, _ = select.select(waiting, [], [], 0.2)
            for s in r:
                waiting.remove(s)
                answered_early += 1
                quiet_since = time.monotonic()
        # Those beyond the client's connections may have been cut before they were read: fewer may wait.
        check(0 < len(waiting) <= 32, "%d long polls still wait (at most 32 a client)" % len(waiting))
        started = time.monotonic()
        try:
            status, _, _ = exchange(bench, "POST", "/api/live", body=b'{"34": 57}')
        except OSError as e:
            raise Failure("the change was not answered: %r" % e)
        check(status == 200, "the change: HTTP %d" % status)
        woken, problems = 0, []
        for s in waiting:
            try:
                data = read_answer(s)
                if b" 200 " in data.split(b"\r\n", 1)[0] and b'"entries":[{' in data:
                    woken += 1
                else:
                    problems.append(data[-160:])
            except OSError as e:
                problems.append(repr(e))
        figure("150 long polls from one client: %d answered at once, %d waited and %d of them woken by the change "
               "within %.2f s" % (answered_early, len(waiting), woken, time.monotonic() - started))
        check(woken == len(waiting) and time.monotonic() - started < 10, "long polls not woken: %s" % problems[:3])
        for s in polls:
            s.close()
    finally:
        bench.stop()


def test_connection_caps(program):
    """Connections from several loopback addresses past the total cap (192):
    the oldest are closed, no more than the cap stay open."""
    bench = Workbench(program)
    try:
        held = []
        for i in range(300):
            s = socket.socket()
            s.bind(("127.0.0.%d" % (2 + i % 4), 0))
            s.connect(("127.0.0.1", bench.port))
            held.append(s)
        for s in held:
            s.setblocking(False)
        # The server takes them in as fast as it can: until no more than the cap are open, or 4 s (before
        # the idle ones would be closed after their 5 s anyway).
        deadline = time.monotonic() + 4
        while True:
            open_ = 0
            for s in held:
                try:
                    open_ += s.recv(1) != b""
                except BlockingIOError:
                    open_ += 1
                except OSError:
                    pass
            if open_ <= 192 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for s in held:
            s.close()
        check(0 < open_ <= 192, "%d of 300 connections from four addresses open (at most 192)" % open_)
    finally:
        bench.stop()


def test_request_bounds(program):
    """Requests read more than one way, oversized ones, and the bounds of the
    long poll and of a kept-alive connection."""
    with tempfile.TemporaryDirectory(prefix="workbench-attacks.") as d:
        password = os.path.join(d, "onvif")
        with open(password, "w") as f:
            f.write("onvif pass\n")
        bench = Workbench(program, ["--listen", "127.0.0.1:0", "--onvif-user", "admin", "--onvif-password-file",
                                    password])
        try:
            problems = []
            many = "&".join("a%d=1" % i for i in range(1500))
            live = "Content-Type: application/json\r\n"
            rows = [
                ("two Content-Length", head(bench, "POST", "/api/live", extra=live + "Content-Length: 10\r\n"
                                            "Content-Length: 12\r\n") + b'{"34": 50}', " 400 "),
                ("Content-Length with chunked", head(bench, "POST", "/api/live", extra=live + "Content-Length: 10\r\n"
                                                     "Transfer-Encoding: chunked\r\n") +
                 b'a\r\n{"34": 50}\r\n0\r\n\r\n', " 400 "),
                ("two Host headers", head(bench, "GET", "/api/values", extra="Host: rebind.example\r\n"), " 400 "),
                ("1,500 query parameters", head(bench, "GET", "/api/feed?" + many), " 414 "),
                ("1,500 query parameters, no token", head(bench, "GET", "/?" + many, token=False), " 414 "),
                # The bound on both sides: 64 parameters are read, 65 are not.
                ("64 query parameters", head(bench, "GET", "/api/values?" + "&".join("a%d=1" % i for i in range(64))),
                 " 200 "),
                ("65 query parameters", head(bench, "GET", "/api/values?" + "&".join("a%d=1" % i for i in range(65))),
                 " 414 "),
                ("Content-Length 20000 (headers only)", head(bench, "POST", "/api/live",
                                                              extra=live + "Content-Length: 20000\r\n"), " 413 "),
            ]
            for name, data, status in rows:
                line, seconds = raw_answer(bench, data)
                if status not in line or seconds > 5:
                    problems.append("%s: %r after %.1f s, expected%s" % (name, line, seconds, status))
            status, _, body = exchange(bench, "GET", "/onvif/device_service", token=False)
            if status != 405 or b"only POST is served here" not in body:
                problems.append("GET on the ONVIF path: HTTP %d %r" % (status, body[:80]))
            # A long poll with nothing new ends after its wait, not at the next entry.
            status, _, body = exchange(bench, "GET", "/api/feed?since=0")
            nxt = int(re.search(rb'"next":(\d+)', body).group(1))
            started = time.monotonic()
            try:
                status, _, body = exchange(bench, "GET", "/api/feed?since=%d&wait=1" % nxt, timeout=20)
            except OSError as e:  # not answered within 20 s
                status, body = 0, repr(e).encode()
            waited = time.monotonic() - started
            if status != 200 or b'"entries":[]' not in body or not 0.9 <= waited < 10:
                problems.append("a 1 s long poll: HTTP %d after %.1f s %r" % (status, waited, body[:80]))
            # One kept-alive connection: the answer to its 1000th request closes it.
            c = http.client.HTTPConnection("127.0.0.1", bench.port, timeout=20)
            closes = []
            for i in range(1000):
                c.request("GET", "/api/simulation", headers={"Host": "127.0.0.1:%d" % bench.port,
                                                             "X-Workbench-Token": bench.token})
                r = c.getresponse()
                r.read()
                if r.getheader("Connection", "") == "close":
                    closes.append(i + 1)
                    break
            c.close()
            if closes != [1000]:
                problems.append("a kept-alive connection closed after requests %s, not 1000" % closes)
            check(not problems, "\n      ".join(problems))
        finally:
            bench.stop()


def onvif_envelope(password, nonce, created, body):
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header>'
            '<Security s:mustUnderstand="1" xmlns="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-wssecurity-secext-1.0.xsd"><UsernameToken><Username>admin</Username>'
            '<Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0'
            '#PasswordDigest">%s</Password><Nonce>%s</Nonce><Created xmlns="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-wssecurity-utility-1.0.xsd">%s</Created></UsernameToken></Security></s:Header>'
            '<s:Body>%s</s:Body></s:Envelope>' % (digest, base64.b64encode(nonce).decode(), created, body)).encode()


DEVICE_INFORMATION = '<GetDeviceInformation xmlns="http://www.onvif.org/ver10/device/wsdl"/>'
DATE_AND_TIME = '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"/>'


def onvif_post(bench, data, source=None):
    c = http.client.HTTPConnection(bench.host, bench.port, timeout=15, source_address=(source, 0) if source else None)
    try:
        c.request("POST", "/onvif/device_service", body=data,
                  headers={"Host": "%s:%d" % (bench.host, bench.port), "Content-Type": "application/soap+xml"})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def test_onvif_options_and_logins(program, vms_seconds):
    """--onvif-user and --onvif-password-file go together; a password file with
    a CRLF line end gives the password without CR; a polling VMS is never
    refused and no token is taken twice beyond the second of its first use."""
    with tempfile.TemporaryDirectory(prefix="workbench-attacks.") as d:
        password = os.path.join(d, "onvif")
        with open(password, "wb") as f:
            f.write(b"onvif pass\r\n")
        problems = []
        for args in (["--onvif-user", "admin"], ["--onvif-password-file", password]):
            try:
                run = subprocess.run([program, "--listen", "127.0.0.1:0"] + args, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=20)
            except subprocess.TimeoutExpired:
                problems.append("%s: still serving after 20 s" % args)
                continue
            if run.returncode != 2 or "go together" not in run.stderr:
                problems.append("%s: status %d %r" % (args, run.returncode, run.stderr[-120:]))
        bench = Workbench(program, ["--listen", "127.0.0.1:0", "--onvif-user", "admin", "--onvif-password-file",
                                    password])
        try:
            created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
            status, body = onvif_post(bench, onvif_envelope("onvif pass", b"crlf-1", created, DEVICE_INFORMATION))
            if status != 200:
                problems.append("the password without its CR: HTTP %d %r" % (status, body[-200:]))
            # The same token: again at once taken, 1.05 s later refused.
            token = onvif_envelope("onvif pass", b"again-1", created, DEVICE_INFORMATION)
            statuses = [onvif_post(bench, token)[0]]
            first = time.monotonic()  # the server took it before its answer came
            time.sleep(max(0.0, 1.05 - (time.monotonic() - first)))
            statuses.append(onvif_post(bench, token)[0])
            if statuses[1] != 400:
                problems.append("an identical token 1.05 s later: HTTP %s" % statuses)
            # A VMS polling with 20 logins a second.
            refused, sent, i = 0, 0, 0
            end = time.monotonic() + vms_seconds
            sent_tokens = []
            while time.monotonic() < end:
                t = time.monotonic()
                created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
                token = onvif_envelope("onvif pass", b"vms-%d" % i, created, DEVICE_INFORMATION)
                s, _ = onvif_post(bench, token)
                refused += s != 200
                sent += 1
                i += 1
                sent_tokens = (sent_tokens + [(time.monotonic(), token)])[-40:]
                time.sleep(max(0.0, 0.05 - (time.monotonic() - t)))
            # The oldest 20 of the last 40, sent again more than a second after their first use.
            time.sleep(max(0.0, 1.05 - (time.monotonic() - sent_tokens[19][0])))
            replays = sum(onvif_post(bench, token)[0] == 200 for _, token in sent_tokens[:20])
            figure("ONVIF client polling at 20 logins/s for %d s: %d of %d refused; %d replays of 20 accepted" % (
                vms_seconds, refused, sent, replays))
            if refused or replays:
                problems.append("polling VMS: %d of %d refused, %d replays accepted" % (refused, sent, replays))
        finally:
            bench.stop()
        check(not problems, "\n      ".join(problems))


# ---- Remote mode, in a network namespace -----------------------------------------

SERVER, ATTACKERS, USER = "10.9.0.1", ["10.9.0.2", "10.9.0.3"], "10.9.0.4"


class Digest:
    """A digest client that tells its nonce count, so requests can be replayed."""

    def __init__(self, bench, password):
        self.bench, self.password = bench, password
        self.nonce, self.opaque, self.nc = None, None, 0
        self.counts = {}

    def challenge(self, method="GET", path="/"):
        # libmicrohttpd's nonce is made for one method and path.
        status, headers, _ = exchange(self.bench, method, path, token=False, source=USER,
                                      body=b"{}" if method == "POST" else None)
        challenge = headers.get("www-authenticate", "")
        nonce = re.search(r'nonce="([^"]+)"', challenge).group(1)
        self.opaque = re.search(r'opaque="([^"]+)"', challenge).group(1)
        # The same nonce again (libmicrohttpd makes one a second for a path): its count goes on, as clients keep it.
        if self.nonce is not None:
            self.counts[self.nonce] = self.nc
        self.nonce, self.nc = nonce, self.counts.get(nonce, 0)

    def header(self, method, path, nc=None, algorithm="MD5"):
        if nc is None:
            nc = self.nc + 1
        self.nc = max(self.nc, nc)
        md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
        cnonce = "c%08x" % nc
        ha1 = md5("workbench:sensor-workbench:" + self.password)
        ha2 = md5("%s:%s" % (method, path))
        response = md5("%s:%s:%08x:%s:auth:%s" % (ha1, self.nonce, nc, cnonce, ha2))
        return ('Authorization: Digest username="workbench", realm="sensor-workbench", nonce="%s", uri="%s", '
                'algorithm=%s, response="%s", opaque="%s", qop=auth, nc=%08x, cnonce="%s"\r\n' % (
                    self.nonce, path, algorithm, response, self.opaque, nc, cnonce))


def remote_attacks(program):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in [SERVER] + ATTACKERS + [USER]:
        subprocess.run(["ip", "addr", "add", address + "/32", "dev", "lo"], check=True)
    problems = []
    with tempfile.TemporaryDirectory(prefix="workbench-remote.") as d:
        files = {"page": b"correct horse battery\r\n", "onvif": b"onvif pass\n"}
        for name, text in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(text)
            os.chmod(os.path.join(d, name), 0o600)
        bench = Workbench(program, ["--listen", "0.0.0.0:0", "--allow-remote", "--password-file",
                                    os.path.join(d, "page"), "--onvif-user", "admin", "--onvif-password-file",
                                    os.path.join(d, "onvif")], host=SERVER)
        try:
            digest = Digest(bench, "correct horse battery")
            digest.challenge("GET", "/api/values")
            # The password is the file's first line without its CR.
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER, extra=digest.header("GET", "/api/values"))
            if status != 200:
                problems.append("digest with the password without CR: HTTP %d" % status)
            # Replays: the same (nonce, nc) again, an older nc after a newer one, another algorithm claimed.
            digest.challenge("POST", "/api/discard")
            captured = digest.header("POST", "/api/discard")
            replayed = 0
            for attempt in range(2):
                status, _, _ = exchange(bench, "POST", "/api/discard", body=b"{}", source=USER, extra=captured)
                if attempt == 0 and status != 200:
                    problems.append("the first use of a digest: HTTP %d" % status)
                replayed += attempt > 0 and status == 200
            # As a passive observer replays: nc=1 again after nc=2, nc=2 again after nc=9.
            digest.nonce = None
            digest.counts.clear()
            digest.challenge("GET", "/api/scheme")
            while digest.nc != 0:  # a nonce of its own, counted from 1
                time.sleep(0.2)
                digest.challenge("GET", "/api/scheme")
            first, second = digest.header("GET", "/api/scheme"), digest.header("GET", "/api/scheme")
            ninth = digest.header("GET", "/api/scheme", nc=9)
            for sent, replay in ((first, False), (second, False), (first, True), (ninth, False), (second, True)):
                status, _, _ = exchange(bench, "GET", "/api/scheme", source=USER, extra=sent)
                if replay:
                    replayed += status == 200
                elif status != 200:
                    problems.append("a fresh digest count: HTTP %d" % status)
            digest.challenge("GET", "/api/values")
            later = digest.header("GET", "/api/values", nc=9)
            exchange(bench, "GET", "/api/values", source=USER, extra=later)
            older = digest.header("GET", "/api/values", nc=5)
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER, extra=older)
            if status != 200:
                problems.append("an unused nc below the highest: HTTP %d" % status)
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER, extra=older)
            replayed += status == 200
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER, extra=later)
            replayed += status == 200
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER,
                                    extra=digest.header("GET", "/api/values", algorithm="SHA-256"))
            if status != 401:
                problems.append("an MD5 response claimed as SHA-256: HTTP %d" % status)
            status, _, _ = exchange(bench, "GET", "/api/values", source=USER,
                                    extra=digest.header("GET", "/api/values", algorithm="MD5-sess"))
            if status != 401:
                problems.append("an MD5 response claimed as MD5-sess: HTTP %d" % status)
            figure("digest replays accepted: %d of 6" % replayed)
            if replayed:
                problems.append("%d digest replays accepted" % replayed)

            # Two addresses hold every connection they can, with login-free ONVIF requests and plain connects.
            size = 150
            request = b"POST /onvif/device_service HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/soap+xml\r\n" \
                      b"Content-Length: %d\r\n\r\n" % (SERVER.encode(), bench.port, len(DATE_AND_TIME)) + \
                      DATE_AND_TIME.encode()
            attacker = Attacker(SERVER, bench.port, ATTACKERS, size, size, request)
            time.sleep(1.0)
            # The user's kept-alive connection, idle for a while, is not the one taken: the attackers hold more.
            kept = http.client.HTTPConnection(SERVER, bench.port, timeout=15, source_address=(USER, 0))
            digest.challenge("GET", "/api/values")
            try:
                for attempt in range(2):
                    name, value = digest.header("GET", "/api/values").rstrip("\r\n").split(": ", 1)
                    kept.request("GET", "/api/values", headers={"Host": "%s:%d" % (SERVER, bench.port),
                                                                "X-Workbench-Token": bench.token, name: value})
                    r = kept.getresponse()
                    r.read()
                    if r.status != 200:
                        problems.append("the kept-alive connection's request %d: HTTP %d" % (attempt + 1, r.status))
                    time.sleep(1.5)
            except (OSError, http.client.HTTPException) as e:
                problems.append("the user's idle kept-alive connection was taken: %r" % e)
            finally:
                kept.close()
            lock = threading.Lock()

            def extra_for(path):
                with lock:
                    digest.challenge("GET", path)
                    return digest.header("GET", path)

            times, not_answered = user_requests(bench, 200 if BENCH else 30, 0.05, source=USER, extra_for=extra_for)
            attacker.stop()
            figure("remote mode, 2 addresses holding %d connections (%d opened): %.1f%% of %d digest requests "
                   "answered within 1 s (slowest %.2f s), %d not answered" % (
                       len(attacker.wanted), attacker.opened, share_within(times), len(times), max(times),
                       len(not_answered)))
            if not_answered:
                problems.append("not answered under the attack: %s" % not_answered[:5])
        finally:
            if bench.stop() != 0:
                problems.append("stopped with status %s" % bench.proc.returncode)
    for p in problems:
        print(p)
    return 1 if problems else 0


def test_remote_mode(program):
    """In a network namespace of its own: digest replays refused, and two
    addresses holding connections lock the page's user out of nothing."""
    args = [sys.executable, os.path.abspath(__file__), "--server", program, "--remote"] + (["--bench"] if BENCH else [])
    run = subprocess.run(["unshare", "-rn"] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=300)
    for line in run.stdout.splitlines():
        if line.startswith("  figure: "):
            figure(line[10:])
    check(run.returncode == 0, "in a network namespace (status %d):\n      %s" % (
        run.returncode, "\n      ".join(line for line in (run.stdout + run.stderr).splitlines()
                                         if not line.startswith("  figure: ") and "dnaParam" not in line)))


def main():
    global BENCH
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="the sensor-workbench program")
    parser.add_argument("--bench", action="store_true", help="full-size attacks; print the figures")
    parser.add_argument("--vms-seconds", type=int, default=None, help="how long the ONVIF client polls")
    parser.add_argument("--only", help="run only the tests whose name holds this")
    parser.add_argument("--remote", action="store_true", help=argparse.SUPPRESS)  # inside the namespace
    args = parser.parse_args()
    BENCH = args.bench
    program = os.path.abspath(args.server)
    if args.remote:
        return remote_attacks(program)
    vms = args.vms_seconds if args.vms_seconds is not None else (60 if BENCH else 3)
    tests = [("lock-out on loopback", lambda: test_lockout_on_loopback(program)),
             ("long polls bounded and woken", lambda: test_long_polls_bounded_and_woken(program)),
             ("connection caps", lambda: test_connection_caps(program)),
             ("request bounds", lambda: test_request_bounds(program)),
             ("ONVIF options and logins", lambda: test_onvif_options_and_logins(program, vms)),
             ("remote mode", lambda: test_remote_mode(program))]
    passed = failed = 0
    for name, test in tests:
        if args.only and args.only not in name:
            continue
        started = time.monotonic()
        try:
            del STARTED[:]
            test()
            for bench in STARTED:
                check(bench.stop() == 0, "the workbench stopped with status %s:\n%s" % (
                    bench.proc.returncode, "".join(bench.lines[-20:])))
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
        except Exception as e:  # a failed check or an unexpected error: report and go on
            failed += 1
            print("FAIL %s: %s" % (name, e if isinstance(e, Failure) else traceback.format_exc()))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
