// What the memory and the file stream share (seek arithmetic, CopyTo through Read/Write), and
// the task-memory texts that Stat, GetCurFile and ProgIDFromCLSID hand out.
#pragma once

#include <string_view>

#include "com/stream.h"

namespace com::detail {

// The new position of a seek, or STG_E_INVALIDFUNCTION for a bad origin or a target before
// the start.
HRESULT seekTarget(uint64_t current, uint64_t size, int64_t move, uint32_t origin,
                   uint64_t& target);
// Copies up to `cb` bytes from `from` (at its position) to `to`.
HRESULT copyStream(IStream* from, IStream* to, uint64_t cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten);
// A CoTaskMem copy of the UTF-8 text as UTF-16, or null when out of memory.
LPOLESTR taskMemText(std::string_view utf8);

}  // namespace com::detail
