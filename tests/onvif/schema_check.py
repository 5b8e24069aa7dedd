#!/usr/bin/python3
"""Every answer and every fault of every operation the ONVIF endpoint serves,
validated offline against the standard's schemas (SOAP 1.2 envelope, the
Device, Media and Imaging WSDLs' schemas, onvif.xsd), with lxml (libxml2).
Each row is one request: its answer must be valid, its Body's child must be
the element the row names (a response or a fault with these codes).

Usage: SENSOR_WORKBENCH=path/to/sensor-workbench tests/onvif/schema_check.py
"""

import sys

from lxml import etree

import onvif_support as onvif

S = "VideoSource_1"
TOKEN = f"<timg:VideoSourceToken>{S}</timg:VideoSourceToken>"
BAD = "<timg:VideoSourceToken>VideoSource_9</timg:VideoSourceToken>"


def settings(xml, persist=None):
    extra = "" if persist is None else f"<timg:ForcePersistence>{persist}</timg:ForcePersistence>"
    return f"<timg:SetImagingSettings>{TOKEN}<timg:ImagingSettings>{xml}</timg:ImagingSettings>{extra}</timg:SetImagingSettings>"


def move(xml, token=TOKEN):
    return f"<timg:Move>{token}<timg:Focus>{xml}</timg:Focus></timg:Move>"


SENDER, RECEIVER = "env:Sender", "env:Receiver"
# (name, service prefix, operation XML, login, status, the answer: a response element or fault codes)
OPERATIONS = [
    ("GetSystemDateAndTime", "tds", "<tds:GetSystemDateAndTime/>", False, 200, "tds:GetSystemDateAndTimeResponse"),
    ("GetServices with capabilities", "tds",
     "<tds:GetServices><tds:IncludeCapability>true</tds:IncludeCapability></tds:GetServices>", False, 200,
     "tds:GetServicesResponse"),
    ("GetServices without", "tds", "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
     False, 200, "tds:GetServicesResponse"),
    ("GetServiceCapabilities (device)", "tds", "<tds:GetServiceCapabilities/>", False, 200,
     "tds:GetServiceCapabilitiesResponse"),
    ("GetCapabilities", "tds", "<tds:GetCapabilities/>", False, 200, "tds:GetCapabilitiesResponse"),
    ("GetCapabilities All", "tds", "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>",
     False, 200, "tds:GetCapabilitiesResponse"),
    ("GetCapabilities Media", "tds", "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>",
     False, 200, "tds:GetCapabilitiesResponse"),
    ("GetCapabilities Imaging", "tds",
     "<tds:GetCapabilities><tds:Category>Imaging</tds:Category></tds:GetCapabilities>", False, 200,
     "tds:GetCapabilitiesResponse"),
    ("GetCapabilities PTZ", "tds", "<tds:GetCapabilities><tds:Category>PTZ</tds:Category></tds:GetCapabilities>",
     False, 500, [RECEIVER, "ter:ActionNotSupported", "ter:NoSuchService"]),
    ("GetCapabilities unknown category", "tds",
     "<tds:GetCapabilities><tds:Category>Toaster</tds:Category></tds:GetCapabilities>", False, 400,
     [SENDER, "ter:InvalidArgVal"]),
    ("GetDeviceInformation", "tds", "<tds:GetDeviceInformation/>", True, 200, "tds:GetDeviceInformationResponse"),
    ("GetDeviceInformation, wrong password", "tds", "<tds:GetDeviceInformation/>", "guess", 400,
     [SENDER, "ter:NotAuthorized"]),
    ("GetDeviceInformation, no login", "tds", "<tds:GetDeviceInformation/>", False, 400, [SENDER, "ter:NotAuthorized"]),
    ("GetHostname", "tds", "<tds:GetHostname/>", False, 200, "tds:GetHostnameResponse"),
    ("GetScopes", "tds", "<tds:GetScopes/>", True, 200, "tds:GetScopesResponse"),
    ("unsupported device operation", "tds", "<tds:SystemReboot/>", True, 500, [RECEIVER, "ter:ActionNotSupported"]),
    ("GetServiceCapabilities (media)", "trt", "<trt:GetServiceCapabilities/>", False, 200,
     "trt:GetServiceCapabilitiesResponse"),
    ("GetProfiles", "trt", "<trt:GetProfiles/>", True, 200, "trt:GetProfilesResponse"),
    ("GetProfile", "trt", "<trt:GetProfile><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetProfile>", True, 200,
     "trt:GetProfileResponse"),
    ("GetProfile unknown", "trt", "<trt:GetProfile><trt:ProfileToken>Profile_9</trt:ProfileToken></trt:GetProfile>",
     True, 400, [SENDER, "ter:InvalidArgVal", "ter:NoProfile"]),
    ("GetVideoSources", "trt", "<trt:GetVideoSources/>", True, 200, "trt:GetVideoSourcesResponse"),
    ("GetSnapshotUri", "trt", "<trt:GetSnapshotUri><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetSnapshotUri>",
     True, 200, "trt:GetSnapshotUriResponse"),
    ("GetSnapshotUri unknown profile", "trt",
     "<trt:GetSnapshotUri><trt:ProfileToken>Profile_9</trt:ProfileToken></trt:GetSnapshotUri>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoProfile"]),
    ("GetStreamUri (not served)", "trt", "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
     "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
     "<trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetStreamUri>", True, 500,
     [RECEIVER, "ter:ActionNotSupported"]),
    ("GetServiceCapabilities (imaging)", "timg", "<timg:GetServiceCapabilities/>", False, 200,
     "timg:GetServiceCapabilitiesResponse"),
    ("GetImagingSettings", "timg", f"<timg:GetImagingSettings>{TOKEN}</timg:GetImagingSettings>", True, 200,
     "timg:GetImagingSettingsResponse"),
    ("GetImagingSettings unknown source", "timg", f"<timg:GetImagingSettings>{BAD}</timg:GetImagingSettings>", True,
     400, [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("GetOptions", "timg", f"<timg:GetOptions>{TOKEN}</timg:GetOptions>", True, 200, "timg:GetOptionsResponse"),
    ("GetOptions unknown source", "timg", f"<timg:GetOptions>{BAD}</timg:GetOptions>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("SetImagingSettings", "timg", settings("<tt:Brightness>60</tt:Brightness>"), True, 200,
     "timg:SetImagingSettingsResponse"),
    ("SetImagingSettings unsaved", "timg", settings("<tt:Brightness>40</tt:Brightness>", "false"), True, 200,
     "timg:SetImagingSettingsResponse"),
    ("GetImagingSettings after an unsaved Set", "timg", f"<timg:GetImagingSettings>{TOKEN}</timg:GetImagingSettings>",
     True, 200, "timg:GetImagingSettingsResponse"),
    ("SetImagingSettings outside the options", "timg", settings("<tt:Brightness>101</tt:Brightness>"), True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:SettingsInvalid"]),
    ("SetImagingSettings unknown source", "timg",
     f"<timg:SetImagingSettings>{BAD}<timg:ImagingSettings/></timg:SetImagingSettings>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("GetMoveOptions", "timg", f"<timg:GetMoveOptions>{TOKEN}</timg:GetMoveOptions>", True, 200,
     "timg:GetMoveOptionsResponse"),
    ("GetMoveOptions unknown source", "timg", f"<timg:GetMoveOptions>{BAD}</timg:GetMoveOptions>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("Move absolute", "timg", move("<tt:Absolute><tt:Position>10</tt:Position></tt:Absolute>"), True, 200,
     "timg:MoveResponse"),
    ("Move relative", "timg", move("<tt:Relative><tt:Distance>1</tt:Distance></tt:Relative>"), True, 200,
     "timg:MoveResponse"),
    ("Move continuous", "timg", move("<tt:Continuous><tt:Speed>0.5</tt:Speed></tt:Continuous>"), True, 200,
     "timg:MoveResponse"),
    ("Move continuous at speed 0", "timg", move("<tt:Continuous><tt:Speed>0</tt:Speed></tt:Continuous>"), True, 200,
     "timg:MoveResponse"),
    ("Move beyond the range", "timg", move("<tt:Absolute><tt:Position>1e9</tt:Position></tt:Absolute>"), True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:SettingsInvalid"]),
    ("Move unknown source", "timg", move("<tt:Continuous><tt:Speed>0</tt:Speed></tt:Continuous>", BAD), True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("Stop", "timg", f"<timg:Stop>{TOKEN}</timg:Stop>", True, 200, "timg:StopResponse"),
    ("Stop unknown source", "timg", f"<timg:Stop>{BAD}</timg:Stop>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("GetStatus", "timg", f"<timg:GetStatus>{TOKEN}</timg:GetStatus>", True, 200, "timg:GetStatusResponse"),
    ("GetStatus unknown source", "timg", f"<timg:GetStatus>{BAD}</timg:GetStatus>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("GetPresets", "timg", f"<timg:GetPresets>{TOKEN}</timg:GetPresets>", True, 200, "timg:GetPresetsResponse"),
    ("GetPresets unknown source", "timg", f"<timg:GetPresets>{BAD}</timg:GetPresets>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("GetCurrentPreset", "timg", f"<timg:GetCurrentPreset>{TOKEN}</timg:GetCurrentPreset>", True, 200,
     "timg:GetCurrentPresetResponse"),
    ("GetCurrentPreset unknown source", "timg", f"<timg:GetCurrentPreset>{BAD}</timg:GetCurrentPreset>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
    ("SetCurrentPreset", "timg",
     f"<timg:SetCurrentPreset>{TOKEN}<timg:PresetToken>Scheme_1</timg:PresetToken></timg:SetCurrentPreset>", True, 200,
     "timg:SetCurrentPresetResponse"),
    ("SetCurrentPreset unknown preset", "timg",
     f"<timg:SetCurrentPreset>{TOKEN}<timg:PresetToken>Scheme_99</timg:PresetToken></timg:SetCurrentPreset>", True,
     400, [SENDER, "ter:InvalidArgVal", "ter:NoImagingPreset"]),
    ("SetCurrentPreset unknown source", "timg",
     f"<timg:SetCurrentPreset>{BAD}<timg:PresetToken>Scheme_1</timg:PresetToken></timg:SetCurrentPreset>", True, 400,
     [SENDER, "ter:InvalidArgVal", "ter:NoSource"]),
]

ENV = '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
# Requests the framing refuses before any operation: (name, path, content type, body, status, fault codes)
FRAMING = [
    ("not XML", "/onvif/device_service", "application/soap+xml", "brightness=7", 400, [SENDER, "ter:WellFormed"]),
    ("not an envelope", "/onvif/device_service", "application/soap+xml", "<x/>", 400, [SENDER, "ter:WellFormed"]),
    ("SOAP 1.1", "/onvif/device_service", "text/xml",
     '<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body/></e:Envelope>', 500,
     ["env:VersionMismatch"]),
    ("no Body", "/onvif/device_service", "application/soap+xml", ENV + "</s:Envelope>", 400,
     [SENDER, "ter:InvalidArgs"]),
    ("empty Body", "/onvif/device_service", "application/soap+xml", ENV + "<s:Body/></s:Envelope>", 400,
     [SENDER, "ter:InvalidArgs"]),
    ("a header not understood", "/onvif/device_service", "application/soap+xml",
     ENV + '<s:Header><x:Other xmlns:x="urn:example" s:mustUnderstand="true"/></s:Header>'
     '<s:Body><GetHostname xmlns="http://www.onvif.org/ver10/device/wsdl"/></s:Body></s:Envelope>', 500,
     ["env:MustUnderstand"]),
    ("wrong content type", "/onvif/device_service", "text/plain", "x", 415, [SENDER]),
    ("a DOCTYPE", "/onvif/device_service", "application/soap+xml",
     '<!DOCTYPE x [<!ENTITY e "e">]>' + ENV + "<s:Body/></s:Envelope>", 400, [SENDER, "ter:WellFormed"]),
    ("nested too deep", "/onvif/device_service", "application/soap+xml",
     ENV + "<s:Body>" + "<x>" * 40 + "</x>" * 40 + "</s:Body></s:Envelope>", 400, [SENDER, "ter:WellFormed"]),
    ("over the adapter's size bound", "/onvif/device_service", "application/soap+xml",
     ENV + "<s:Body><GetHostname xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>" + " " * 9000 +
     "</s:Body></s:Envelope>", 413, [SENDER]),
    ("no such service", "/onvif/ptz_service", "application/soap+xml",
     ENV + "<s:Body><GetNodes xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"/></s:Body></s:Envelope>", 404, [SENDER]),
]


def codes_of(envelope):
    codes = onvif.fault_codes(envelope)
    if codes is None:
        return None
    short = {v: k for k, v in onvif.NS.items()}
    out = []
    for c in codes:
        ns, local = c[1:].split("}")
        out.append(("env" if ns == onvif.NS["s"] else short.get(ns, ns)) + ":" + local)
    return out


def check(schemas, name, status, envelope, want_status, want):
    problems = schemas.errors(envelope)
    if status != want_status:
        problems.append(f"HTTP {status}, expected {want_status}")
    child = onvif.body_child(envelope)
    if isinstance(want, str):
        prefix, local = want.split(":")
        if child is None or child.tag != "{%s}%s" % (onvif.NS[prefix], local):
            problems.append(f"answered {None if child is None else child.tag}, expected {want}")
    elif codes_of(envelope) != want:
        problems.append(f"fault codes {codes_of(envelope)}, expected {want}")
    if problems:
        print(f"FAIL: {name}:\n  " + "\n  ".join(problems) + "\n  " +
              etree.tostring(envelope).decode()[:2000])
        return False
    print(f"ok: {name}")
    return True


def main():
    schemas = onvif.Schemas()
    bench = onvif.Workbench()
    results = []
    try:
        for name, prefix, xml, login, want_status, want in OPERATIONS:
            password = login if isinstance(login, str) else onvif.PASSWORD
            status, envelope = bench.soap(prefix, xml, login=bool(login), password=password)
            results.append(check(schemas, name, status, envelope, want_status, want))
        for name, path, content_type, body, want_status, want in FRAMING:
            status, _, data = bench.http("POST", path, body.encode(), {"Content-Type": content_type})
            results.append(check(schemas, name, status, etree.fromstring(data), want_status, want))
    finally:
        stopped = bench.stop()
        schemas.close()
    if stopped != 0:
        print(f"FAIL: the workbench stopped with status {stopped}")
        results.append(False)
    print(f"schema check: {results.count(True)} of {len(results)} answers valid and as expected")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
