// The runtime host's entry filter of both path editors: a path value split at ";", empty
// pieces dropped, every piece that ends in "\SARABEL\BIN" (without regard to case, and longer
// than that ending) dropped, the rest rejoined with ";".
#pragma once

#include <string>
#include <string_view>

namespace praxel {

struct FilteredPath {
    std::string text;      // the remaining pieces
    bool dropped = false;  // at least one runtime-host entry was dropped
};

FilteredPath filterSarabelEntries(std::string_view value);

}  // namespace praxel
