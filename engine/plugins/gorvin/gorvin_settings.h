// Gorvin's names and its configuration: the twelve-key template read from "SARABEL.INI" and
// the positions of its keys.
#pragma once

#include <cstdint>

#include "frame/plugin_app.h"

namespace gorvin {

inline constexpr uint32_t kMaxHostVersion = 0x101;

// Section 0: [Configuration]; section 1: [TVL], keys in template order.
inline constexpr frame::ConfigPosition kTracePath{0, 0};
inline constexpr frame::ConfigPosition kTvlDataFilePath{1, 0};
inline constexpr frame::ConfigPosition kLanguage{1, 1};
inline constexpr frame::ConfigPosition kPortNo{1, 2};
inline constexpr frame::ConfigPosition kPortIrqNo{1, 3};
inline constexpr frame::ConfigPosition kDlaType{1, 4};
inline constexpr frame::ConfigPosition kRp1210aProtocol{1, 5};
inline constexpr frame::ConfigPosition kRp1210aDllName{1, 6};
inline constexpr frame::ConfigPosition kRp1210aDeviceId{1, 7};
inline constexpr frame::ConfigPosition kTvlProtocolType{1, 8};
inline constexpr frame::ConfigPosition kSimulation{1, 9};
inline constexpr frame::ConfigPosition kTrace{1, 10};
inline constexpr frame::ConfigPosition kTraceLevel{1, 11};

frame::PluginSettings gorvinSettings();

}  // namespace gorvin
