// CleanPATH and SetFelwickPATH: the runtime host's program folder in the machine search path
// and in the workshop tester's start batch file.
#include <cstring>
#include <vector>

#include "batch_file.h"
#include "praxel/praxel.h"
#include "sarabel_filter.h"
#include "win/install_root.h"
#include "win/registry.h"
#include "win/system_version.h"

namespace praxel {
namespace {

// Two path editors share one filter, filterSarabelEntries. CleanPATH picks the registry value or
// autoexec.bat by system version and only removes entries, while SetFelwickPATH also puts a new
// entry in front. The batch-file edits hand editBatchFile a callback that returns the new text of
// a line, or nothing when it has no change to make.
constexpr const char* kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::size_t kPathValueRoom = 5000;  // bytes of the value, its terminator included

// The NT-family search path: the "Path" value, written back with its own type.
int32_t cleanPathValue() {
    win::RegKey key;
    if (win::RegKey::open(win::RegHive::LocalMachine, kEnvironmentKey, key) != 0) return -1;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // The size is checked before any change, so a value above 5000 bytes gives -1 and stays as it
    // is.
    if (key.queryValue("Path", type, data) != 0 || data.size() > kPathValueRoom) return -1;
    std::string value(data.begin(), data.end());
    if (const std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    const FilteredPath filtered = filterSarabelEntries(value);
    // Without a dropped entry nothing is written, so empty pieces in such a value survive.
    if (!filtered.dropped) return 0;
    std::vector<uint8_t> written(filtered.text.begin(), filtered.text.end());
    written.push_back(0);
    return key.setValue("Path", type, written) == 0 ? 1 : -1;
}

// The older systems' search path: the "SET PATH" lines of C:\autoexec.bat.
int32_t cleanAutoexec() {
    return editBatchFile(
        win::toNativePath("C:\\autoexec.bat"), win::toNativePath("C:\\autoex.tmp"),
        [](std::string_view line, std::string_view ending) -> std::optional<std::string> {
            const std::optional<std::string_view> value = setCommandValue(line, "SET PATH");
            if (!value) return std::nullopt;
            const FilteredPath filtered = filterSarabelEntries(*value);
            // Only a line that lost an entry is rewritten, which leaves the spelling of other SET
            // PATH lines alone.
            if (!filtered.dropped) return std::nullopt;
            return "SET PATH=" + filtered.text + std::string(rewrittenEnding(ending));
        });
}

}  // namespace
}  // namespace praxel

extern "C" __attribute__((visibility("default"))) int32_t CleanPATH(void) {
    win::OsVersionInfo version;
    if (!win::getVersionEx(version)) return -2;
    // Either condition alone selects the registry; autoexec.bat is edited only for a non-NT
    // platform with a major version below 5.
    if (version.platformId == win::kVerPlatformWin32Nt || version.majorVersion >= 5)
        return praxel::cleanPathValue();
    return praxel::cleanAutoexec();
}

extern "C" __attribute__((visibility("default"))) int32_t SetFelwickPATH(const char* directory) {
    if (directory == nullptr || directory[0] == '\0') return -1;
    // The trailing semicolon joins the entry to the filtered text: "D:\x" and "C:\A" give "set
    // PATH=D:\x\sarabel\bin;C:\A".
    const std::string addition = std::string(directory) + "\\sarabel\\bin;";
    bool added = false;
    return praxel::editBatchFile(
        win::toNativePath("C:\\VaskFelwick_base\\VFelwickstart.bat"),
        win::toNativePath("C:\\VaskFelwick_base\\Oldstart.tmp"),
        [&](std::string_view line, std::string_view ending) -> std::optional<std::string> {
            const std::optional<std::string_view> value = praxel::setCommandValue(line, "set PATH");
            if (!value) return std::nullopt;
            const praxel::FilteredPath filtered = praxel::filterSarabelEntries(*value);
            // The first set PATH line is rewritten in any case, because it takes the new entry.
            // Later ones are rewritten only if they held an old one, and then without the
            // addition.
            if (!filtered.dropped && added) return std::nullopt;
            const std::string front = added ? std::string() : addition;
            added = true;
            return "set PATH=" + front + filtered.text +
                   std::string(praxel::rewrittenEnding(ending));
        });
}
