// Hemlar's configuration: the template read from "SARABEL.INI" and the positions of its keys.
#pragma once

#include <cstddef>

#include "frame/plugin_app.h"

namespace hemlar {

inline constexpr uint32_t kMaxHostVersion = 0x100;

// Section 0: [Configuration]; section 1: [HUX], keys in template order.
inline constexpr frame::ConfigPosition kTracePath{0, 0};
inline constexpr frame::ConfigPosition kDataFilePath{1, 0};
inline constexpr frame::ConfigPosition kPortNo{1, 1};
inline constexpr frame::ConfigPosition kDlaType{1, 2};
inline constexpr frame::ConfigPosition kRp1210aProtocol{1, 3};
inline constexpr frame::ConfigPosition kRp1210aDllName{1, 4};
inline constexpr frame::ConfigPosition kRp1210aDeviceId{1, 5};
inline constexpr frame::ConfigPosition kWnxProtocol{1, 6};
inline constexpr frame::ConfigPosition kInfoInterval{1, 7};
inline constexpr frame::ConfigPosition kSimulation{1, 8};
inline constexpr frame::ConfigPosition kSimEcuSupported{1, 9};
inline constexpr frame::ConfigPosition kSimProgTime{1, 10};
inline constexpr frame::ConfigPosition kSimTrace{1, 11};
inline constexpr frame::ConfigPosition kTrace{1, 12};
inline constexpr frame::ConfigPosition kTraceLevel{1, 13};
inline constexpr frame::ConfigPosition kDialog{1, 14};

frame::PluginSettings hemlarSettings();

}  // namespace hemlar
