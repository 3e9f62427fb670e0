// How the layers of the secured session raise a failure: as a COM error of IQzWnxDevice, the
// interface through which the client reached the session, with the text as given. The record
// names the layer's own file and the line of the raise.
#pragma once

#include <cstdint>
#include <source_location>

#include "com/hresult.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"

namespace brastle {

[[noreturn]] inline void raise(HRESULT hr, const char* text,
                               std::source_location where = std::source_location::current()) {
    kernel::raiseError(where.file_name(), int32_t(where.line()), hr, iidOf<IQzWnxDevice>(), "%s",
                       text);
}

}  // namespace brastle
