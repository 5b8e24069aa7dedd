// What the key-command map unit offers the units beside it: the zoom/focus lock's
// command range and the handlers of the key list.
#ifndef SENSOR_KEYCMDMAP_H
#define SENSOR_KEYCMDMAP_H

#include "SensorTypes.h"
#include "keycmd.h"

// ISP commands held back while the zoom/focus lock is on: auto-focus mode up to
// lens reset. The gate tests the command against this range (it also sees
// commands that are no key's); the keys whose command lies in it carry
// KF_ZOOM_FOCUS_LOCKED, which the map checks at compile time.
constexpr u32 kZoomFocusCmdFirst = 1536;
constexpr u32 kZoomFocusCmdLast = 1616;

// The handler that the key list names for the key; null for a key without one
// and for a key not in the list.
KeyHandler keyListHandler(u32 p_nKey);

#endif
