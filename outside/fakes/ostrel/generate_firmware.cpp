// GenerateFirmware of the Ostrel double: the scripted result of the package script's
// [OSTREL_FAKE] section (contract in ostrel/ostrel.h). Nothing is generated.
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/ostrel.h"
#include "win/ini_file.h"

namespace {

// The section is part of the package script itself, so a script carries both its list of results
// and its count of calls.
constexpr const char* kSection = "OSTREL_FAKE";

// A trailing comma adds no entry, because the loop ends once nothing is left: "1,2," gives two
// results and empty text gives none.
std::vector<uint32_t> resultList(std::string_view text) {
    std::vector<uint32_t> results;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        results.push_back(static_cast<uint32_t>(win::parseProfileInt(item, 0)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return results;
}

}  // namespace

extern "C" uint32_t GenerateFirmware(const char* script, const char* /*logFile*/) {
    if (script == nullptr || *script == '\0') return kOstrelNoScript;
    win::IniFile package(script);
    if (!package.exists()) return kOstrelFileNotFound;
    // Read before the line below raises it, so this is the zero-based index of the current call.
    int32_t calls = package.getInt(kSection, "Calls", 0);
    package.setInt(kSection, "Calls", calls + 1);
    std::vector<uint32_t> results = resultList(package.getString(kSection, "Results"));
    if (results.empty()) return 0;
    // A negative count is taken as the first call.
    size_t index = calls < 0 ? 0 : static_cast<size_t>(calls);
    return results[index < results.size() ? index : results.size() - 1];
}
