// The runtime host's entry filter (sarabel_filter.h).
#include "sarabel_filter.h"

#include "base/text.h"

namespace praxel {
namespace {

// Splits a path value at semicolons and rebuilds it from the pieces worth keeping. For example,
// "C:\A;;D:\sarabel\bin;C:\B" becomes "C:\A;C:\B" with dropped set.
constexpr std::string_view kSarabelBin = "\\SARABEL\\BIN";

bool isSarabelEntry(std::string_view piece) {
    return piece.size() > kSarabelBin.size() &&
           base::ansiEqualNoCase(piece.substr(piece.size() - kSarabelBin.size()), kSarabelBin);
}

}  // namespace

FilteredPath filterSarabelEntries(std::string_view value) {
    FilteredPath result;
    std::size_t start = 0;
    // The bound includes size() so that an empty last piece is still visited; end + 1 then steps
    // past it and ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view piece = value.substr(start, end - start);
        if (isSarabelEntry(piece)) {
            result.dropped = true;
        } else if (!piece.empty()) {
            if (!result.text.empty()) result.text += ';';
            result.text += piece;
        }
        start = end + 1;
    }
    return result;
}

}  // namespace praxel
