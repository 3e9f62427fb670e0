// What a stand-in of the calibration download component shares with the real one: firing
// its events (_ICalDownloadEvents) on every sink of its connection point, as the component
// does (the arguments last first, the dialog's answer by reference), and giving the answer of
// IsECMSupported in the caller's variant type. Used by the outside simulator and by the
// component's test double.
#pragma once

#include <cstdint>
#include <string>

#include "com/automation.h"
#include "com/connection_point.h"

namespace huxsim {

void fireMessage(com::ConnectionPoint& point, const std::string& message);
// Any variant, so a double can also hand over a wrongly typed one.
void firePercentage(com::ConnectionPoint& point, const VARIANT& percentage);
// The answer the sinks left, converted to a 32-bit number (0 when none).
int32_t fireDialog(com::ConnectionPoint& point, const std::string& message,
                   const std::string& caption, const VARIANT& type);

// Sets *answer to 1 or 0 in the variant type it holds on entry; E_INVALIDARG when that type
// cannot take it.
HRESULT answerSupported(bool supported, VARIANT* answer);

}  // namespace huxsim
