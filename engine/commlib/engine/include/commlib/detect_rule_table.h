// The detection-rule table: which module type a module found by the module-detection component
// is, from its product id, module identifier, run location, version and harness-key instance.
//
// The rows come from DetectRule.dat (see detect_rule_format.h): one row a line ended by "\n",
// seven fields separated by ",": product id, module identifier, run location ("%d"), lowest
// and highest version ("%x"), module type ("%d") and harness-key instance ("%u"). A row short
// of seven fields or with a field over 253 characters is skipped; a missing or empty file
// gives an empty table. A row of module type 0 ends the table for every lookup.
//
// The table is process-wide: the first system to need it loads it under one lock, and the last
// holder's release frees it, so systems alive at the same time share one copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct tvlDetectRule {
    std::string productId;
    std::string moduleId;
    int32_t runLocation = 0;
    uint32_t lowestVersion = 0;
    uint32_t highestVersion = 0;
    uint16_t moduleType = 0;
    uint32_t harnessKeyInstance = 0;
};

// What a found module offers to the lookup.
struct tvlDetectRuleKey {
    std::string_view productId;
    std::string_view moduleId;
    int32_t runLocation = 0;
    uint32_t version = 0;
    uint32_t harnessKeyInstance = 0;
};

// The run location of a module answering from its boot loader: its product id is not compared.
inline constexpr int32_t kTvlRunLocationBootLoader = 3;

class tvlDetectRuleTable {
  public:
    tvlDetectRuleTable() = default;
    explicit tvlDetectRuleTable(std::vector<tvlDetectRule> rows) : rows_(std::move(rows)) {}

    // The rows of descrambled file text.
    static tvlDetectRuleTable parse(std::string_view text);
    // The rows of a scrambled file; none when it is missing, unreadable or empty.
    static tvlDetectRuleTable load(const std::filesystem::path& file);
    // The table of `folder`'s DetectRule.dat, shared by every holder while one is alive; a
    // table already loaded is handed out whatever folder the caller names.
    static std::shared_ptr<const tvlDetectRuleTable> acquire(const std::filesystem::path& folder);
    // The folder the library looks in: its own, else the program's.
    static std::filesystem::path defaultFolder();

    // The first row that fits, or null (also past a row of module type 0).
    const tvlDetectRule* match(const tvlDetectRuleKey& key) const;
    const std::vector<tvlDetectRule>& rows() const { return rows_; }

  private:
    std::vector<tvlDetectRule> rows_;
};

// The harness-key instance of a found module before any is read from it: a module "E8" tells
// its instance by its address (0: 3, 1: 2, else 1); every other module is instance 1.
uint32_t tvlHarnessInstanceFromAddress(uint32_t address);
uint32_t tvlHarnessInstanceOf(std::string_view moduleId, uint32_t address);
