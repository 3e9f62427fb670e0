// The element tree of a device configuration as a table of 21 rows of 15 entries (id, name).
// Row 0 lists the children of the root; an entry with an id below 200 is a container whose
// children are listed in the row of that number; an id of 200 or more names a value element;
// an unused entry has the id 9999. Built once per process and constant afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace brastle {

struct GrammarEntry {
    int32_t id = 9999;
    const char* name = "";
};

inline constexpr int32_t kGrammarRows = 21;
inline constexpr int32_t kGrammarColumns = 15;
inline constexpr int32_t kUnusedEntry = 9999;
using ConfigurationGrammar =
    std::array<std::array<GrammarEntry, kGrammarColumns>, kGrammarRows>;

const ConfigurationGrammar& configurationGrammar();

// Whether a value element must be present wherever its parent is.
bool isRequiredElement(int32_t id);

}  // namespace brastle
