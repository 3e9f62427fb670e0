// ConfigItem: how the readers drive a configuration item beside its interfaces. A reader
// makes an item (createConfigItem, configuration_helper.h), gives it the previous record's
// name, and hands it one record of the file to parse.
#pragma once

#include <cstdint>
#include <string>

#include "com/automation.h"
#include "symtree/symbolic_data.h"

namespace config {

// The record formats ReadRecord parses.
inline constexpr int32_t kRecordFormat20 = 0;
inline constexpr int32_t kRecordFormat38 = 1;

class ConfigItem {
  public:
    // Fills the item from one record of a format 2.0 (kRecordFormat20) or 3.8
    // (kRecordFormat38) file; any other format leaves the item as it is. A record the parser
    // refuses raises its COM error (kernel/error_report.h) for the reader to pass on.
    virtual HRESULT ReadRecord(std::string record, int32_t format) = 0;
    // The symbolic type the item reports when its file type is no type letter.
    virtual void SetSymbolicType(tagQzSymbolicType type) = 0;
    // A copy of the item's version text (nothing sets it); a null result pointer fails with
    // E_POINTER.
    virtual HRESULT get_Version(BSTR* version) = 0;

  protected:
    // Items are reference-counted objects: they go with their last Release, never by delete.
    virtual ~ConfigItem() = default;
    ConfigItem() = default;
    ConfigItem(const ConfigItem&) = delete;
    ConfigItem& operator=(const ConfigItem&) = delete;
};

}  // namespace config
