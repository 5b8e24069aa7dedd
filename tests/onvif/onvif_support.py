"""What the Python ONVIF checks share: a sensor-workbench with ONVIF on a free
loopback port in its own device tree, raw SOAP with a UsernameToken digest,
and the ONVIF schemas (tests/onvif/schemas, or $ONVIF_SCHEMAS) made usable
offline.

The published schema files are never changed: what a validator needs (local
import locations, the one wildcard libxml2 refuses) is made in a temporary
copy at run time.
"""

import base64
import datetime
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse

from lxml import etree

USER = "admin"
PASSWORD = "correct horse"

NS = {
    "s": "http://www.w3.org/2003/05/soap-envelope",
    "tt": "http://www.onvif.org/ver10/schema",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "timg": "http://www.onvif.org/ver20/imaging/wsdl",
    "ter": "http://www.onvif.org/ver10/error",
}
SERVICE_PATHS = {
    "tds": "/onvif/device_service",
    "trt": "/onvif/media_service",
    "timg": "/onvif/imaging_service",
}
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
DIGEST = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"


def schema_root():
    """The schemas: $ONVIF_SCHEMAS, or the copies kept beside these checks."""
    root = os.environ.get("ONVIF_SCHEMAS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
    if not os.path.isdir(os.path.join(root, "onvif")) or not os.path.isdir(os.path.join(root, "external")):
        raise SystemExit(f"the ONVIF schemas are not at {root} (set ONVIF_SCHEMAS)")
    return os.path.realpath(root)


class Workbench:
    """sensor-workbench with ONVIF for USER/PASSWORD on 127.0.0.1, port chosen by the system."""

    def __init__(self, binary=None, extra=()):
        binary = binary or os.environ.get("SENSOR_WORKBENCH")
        binary = os.path.abspath(binary) if binary else binary
        if not binary:
            raise SystemExit("SENSOR_WORKBENCH must name the sensor-workbench program")
        self.dir = tempfile.mkdtemp(prefix="onvif-py-")
        password_file = os.path.join(self.dir, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        self.log = open(os.path.join(self.dir, "log"), "w+")
        env = dict(os.environ, SENSOR_SIM_TIME_SCALE="0.01")
        self.process = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--onvif-user", USER, "--onvif-password-file", password_file, *extra],
            stdout=self.log, stderr=subprocess.STDOUT, env=env, cwd=self.dir)
        pattern = re.compile(r"serving http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+) \(device tree ([^)]+)\)")
        deadline = time.monotonic() + 60
        while True:
            self.log.seek(0)
            m = pattern.search(self.log.read())
            if m:
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                raise RuntimeError("the workbench did not start:\n" + self.log.read())
            time.sleep(0.05)
        self.port, self.token, self.tree = int(m.group(1)), m.group(2), m.group(3)
        self.base = f"http://127.0.0.1:{self.port}"

    def stop(self):
        """Stops the workbench; its exit status."""
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=60)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return status

    def http(self, method, path, body=None, headers=None):
        """(status, headers, body bytes) of one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def api(self, method, path, payload=None):
        """The page's API: the parsed JSON answer (and its status)."""
        body = None if payload is None else json.dumps(payload)
        headers = {"X-Workbench-Token": self.token}
        if body is not None:
            headers["Content-Type"] = "application/json"
        status, _, data = self.http(method, path, body, headers)
        return status, json.loads(data)

    def soap(self, prefix, operation_xml, login=True, password=PASSWORD):
        """(status, parsed envelope) of one SOAP 1.2 request to the service of prefix."""
        header = security_header(password) if login else ""
        envelope = (f'<s:Envelope xmlns:s="{NS["s"]}" xmlns:tt="{NS["tt"]}" xmlns:{prefix}="{NS[prefix]}">'
                    f"{header}<s:Body>{operation_xml}</s:Body></s:Envelope>")
        status, _, data = self.http("POST", SERVICE_PATHS[prefix], envelope.encode(),
                                    {"Content-Type": "application/soap+xml; charset=utf-8"})
        return status, etree.fromstring(data)


def security_header(password=PASSWORD):
    nonce = os.urandom(16)
    created = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    return (f'<s:Header><Security s:mustUnderstand="1" xmlns="{WSSE}"><UsernameToken>'
            f"<Username>{USER}</Username><Password Type=\"{DIGEST}\">{digest}</Password>"
            f"<Nonce>{base64.b64encode(nonce).decode()}</Nonce>"
            f'<Created xmlns="{WSU}">{created}</Created></UsernameToken></Security></s:Header>')


def body_child(envelope):
    body = envelope.find("s:Body", NS)
    return body[0] if body is not None and len(body) else None


def fault_codes(envelope):
    """The fault's code values, outermost first ("env:Sender", "ter:InvalidArgVal", ...), as Clark names."""
    fault = envelope.find("s:Body/s:Fault", NS)
    if fault is None:
        return None
    codes = []
    node = fault.find("s:Code", NS)
    while node is not None:
        value = node.find("s:Value", NS)
        prefix, _, local = value.text.strip().rpartition(":")
        codes.append("{%s}%s" % (value.nsmap.get(prefix or None, ""), local))
        node = node.find("s:Subcode", NS)
    return codes


class Schemas:
    """The SOAP envelope, the Device, Media and Imaging schemas and onvif.xsd in one lxml validator."""

    def __init__(self):
        root = schema_root()
        self.dir = tempfile.mkdtemp(prefix="onvif-schemas-")
        external = os.path.join(root, "external")
        for name in os.listdir(external):
            shutil.copy(os.path.join(external, name), self.dir)
        shutil.copy(os.path.join(root, "onvif/ver10/schema/common.xsd"), self.dir)
        with open(os.path.join(root, "onvif/ver10/schema/onvif.xsd"), encoding="utf-8") as f:
            types = f.read()
        locations = {
            "https://www.w3.org/2005/05/xmlmime": "xmlmime.xsd",
            "https://www.w3.org/2003/05/soap-envelope": "soap-envelope.xsd",
            "http://docs.oasis-open.org/wsn/b-2.xsd": "b-2.xsd",
            "https://www.w3.org/2004/08/xop/include": "xop-include.xsd",
        }
        for remote, local in locations.items():
            types = types.replace(f'schemaLocation="{remote}"', f'schemaLocation="{local}"')
        # libxml2 takes no content model it cannot decide by one look ahead: the
        # only such type (no answer of ours holds it) gets a narrower wildcard.
        narrowed = re.sub(
            r'(<xs:complexType name="VideoSourceConfigurationOptionsExtension2">.*?<xs:any namespace=")'
            r'##targetNamespace(")', r"\1##other\2", types, count=1, flags=re.S)
        if narrowed == types:
            raise RuntimeError("onvif.xsd: the type to narrow for libxml2 was not found")
        with open(os.path.join(self.dir, "onvif.xsd"), "w", encoding="utf-8") as f:
            f.write(narrowed)
        imports = []
        for name, wsdl in (("devicemgmt", "onvif/ver10/device/wsdl/devicemgmt.wsdl"),
                           ("media", "onvif/ver10/media/wsdl/media.wsdl"),
                           ("imaging", "onvif/ver20/imaging/wsdl/imaging.wsdl")):
            tree = etree.parse(os.path.join(root, wsdl))
            schema = tree.find(".//{http://www.w3.org/2001/XMLSchema}schema")
            for imp in schema.iter("{http://www.w3.org/2001/XMLSchema}import"):
                if imp.get("schemaLocation", "").endswith("onvif.xsd"):
                    imp.set("schemaLocation", "onvif.xsd")
            # The schema keeps the namespaces the WSDL declared around it.
            schema = etree.fromstring(etree.tostring(schema))
            etree.ElementTree(schema).write(os.path.join(self.dir, name + ".xsd"))
            imports.append((schema.get("targetNamespace"), name + ".xsd"))
        imports.append((NS["s"], "soap-envelope.xsd"))
        imports.append((NS["tt"], "onvif.xsd"))
        master = ('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">' +
                  "".join(f'<xs:import namespace="{ns}" schemaLocation="{loc}"/>' for ns, loc in imports) +
                  "</xs:schema>")
        with open(os.path.join(self.dir, "all.xsd"), "w") as f:
            f.write(master)
        parser = etree.XMLParser(no_network=True, resolve_entities=False)
        self.schema = etree.XMLSchema(etree.parse(os.path.join(self.dir, "all.xsd"), parser))
        self.elements = {}  # the global elements of each namespace
        for _, loc in imports:
            tree = etree.parse(os.path.join(self.dir, loc), parser)
            ns = tree.getroot().get("targetNamespace")
            names = self.elements.setdefault(ns, set())
            for e in tree.getroot().findall("{http://www.w3.org/2001/XMLSchema}element"):
                names.add(e.get("name"))

    def errors(self, envelope):
        """Why the envelope is not valid (empty when it is): its Body's child must be a declared element."""
        problems = []
        child = body_child(envelope)
        if child is None:
            problems.append("the Body holds nothing")
        else:
            q = etree.QName(child)
            if q.localname not in self.elements.get(q.namespace, ()):
                problems.append(f"{q.text} is declared by no schema")
        if not self.schema.validate(envelope):
            problems += [f"line {e.line}: {e.message}" for e in self.schema.error_log]
        return problems

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def zeep_client(workbench, prefix):
    """A strict zeep client of one service, built from its WSDL (offline), with a UsernameToken digest."""
    import zeep
    from zeep.transports import Transport
    from zeep.wsse.username import UsernameToken

    root = schema_root()
    onvif = os.path.join(root, "onvif")
    remote = {
        "https://www.w3.org/2005/05/xmlmime": "external/xmlmime.xsd",
        "https://www.w3.org/2003/05/soap-envelope": "external/soap-envelope.xsd",
        "http://docs.oasis-open.org/wsn/b-2.xsd": "external/b-2.xsd",
        "https://www.w3.org/2004/08/xop/include": "external/xop-include.xsd",
        "http://www.w3.org/2001/xml.xsd": "external/xml.xsd",
        "http://www.w3.org/2005/08/addressing/ws-addr.xsd": "external/ws-addr.xsd",
        "http://docs.oasis-open.org/wsrf/bf-2.xsd": "external/bf-2.xsd",
        "http://docs.oasis-open.org/wsn/t-1.xsd": "external/t-1.xsd",
    }

    class OfflineTransport(Transport):
        """Reads every schema from the local copies; any other address is an error, not a download."""

        def load(self, url):
            parsed = urllib.parse.urlparse(url)
            kept = os.path.join(root, "external", os.path.basename(parsed.path))
            if url in remote:
                url = os.path.join(root, remote[url])
            elif parsed.scheme in ("http", "https") and parsed.path.endswith(".xsd") and os.path.isfile(kept):
                url = kept  # a schema imported by a relative location from one named by its address
            parsed = urllib.parse.urlparse(url)
            if parsed.scheme in ("http", "https"):
                raise RuntimeError(f"the WSDL needs {url}, which is not kept offline")
            with open(parsed.path if parsed.scheme == "file" else url, "rb") as f:
                return f.read()

    wsdl, binding = {
        "tds": ("ver10/device/wsdl/devicemgmt.wsdl", "DeviceBinding"),
        "trt": ("ver10/media/wsdl/media.wsdl", "MediaBinding"),
        "timg": ("ver20/imaging/wsdl/imaging.wsdl", "ImagingBinding"),
    }[prefix]
    settings = zeep.Settings(strict=True, xml_huge_tree=False, forbid_dtd=True, forbid_entities=True)
    client = zeep.Client(os.path.join(onvif, wsdl), transport=OfflineTransport(timeout=60), settings=settings,
                         wsse=UsernameToken(USER, PASSWORD, use_digest=True))
    return client.create_service("{%s}%s" % (NS[prefix], binding), workbench.base + SERVICE_PATHS[prefix])
