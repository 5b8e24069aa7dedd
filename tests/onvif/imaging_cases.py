#!/usr/bin/python3
"""The ONVIF Imaging test cases for the operations the endpoint serves, run
with a strict client: zeep built offline from the standard's WSDLs (strict
parsing, UsernameToken digest). One table: each row is a case of the public
Imaging (and, for the services it relies on, Core) conformance test document,
re-created for this device, and each calls its operations through zeep, so
every supported operation is called at least once. The page's API and the
scheme files say what the device really did.

Usage: SENSOR_WORKBENCH=path/to/sensor-workbench tests/onvif/imaging_cases.py
"""

import hashlib
import http.client
import math
import os
import re
import struct
import subprocess
import sys
import traceback
import urllib.parse

import zeep.exceptions
import zeep.helpers
from lxml import etree

import onvif_support as onvif

SOURCE = "VideoSource_1"
PROFILE = "Profile_1"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def plain(value):
    """A zeep answer as plain dicts and lists, to compare (elements a lax wildcard took, as their text)."""

    def walk(v):
        if isinstance(v, etree._Element):
            return etree.tostring(v, method="c14n")
        if isinstance(v, dict):
            return {k: walk(x) for k, x in v.items()}
        if isinstance(v, list):
            return [walk(x) for x in v]
        return v

    return walk(zeep.helpers.serialize_object(value, dict))


def expect_fault(call, *codes):
    """The call faults with these codes (outermost first: "Sender", "InvalidArgVal", ...)."""
    try:
        call()
    except zeep.exceptions.Fault as fault:
        got = [(fault.code or "").rpartition(":")[2]]
        for c in fault.subcodes or []:
            expect(c.namespace == onvif.NS["ter"], f"subcode {c} is not in the ONVIF error namespace")
            got.append(c.localname)
        expect(got[: len(codes)] == list(codes), f"fault codes {got}, expected {list(codes)} ({fault.message})")
        return fault
    raise AssertionError(f"no fault; expected {list(codes)}")


class Device:
    """The workbench under test, a zeep client per service and the page's view of the channel."""

    def __init__(self, bench):
        self.bench = bench
        self.device = onvif.zeep_client(bench, "tds")
        self.media = onvif.zeep_client(bench, "trt")
        self.imaging = onvif.zeep_client(bench, "timg")

    def values(self):
        status, body = self.bench.api("GET", "/api/values")
        expect(status == 200, f"GET /api/values: {status}")
        return body

    def scheme(self):
        return self.values()["scheme"]

    def saved(self, scheme, key):
        """The key's value in the scheme's file, or None."""
        path = os.path.join(self.bench.tree, "mnt/mtd/code/config_file", f"sensor{scheme}.cfg")
        with open(path, "rb") as f:
            data = f.read()
        return dict(struct.iter_unpack("<Ii", data[: len(data) // 8 * 8])).get(key)

    def settings(self):
        return self.imaging.GetImagingSettings(VideoSourceToken=SOURCE)

    def options(self):
        return self.imaging.GetOptions(VideoSourceToken=SOURCE)


# ---- Core cases the Imaging cases start from ----


def get_services_and_capabilities_consistency(d):
    """GET SERVICES AND GET SERVICE CAPABILITIES CONSISTENCY, for each service."""
    services = {s.Namespace: s for s in d.device.GetServices(IncludeCapability=True)}
    expect(set(services) == {onvif.NS["tds"], onvif.NS["trt"], onvif.NS["timg"]}, f"services {sorted(services)}")
    for prefix, client in (("tds", d.device), ("trt", d.media), ("timg", d.imaging)):
        listed = services[onvif.NS[prefix]]
        expect(listed.XAddr == d.bench.base + onvif.SERVICE_PATHS[prefix], f"{prefix} XAddr {listed.XAddr}")
        expect(listed.Capabilities is not None, f"{prefix}: GetServices gives no capabilities")
        from_services = listed.Capabilities._value_1
        if isinstance(from_services, etree._Element):  # the Device WSDL does not know the other services' types
            q = etree.QName(from_services)
            expect(q.namespace == onvif.NS[prefix] and q.localname == "Capabilities", f"{prefix}: holds {q}")
            from_services = client._client.get_element(q.text).parse(from_services, client._client.wsdl.types)
        own = client.GetServiceCapabilities()
        expect(plain(from_services) == plain(own), f"{prefix}: GetServices {from_services} != GetServiceCapabilities {own}")
    without = d.device.GetServices(IncludeCapability=False)
    expect(all(s.Capabilities is None for s in without), "capabilities given though not asked for")


def get_capabilities_categories(d):
    """GET CAPABILITIES: All, each category the device has alone, and one it lacks."""
    every = d.device.GetCapabilities(Category=["All"])
    expect(every.Device and every.Imaging and every.Media, "All lacks a service")
    expect(every.Imaging.XAddr == d.bench.base + onvif.SERVICE_PATHS["timg"], "Imaging XAddr")
    for category in ("Device", "Imaging", "Media"):
        one = d.device.GetCapabilities(Category=[category])
        present = [name for name in ("Analytics", "Device", "Events", "Imaging", "Media", "PTZ") if one[name]]
        expect(present == [category], f"Category {category} answered {present}")
    for lacking in ("PTZ", "Events", "Analytics"):
        expect_fault(lambda: d.device.GetCapabilities(Category=[lacking]), "Receiver", "ActionNotSupported",
                     "NoSuchService")


def device_information(d):
    """GET DEVICE INFORMATION, GET HOSTNAME, GET SYSTEM DATE AND TIME."""
    info = d.device.GetDeviceInformation()
    expect(info.Manufacturer and info.Model, f"device information {info}")
    expect(d.device.GetHostname().Name, "no hostname")
    expect(d.device.GetSystemDateAndTime().UTCDateTime.Date.Year >= 2020, "no UTC date")


def scopes_claim_only_what_works(d):
    """GET SCOPES: no profile is claimed (every profile needs streaming, which is not served)."""
    items = [s.ScopeItem for s in d.device.GetScopes()]
    expect(any(i.startswith("onvif://www.onvif.org/name/") for i in items), f"no name scope in {items}")
    expect(not any("/Profile/" in i for i in items), f"a profile is claimed: {items}")


def media_profile_and_source(d):
    """GET PROFILES, GET PROFILE (and an unknown one), GET VIDEO SOURCES, media service capabilities."""
    profiles = d.media.GetProfiles()
    expect([p.token for p in profiles] == [PROFILE], "profiles")
    expect(profiles[0].VideoSourceConfiguration.SourceToken == SOURCE, "the profile's source")
    expect(d.media.GetProfile(ProfileToken=PROFILE).token == PROFILE, "GetProfile")
    expect_fault(lambda: d.media.GetProfile(ProfileToken="Profile_9"), "Sender", "InvalidArgVal", "NoProfile")
    expect([s.token for s in d.media.GetVideoSources()] == [SOURCE], "video sources")
    caps = d.media.GetServiceCapabilities()
    expect(caps.StreamingCapabilities.NoRTSPStreaming, "RTSP streaming is claimed")
    expect_fault(lambda: d.media.GetStreamUri(StreamSetup={"Stream": "RTP-Unicast", "Transport": {"Protocol": "RTSP"}},
                                              ProfileToken=PROFILE), "Receiver", "ActionNotSupported")


def snapshot_uri(d):
    """MEDIA GET SNAPSHOT URI: a JPEG of the picture in force, behind HTTP digest login of the ONVIF user."""
    expect(d.media.GetServiceCapabilities().SnapshotUri is True, "SnapshotUri capability")
    uri = d.media.GetSnapshotUri(ProfileToken=PROFILE)
    expect(uri.Uri == d.bench.base + "/onvif/snapshot.jpg", f"snapshot URI {uri.Uri}")
    expect(uri.InvalidAfterConnect is False and uri.InvalidAfterReboot is False, "the URI must stay valid")
    expect_fault(lambda: d.media.GetSnapshotUri(ProfileToken="Profile_9"), "Sender", "InvalidArgVal", "NoProfile")
    path = urllib.parse.urlparse(uri.Uri).path
    status, headers, _ = d.bench.http("GET", path)
    expect(status == 401 and headers.get("WWW-Authenticate", "").startswith("Digest "),
           f"without login: {status} {headers.get('WWW-Authenticate')}")
    expect(fetch(uri.Uri, "guess")[0] == 401, "a wrong password is not refused")
    status, first = fetch(uri.Uri, onvif.PASSWORD)
    expect(status == 200 and first[:3] == b"\xff\xd8\xff" and first[-2:] == b"\xff\xd9", f"not a JPEG: {status}")
    expect(jpeg_size(first) == (640, 360), f"JPEG size {jpeg_size(first)}")
    # The picture of the values in force: an unsaved change of brightness shows.
    value = 0 if d.settings().Brightness > 50 else 100
    d.imaging.SetImagingSettings(VideoSourceToken=SOURCE, ImagingSettings={"Brightness": value},
                                 ForcePersistence=False)
    status, second = fetch(uri.Uri, onvif.PASSWORD)
    expect(status == 200 and mean_byte(second) != mean_byte(first), "the snapshot did not follow the brightness")
    expect((mean_byte(second) > mean_byte(first)) == (value == 100), "the snapshot moved the wrong way")


def fetch(url, password):
    """(status, body) of a GET with HTTP digest login (RFC 7616, MD5, qop auth) of the ONVIF user.

    Made here: urllib takes the algorithm's name only in capitals, which the
    standard does not ask of a server."""
    parsed = urllib.parse.urlparse(url)
    bench_http = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=60)
    try:
        bench_http.request("GET", parsed.path)
        challenge = bench_http.getresponse()
        challenge.read()
        if challenge.status != 401:
            return challenge.status, None
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge.getheader("WWW-Authenticate")[len("Digest "):]))
        expect(fields.get("algorithm", "MD5").upper() == "MD5" and "auth" in fields.get("qop", ""), f"challenge {fields}")
        md5 = lambda text: hashlib.md5(text.encode()).hexdigest()  # noqa: E731
        cnonce, nc = os.urandom(8).hex(), "00000001"
        ha1 = md5(f"{onvif.USER}:{fields['realm']}:{password}")
        ha2 = md5(f"GET:{parsed.path}")
        response = md5(f"{ha1}:{fields['nonce']}:{nc}:{cnonce}:auth:{ha2}")
        authorization = (f'Digest username="{onvif.USER}", realm="{fields["realm"]}", nonce="{fields["nonce"]}", '
                         f'uri="{parsed.path}", qop=auth, nc={nc}, cnonce="{cnonce}", response="{response}", '
                         f'opaque="{fields.get("opaque", "")}", algorithm=MD5')
        bench_http.close()
        bench_http = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=60)
        bench_http.request("GET", parsed.path, headers={"Authorization": authorization})
        answer = bench_http.getresponse()
        return answer.status, answer.read()
    finally:
        bench_http.close()


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame segment."""
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    return None


def mean_byte(data):
    """The mean of the picture's luma, decoded by libjpeg-turbo's djpeg."""
    image = subprocess.run(["djpeg", "-grayscale", "-pnm"], input=data, capture_output=True, check=True).stdout
    # A binary PGM: "P5\n<w> <h>\n255\n" then the samples.
    pixels = image.split(b"\n", 3)[3]
    return sum(pixels) / len(pixels)


# ---- Imaging cases ----


def imaging_service_capabilities(d):
    """IMAGING SERVICE CAPABILITIES."""
    caps = d.imaging.GetServiceCapabilities()
    expect(caps.Presets is True, "Presets capability")


def get_imaging_settings(d):
    """IMAGING COMMAND GETIMAGINGSETTINGS, for every video source."""
    for source in d.media.GetVideoSources():
        got = d.imaging.GetImagingSettings(VideoSourceToken=source.token)
        expect(got.Brightness is not None, f"{source.token}: no brightness")


def get_imaging_settings_invalid_token(d):
    """IMAGING COMMAND GETIMAGINGSETTINGS - INVALID TOKEN."""
    expect_fault(lambda: d.imaging.GetImagingSettings(VideoSourceToken="VideoSource_9"), "Sender", "InvalidArgVal",
                 "NoSource")


def get_options(d):
    """IMAGING COMMAND GETOPTIONS: options for every setting the source reports."""
    options, settings = d.options(), d.settings()
    for field in ("Brightness", "ColorSaturation", "Contrast", "Sharpness"):
        if settings[field] is not None:
            r = options[field]
            expect(r is not None and r.Min <= settings[field] <= r.Max, f"{field} {settings[field]} vs {r}")


def get_options_invalid_token(d):
    """IMAGING COMMAND GETOPTIONS - INVALID TOKEN."""
    expect_fault(lambda: d.imaging.GetOptions(VideoSourceToken="VideoSource_9"), "Sender", "InvalidArgVal",
                 "NoSource")


def settings_within_options(d):
    """Settings a tester derives from GetOptions: a value other than the one in force (and the saved one), each field alone."""
    options, settings = d.options(), d.settings()
    keys = {"Brightness": 34, "ColorSaturation": 2337, "Contrast": 2353, "Sharpness": 2321}
    rows = []
    for field in ("Brightness", "ColorSaturation", "Contrast", "Sharpness"):
        r = options[field]
        if r is None:
            continue
        saved = d.saved(d.scheme(), keys[field])
        value = next(v for v in (math.floor((r.Min + r.Max) / 2), r.Min, r.Max) if v not in (settings[field], saved))
        rows.append(({field: value}, lambda got, f=field, v=value: got[f] == v))
    if options.WideDynamicRange is not None and "ON" in options.WideDynamicRange.Mode:
        level = options.WideDynamicRange.Level
        value = math.floor((level.Min + level.Max) / 2) if level is not None else None
        wdr = {"Mode": "ON"} if value is None else {"Mode": "ON", "Level": value}
        rows.append(({"WideDynamicRange": wdr},
                     lambda got: got.WideDynamicRange.Mode == "ON" and (value is None or got.WideDynamicRange.Level == value)))
    expect(rows, "GetOptions offers nothing to set")
    return rows


def set_imaging_settings(d):
    """IMAGING COMMAND SETIMAGINGSETTINGS (ForcePersistence false): each Set is what Get reports, unsaved."""
    scheme = d.scheme()
    for change, holds in settings_within_options(d):
        d.imaging.SetImagingSettings(VideoSourceToken=SOURCE, ImagingSettings=change, ForcePersistence=False)
        expect(holds(d.settings()), f"{change}: GetImagingSettings gives {d.settings()}")
    unsaved = d.values()["unsaved"]
    expect(34 in unsaved, f"the page does not show brightness unsaved: {unsaved}")
    expect(d.values()["values"]["34"] == d.settings().Brightness, "the page's value in force is not the one set")
    expect(d.saved(scheme, 34) != d.settings().Brightness, "a Set without persistence was saved")


def set_imaging_settings_persistent(d):
    """IMAGING COMMAND SETIMAGINGSETTINGS (ForcePersistence true): applied and saved in the scheme."""
    scheme = d.scheme()
    options = d.options()
    value = options.Brightness.Max if d.settings().Brightness != options.Brightness.Max else options.Brightness.Min
    d.imaging.SetImagingSettings(VideoSourceToken=SOURCE, ImagingSettings={"Brightness": value}, ForcePersistence=True)
    expect(d.settings().Brightness == value, "Get after a persistent Set")
    expect(d.saved(scheme, 34) == value, f"brightness {value} not saved: {d.saved(scheme, 34)}")
    expect(34 not in d.values()["unsaved"], "a saved brightness is still shown unsaved")


def set_imaging_settings_invalid_settings(d):
    """IMAGING COMMAND SETIMAGINGSETTINGS - INVALID SETTINGS: a value outside the options, nothing changes."""
    before = d.settings()
    r = d.options().Brightness
    for bad in (r.Max + 1, r.Min - 1):
        expect_fault(lambda: d.imaging.SetImagingSettings(VideoSourceToken=SOURCE, ImagingSettings={"Brightness": bad},
                                                          ForcePersistence=False),
                     "Sender", "InvalidArgVal", "SettingsInvalid")
    expect(plain(d.settings()) == plain(before), "a refused Set changed the settings")


def set_imaging_settings_invalid_token(d):
    """IMAGING COMMAND SETIMAGINGSETTINGS - INVALID TOKEN."""
    expect_fault(lambda: d.imaging.SetImagingSettings(VideoSourceToken="VideoSource_9",
                                                      ImagingSettings={"Brightness": 50}),
                 "Sender", "InvalidArgVal", "NoSource")


def move_options_and_moves(d):
    """IMAGING COMMAND GETMOVEOPTIONS, MOVE (absolute, relative, continuous over the speed range), STOP, GETSTATUS."""
    options = d.imaging.GetMoveOptions(VideoSourceToken=SOURCE)
    if options.Absolute is None:
        expect_fault(lambda: d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Absolute": {"Position": 0}}), "Sender")
        return
    low, high = options.Absolute.Position.Min, options.Absolute.Position.Max
    target = math.floor((low + high) / 2)
    d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Absolute": {"Position": target}})
    expect(d.imaging.GetStatus(VideoSourceToken=SOURCE).FocusStatus20.Position == target, "absolute move")
    d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Relative": {"Distance": 1}})
    expect(d.imaging.GetStatus(VideoSourceToken=SOURCE).FocusStatus20.Position == target + 1, "relative move")
    speeds = options.Continuous.Speed
    for speed in (speeds.Min, (speeds.Min + speeds.Max) / 2, speeds.Max):
        d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Continuous": {"Speed": speed}})
        d.imaging.Stop(VideoSourceToken=SOURCE)
    status = d.imaging.GetStatus(VideoSourceToken=SOURCE).FocusStatus20
    expect(status.MoveStatus == "IDLE", f"move status {status.MoveStatus} after Stop")
    expect_fault(lambda: d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Absolute": {"Position": high + 1}}),
                 "Sender", "InvalidArgVal", "SettingsInvalid")
    expect_fault(lambda: d.imaging.Move(VideoSourceToken=SOURCE, Focus={"Continuous": {"Speed": speeds.Max + 1}}),
                 "Sender", "InvalidArgVal", "SettingsInvalid")


def move_invalid_token(d):
    """IMAGING COMMAND MOVE / STOP / GETSTATUS / GETMOVEOPTIONS - INVALID TOKEN."""
    for call in (lambda: d.imaging.GetMoveOptions(VideoSourceToken="VideoSource_9"),
                 lambda: d.imaging.Move(VideoSourceToken="VideoSource_9", Focus={"Continuous": {"Speed": 0}}),
                 lambda: d.imaging.Stop(VideoSourceToken="VideoSource_9"),
                 lambda: d.imaging.GetStatus(VideoSourceToken="VideoSource_9")):
        expect_fault(call, "Sender", "InvalidArgVal", "NoSource")


def presets(d):
    """GET IMAGING PRESETS, GET CURRENT PRESET, SET CURRENT PRESET (each preset in turn)."""
    listed = d.imaging.GetPresets(VideoSourceToken=SOURCE)
    expect(listed and all(p.Name for p in listed), f"presets {listed}")
    start = d.imaging.GetCurrentPreset(VideoSourceToken=SOURCE)
    expect(start is not None and start.token in [p.token for p in listed], f"current preset {start}")
    for preset in list(listed[1:]) + [listed[0]]:
        d.imaging.SetCurrentPreset(VideoSourceToken=SOURCE, PresetToken=preset.token)
        expect(d.imaging.GetCurrentPreset(VideoSourceToken=SOURCE).token == preset.token, f"preset {preset.token}")
    expect_fault(lambda: d.imaging.SetCurrentPreset(VideoSourceToken=SOURCE, PresetToken="Scheme_99"), "Sender",
                 "InvalidArgVal", "NoImagingPreset")
    expect_fault(lambda: d.imaging.GetPresets(VideoSourceToken="VideoSource_9"), "Sender", "InvalidArgVal", "NoSource")


def unsaved_set_ends_with_a_preset_switch(d):
    """A Set without persistence is undone by a switch, like the page's own unsaved changes."""
    listed = d.imaging.GetPresets(VideoSourceToken=SOURCE)
    here = d.imaging.GetCurrentPreset(VideoSourceToken=SOURCE).token
    other = next(p.token for p in listed if p.token != here)
    saved = d.saved(d.scheme(), 34)
    value = 0 if saved != 0 else 1
    d.imaging.SetImagingSettings(VideoSourceToken=SOURCE, ImagingSettings={"Brightness": value},
                                 ForcePersistence=False)
    expect(d.settings().Brightness == value, "the Set is not in force")
    d.imaging.SetCurrentPreset(VideoSourceToken=SOURCE, PresetToken=other)
    d.imaging.SetCurrentPreset(VideoSourceToken=SOURCE, PresetToken=here)
    expect(d.settings().Brightness == saved, f"after switching away and back: {d.settings().Brightness}, saved {saved}")
    expect(34 not in d.values()["unsaved"], "still unsaved after the switch")


CASES = [
    get_services_and_capabilities_consistency,
    get_capabilities_categories,
    device_information,
    scopes_claim_only_what_works,
    media_profile_and_source,
    snapshot_uri,
    imaging_service_capabilities,
    get_imaging_settings,
    get_imaging_settings_invalid_token,
    get_options,
    get_options_invalid_token,
    set_imaging_settings,
    set_imaging_settings_persistent,
    set_imaging_settings_invalid_settings,
    set_imaging_settings_invalid_token,
    move_options_and_moves,
    move_invalid_token,
    presets,
    unsaved_set_ends_with_a_preset_switch,
]


def main():
    bench = onvif.Workbench()
    failed = 0
    try:
        device = Device(bench)
        for case in CASES:
            title = case.__doc__.splitlines()[0]
            try:
                case(device)
                print(f"ok: {title}")
            except Exception:  # one case's failure is reported and the others still run
                failed += 1
                print(f"FAIL: {title}\n{traceback.format_exc()}")
    finally:
        status = bench.stop()
    if status != 0:
        print(f"FAIL: the workbench stopped with status {status}")
        failed += 1
    print(f"imaging cases: {failed} failures in {len(CASES)} cases")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
