// WriteCalibrationLine; see calibration_line.h.
#include "calibration_line.h"

#include <string>

#include "config/file_interface.h"
#include "kernel/error_report.h"

namespace image {

// Writes the text and its line end in two steps, so a false result can leave a partial line in the
// stream.
bool WriteCalibrationLine(IStream* stream, std::string_view line) {
    if (!stream) return false;
    uint32_t written = 0;
    if (FAILED(stream->Write(line.data(), uint32_t(line.size()), &written))) {
        // A string_view need not end in a null character, which %s relies on, so the line is
        // copied first.
        const std::string text(line);
        kernel::raiseError(E_FAIL, iidOf<IQzFile>(),
                           "Failed writing calibration file, failed to write line: %s",
                           text.c_str());
    }
    if (written < line.size()) return false;
    uint32_t endWritten = 0;
    return SUCCEEDED(stream->Write("\r\n", 2, &endWritten)) && endWritten == 2;
}

}  // namespace image
