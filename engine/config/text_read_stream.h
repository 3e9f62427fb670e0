// A stream that reads a text the caller keeps, for handing text already in memory to a parser
// that takes a stream. The text must outlive the stream's reads; writing is refused.
#pragma once

#include <string_view>

#include "com/ptr.h"
#include "com/stream.h"

namespace config {

com::Ptr<IUnknown> makeTextReadStream(std::string_view text);

}  // namespace config
