#!/usr/bin/env python3
"""The workbench's WS-Discovery on the wire, run inside a network namespace
whose loopback carries multicast (scripts/onvif.sh makes it, as root):

  - a Hello to the group when it starts, a Bye with the same endpoint when it stops;
  - probes answered by their Types (qualified names) and Scopes (the RFC 3986
    rule by default, strcmp0, an unknown MatchBy matching nothing);
  - a probe from another subnet (FOREIGN, an address of the namespace's
    loopback outside 127.0.0.0/8) not answered;
  - a burst of probes answered with at most the bytes per second of the bound.

Usage: discovery.py WORKBENCH FOREIGN-ADDRESS
"""
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

GROUP, PORT = "239.255.255.250", 3702
HTTP = "127.0.0.1:8081"
BYTES_PER_SECOND = 16384  # DiscoveryResponder::kAnswerBytesPerSecond
NS = ('xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
      'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
      'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"')


def fail(message):
    print("discovery: " + message, file=sys.stderr)
    sys.exit(1)


def probe(message_id, body):
    return ('<s:Envelope %s xmlns:dn="http://www.onvif.org/ver10/network/wsdl" '
            'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Header>'
            '<a:MessageID>%s</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>'
            '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header>'
            '<s:Body><d:Probe>%s</d:Probe></s:Body></s:Envelope>' % (NS, message_id, body)).encode()


def group_listener():
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((GROUP, PORT))
    membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("127.0.0.1"))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    return listener


def wait_for(listener, action, seconds):
    """The first message of the group with this WS-Discovery action."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data, _ = listener.recvfrom(65536)
        except socket.timeout:
            break
        text = data.decode("utf-8", "replace")
        if "/discovery/" + action + "</a:Action>" in text:
            return text
    fail("no %s from the workbench within %d s" % (action, seconds))


def sender(source):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    return sock


def answers(sock, seconds, until=None):
    """Every answer that arrives within seconds (or up to the one holding until), as texts."""
    out = []
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return out
        sock.settimeout(left)
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            return out
        out.append(data.decode("utf-8", "replace"))
        if until is not None and until in out[-1]:
            return out


def answered(sock, body):
    """True when the probe is answered. The responder takes probes in order, so
    a probe that must match is sent after it: once that one is answered, an
    answer to the first would have come before. The second is sent again while
    the rate bound holds it back."""
    asked = "urn:uuid:" + str(uuid.uuid4())
    sock.sendto(probe(asked, body), (GROUP, PORT))
    for _ in range(20):
        check = "urn:uuid:" + str(uuid.uuid4())
        sock.sendto(probe(check, ""), (GROUP, PORT))
        got = answers(sock, 1.5, "<a:RelatesTo>%s</a:RelatesTo>" % check)
        texts = "".join(got)
        if "<a:RelatesTo>%s</a:RelatesTo>" % check in texts:
            return "<a:RelatesTo>%s</a:RelatesTo>" % asked in texts
        if "<a:RelatesTo>%s</a:RelatesTo>" % asked in texts:
            return True
    fail("a probe for any type was not answered")


def main():
    workbench, foreign = sys.argv[1], sys.argv[2]
    listener = group_listener()
    work = tempfile.mkdtemp(prefix="sensor-discovery.")
    password = os.path.join(work, "password")
    with open(password, "w") as f:
        f.write("discovery check\n")
    log = open(os.path.join(work, "workbench.log"), "w+")
    bench = subprocess.Popen([workbench, "--listen", HTTP, "--onvif-user", "admin", "--onvif-password-file", password,
                              "--onvif-discovery"], stdout=log, stderr=subprocess.STDOUT,
                             env=dict(os.environ, TMPDIR=work))  # its working copy of the device in work
    try:
        hello = wait_for(listener, "Hello", 60)
        endpoint = re.search(r"<a:Address>([^<]*)</a:Address>", hello)
        if not endpoint or "<d:XAddrs>http://%s/onvif/device_service</d:XAddrs>" % HTTP not in hello:
            fail("the Hello names no endpoint or not the device service: " + hello)
        if "<d:AppSequence " not in hello or "dn:NetworkVideoTransmitter" not in hello:
            fail("the Hello has no AppSequence or types: " + hello)
        print("discovery: Hello at start: ok")

        local = sender("127.0.0.1")
        dn = '<d:Types>dn:NetworkVideoTransmitter</d:Types>'
        scopes = '<d:Scopes%s>%s</d:Scopes>'
        rfc3986 = ' MatchBy="http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986"'
        strcmp0 = ' MatchBy="http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0"'
        cases = [
            ("types by the network WSDL's name", dn, True),
            ("the device type", "<d:Types>tds:Device</d:Types>", True),
            ("the type's local name in another namespace",
             '<d:Types xmlns:x="urn:example:other">x:NetworkVideoTransmitter</d:Types>', False),
            ("a scope the device has, default rule", dn + scopes % ("", "onvif://www.onvif.org/name/sensor-workbench"),
             True),
            ("a leading segment of a scope, RFC 3986 rule", scopes % (rfc3986, "onvif://WWW.onvif.org/type"), True),
            ("a scope the device lacks", scopes % ("", "onvif://www.onvif.org/location/city/nowhere"), False),
            ("a part of a segment", scopes % ("", "onvif://www.onvif.org/name/sensor"), False),
            ("a scope by string, strcmp0", scopes % (strcmp0, "onvif://www.onvif.org/name/sensor-workbench"), True),
            ("a leading part by string, strcmp0", scopes % (strcmp0, "onvif://www.onvif.org/name"), False),
            ("an unknown MatchBy", scopes % (' MatchBy="urn:example:any"', "onvif://www.onvif.org/name"), False),
        ]
        for name, body, expected in cases:
            if answered(local, body) != expected:
                fail("%s: %s" % (name, "not answered" if expected else "answered"))
            print("discovery: %s: %s: ok" % (name, "answered" if expected else "not answered"))
            time.sleep(0.3)  # the rate bound's allowance made up for the two answers

        # From another subnet: nothing, while the same probe from ours is answered after it.
        away = sender(foreign)
        asked = "urn:uuid:" + str(uuid.uuid4())
        away.sendto(probe(asked, ""), (GROUP, PORT))
        if not answered(local, dn):
            fail("a probe from the listen subnet after one from another subnet was not answered")
        if answers(away, 0.5):
            fail("a probe from %s (another subnet) was answered" % foreign)
        print("discovery: a probe from another subnet: not answered: ok")

        # A burst: what comes back stays within the bound (a second's worth at
        # once, then the rate), whatever the machine's load.
        time.sleep(1.5)  # the allowance full again
        start = time.monotonic()
        for _ in range(300):
            local.sendto(probe("urn:uuid:" + str(uuid.uuid4()), ""), (GROUP, PORT))
        got = answers(local, 2.0)
        elapsed = time.monotonic() - start
        size = sum(len(t.encode()) for t in got)
        bound = BYTES_PER_SECOND * (1 + elapsed) + 2048
        if not got or size > bound:
            fail("300 probes got %d answers, %d bytes in %.1f s (bound %d)" % (len(got), size, elapsed, bound))
        print("discovery: 300 probes: %d answers, %d bytes in %.1f s (bound %d): ok" % (len(got), size, elapsed, bound))

        bench.send_signal(signal.SIGTERM)
        bye = wait_for(listener, "Bye", 60)
        if "<a:Address>%s</a:Address>" % endpoint.group(1) not in bye:
            fail("the Bye names another endpoint than the Hello: " + bye)
        print("discovery: Bye at stop: ok")
        if bench.wait(timeout=60) != 0:
            fail("the workbench stopped with status %d" % bench.returncode)
    finally:
        if bench.poll() is None:
            bench.kill()
            bench.wait()
        log.seek(0)
        if bench.returncode not in (0, None):
            print(log.read(), file=sys.stderr)
        log.close()
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
