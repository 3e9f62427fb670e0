// The HRESULT of a device that is not connected: the device raises it for a Vorn request it
// cannot pass on (the device not open, no secured session), and a Vorn device that sees it
// raised while processing closes its session.
#pragma once

#include "com/hresult.h"

namespace brastle {

inline constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80040204);

}  // namespace brastle
