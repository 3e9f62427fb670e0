// The line writer of calibration files: every line the image's format objects write goes
// through it, so that every file is written with CR LF line ends.
#pragma once

#include <string_view>

#include "com/stream.h"

namespace image {

// Writes the line's bytes, then CR LF. False without a stream, or when fewer bytes than the
// line holds, or than the two line-end bytes, were written. A failing write of the line
// raises E_FAIL "Failed writing calibration file, failed to write line: <line>" (a
// com::ComError with a new error chain).
bool WriteCalibrationLine(IStream* stream, std::string_view line);

}  // namespace image
