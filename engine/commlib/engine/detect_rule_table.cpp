// Reading and sharing the detection-rule table (see detect_rule_table.h).
#include "commlib/detect_rule_table.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "commlib/detect_rule_format.h"
#include "win/library.h"

namespace {

// The row of one line, or false when the line is not a usable row.
bool detectRuleFromLine(std::string_view line, tvlDetectRule& row) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Splitting ends at the seventh field, so further columns are ignored. Empty fields count:
    // "A,,1" yields three.
    while (fields.size() < 7) {
        const size_t comma = line.find(',', start);
        const std::string_view field = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // One overlong field discards the whole row instead of being cut.
        if (field.size() > kTvlDetectRuleFieldMax) return false;
        fields.emplace_back(field);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 7) return false;
    // A field that does not convert leaves its number 0, as the file's reader always did.
    int runLocation = 0;
    int moduleType = 0;
    unsigned lowest = 0;
    unsigned highest = 0;
    unsigned instance = 0;
    std::sscanf(fields[2].c_str(), "%d", &runLocation);
    // Both version bounds are read as hexadecimal, the other numbers as decimal: "10" means 16
    // here but 10 as an instance.
    std::sscanf(fields[3].c_str(), "%x", &lowest);
    std::sscanf(fields[4].c_str(), "%x", &highest);
    std::sscanf(fields[5].c_str(), "%d", &moduleType);
    // The file is read in binary, so a carriage return before the line end stays in this last
    // field; the conversion stops at it, and "3\r" still gives 3.
    std::sscanf(fields[6].c_str(), "%u", &instance);
    row.productId = std::move(fields[0]);
    row.moduleId = std::move(fields[1]);
    row.runLocation = int32_t(runLocation);
    row.lowestVersion = uint32_t(lowest);
    row.highestVersion = uint32_t(highest);
    row.moduleType = uint16_t(moduleType);
    row.harnessKeyInstance = uint32_t(instance);
    return true;
}

}  // namespace

// Unusable lines are skipped without an error. The remaining rows keep the order of the file,
// which matters because match() returns the first that fits.
tvlDetectRuleTable tvlDetectRuleTable::parse(std::string_view text) {
    std::vector<tvlDetectRule> rows;
    // Only lines ended by "\n" are rows.
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        tvlDetectRule row;
        if (detectRuleFromLine(text.substr(0, end), row)) rows.push_back(std::move(row));
        text.remove_prefix(end + 1);
    }
    return tvlDetectRuleTable(std::move(rows));
}

tvlDetectRuleTable tvlDetectRuleTable::load(const std::filesystem::path& file) {
    // Binary mode is needed because the bytes are still encoded: translating line ends before the
    // XOR would corrupt them.
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty table, in which match() finds nothing.
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text) c = char(uint8_t(c) ^ kTvlDetectRuleXor);
    return parse(text);
}

// The first caller loads the table and later callers share it. The folder counts only when a load
// happens: while a table is alive, a call with another folder still gets the existing one.
std::shared_ptr<const tvlDetectRuleTable> tvlDetectRuleTable::acquire(
    const std::filesystem::path& folder) {
    // Process-wide by design: every system shares the one table while any of them lives.
    static std::mutex detectRuleTableLock;
    // A weak pointer does not keep the table alive, so after the last holder lets go the next call
    // reads the file again.
    static std::weak_ptr<const tvlDetectRuleTable> detectRuleTableShared;
    // Held during the load as well, so two threads starting together do not both read the file.
    std::lock_guard<std::mutex> guard(detectRuleTableLock);
    std::shared_ptr<const tvlDetectRuleTable> table = detectRuleTableShared.lock();
    if (table == nullptr) {
        table = std::make_shared<const tvlDetectRuleTable>(load(folder / kTvlDetectRuleFileName));
        detectRuleTableShared = table;
    }
    return table;
}

std::filesystem::path tvlDetectRuleTable::defaultFolder() {
    std::filesystem::path folder = win::ownModuleDirectory();
    if (folder.empty()) folder = win::modulePath(nullptr).parent_path();
    return folder;
}

const tvlDetectRule* tvlDetectRuleTable::match(const tvlDetectRuleKey& key) const {
    for (const tvlDetectRule& row : rows_) {
        // A row with module type 0 ends the search, and nothing after it is considered. A type
        // field that did not convert has the same effect.
        if (row.moduleType == 0) break;
        // For the boot loader location the product id is ignored, but all other conditions still
        // apply. Both version bounds are inclusive.
        if ((row.productId == key.productId || key.runLocation == kTvlRunLocationBootLoader) &&
            key.version >= row.lowestVersion && key.version <= row.highestVersion &&
            row.moduleId == key.moduleId && row.runLocation == key.runLocation &&
            row.harnessKeyInstance == key.harnessKeyInstance)
            return &row;
    }
    return nullptr;
}

uint32_t tvlHarnessInstanceFromAddress(uint32_t address) {
    return address == 0 ? 3 : address == 1 ? 2 : 1;
}

uint32_t tvlHarnessInstanceOf(std::string_view moduleId, uint32_t address) {
    // Only module "E8" depends on the address: 0 gives 3, 1 gives 2 and anything higher gives 1.
    // Other modules get 1 even at address 0.
    return moduleId == "E8" ? tvlHarnessInstanceFromAddress(address) : 1;
}
