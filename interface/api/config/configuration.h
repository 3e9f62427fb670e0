// The configuration functions of the system layer: the four configuration-value functions
// behind KavoSet/GetConfigLong/String, the device lookup of a context (DoFindKavo), the
// interface type of a unit, and the five administration getters. Internal error numbers; the
// API lock is held by the caller.
//
// Unit and device values are reached through the current context's unit and device while
// the library is activated, and through the unit and device selected for configuration
// ("UnitNo", "Unit", "DeviceNo", "Application") before that.
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"

namespace kavolib {

struct KavoContext;

IfhError doSetConfigLong(const char* key, int32_t value);
IfhError doGetConfigLong(const char* key, int32_t* value);
IfhError doSetConfigString(const char* key, const char* value);
IfhError doGetConfigString(const char* key, char* buffer, int32_t length);

// Finds the interface assigned to the context's unit and its firmware set; sets the
// context's network flag for an interface reached over TCP/IP.
IfhError doFindKavo(KavoContext* context);
// The type code of the interface assigned to a unit (36 no map entry, 50 not installed).
IfhError deviceTypeLookup(const char* unitName, uint16_t* type);
// The transport class of that interface (Bluetooth, PC card, remote, USB, WLAN/Ethernet, or 0
// for a type of no known class); 36 and 50 as above.
IfhError deviceClassLookup(const char* unitName, int32_t* transportClass);

IfhError doGetApiConfig(uint8_t* record);
IfhError doGetUnits(uint8_t* entries, int32_t count);
IfhError doGetDevices(uint8_t* entries, int32_t count);
IfhError doGetUnitConfig(const uint8_t* unitEntry, uint8_t* record);
IfhError doGetDeviceConfig(const uint8_t* deviceEntry, uint8_t* record);

}  // namespace kavolib
