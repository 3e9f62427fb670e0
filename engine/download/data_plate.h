// CDataPlate: what a new calibration would overwrite in the engine control module and must be
// written back after it: the data plate texts, the serial numbers of the software and the tool,
// the TROVAM blocking table setting, the mandatory save-and-restore tokens and the adjustable
// parameters. Everything goes through the communicator's communications-library session. The
// tokens that could not be put back are listed for the client as "token," texts.
//
// One object per calibration; every field starts at 0 or empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/automation.h"
#include "download/tvl_api.h"
#include "download/xml_com_module.h"

namespace download {

class CCommunicator;
class CLogger;
class CUIFeedback;

// Every disabling of the module's write dependencies uses this key.
inline constexpr uint32_t kDependencyOverrideMask = 0x13862B6A;

// Writes the module's desired values with its write dependencies switched off for the write;
// the library's status.
int32_t WriteModuleOverDependencies(TvlApi::Module* module);

// One entry of the data plate field table the family calibrators look header records up in.
struct DataPlateField {
    uint16_t headerKey;
    const char* name;
    uint32_t token;
    uint16_t size;
    uint32_t secondToken;  // 0 for the entries without one
};

inline constexpr std::array<DataPlateField, 9> kDataPlateFields = {{
    {24, "SerialNumber", 3004, 7, 53686},
    {28, "BuildDate", 1001, 16, 53809},
    {151, "OEMMake", 1003, 16, 53824},
    {166, "OEMModel", 1005, 22, 53839},
    {181, "VehicleID", 1006, 11, 53859},
    {201, "VehicleYr", 1009, 16, 0},
    {0, "CustName", 1010, 16, 0},
    {0, "CustLocation", 1011, 11, 0},
    {0, "CustUnit", 0, 0, 0},
}};

// A saved token: its value as read and the status of its restore (the library status of a
// failed write, 15 when a dependency blocked it, 3 when the new calibration lacks it).
struct TokenRecord {
    uint32_t token = 0;
    TvlApi::Value value;
    int32_t status = 0;
};

class CDataPlate {
  public:
    // Results besides the library's statuses.
    static constexpr int32_t kFailed = 11;
    static constexpr int32_t kBlockedByDependency = 15;
    static constexpr int32_t kUnsupported = 3;
    static constexpr uint32_t kBlockingTableToken = 12510;

    // The texts shown come from `texts` (the component's resource by default).
    CDataPlate(CCommunicator* communicator, CUIFeedback* feedback, CLogger* calibrator,
               const CXMLComModule& texts = CXMLComModule::instance());
    virtual ~CDataPlate();
    CDataPlate(const CDataPlate&) = delete;
    CDataPlate& operator=(const CDataPlate&) = delete;

    void SetSerialNumberTexts(std::string_view software, std::string_view tool);
    // Index of the field table's entry with that header key, or -1.
    static int32_t FindDataPlateField(uint16_t headerKey);
    bool AreAdjustablesFound() const { return adjustablesFound_; }
    void ClearBlockingTableRestore() { restoreBlockingTable_ = false; }

    int32_t ReadDataPlate(bool disableDependencies, bool customerOnly);
    int32_t RestoreDataPlate(bool disableDependencies, bool customerOnly);
    // Puts tokens 16 and 17 (the serial numbers) on the module; the next write carries them.
    void SetSerialNumbers();
    int32_t SaveTROVAMBlockingTable();
    int32_t RestoreTROVAMBlockingTable();
    int32_t SaveTokens(bool disableDependencies, bool leaveOutMandatory);
    void SaveMandatorySaveRestoreTokens();
    void RestoreMandatorySaveRestoreTokens();
    int32_t RestoreAdjustables(bool disableDependencies);
    void AppendUnrestored(const std::vector<uint32_t>& tokens);
    // A copy of the unrestored text, null when there is none.
    HRESULT GetUnrestoredText(BSTR* out) const;

    // The data plate text read for the field table's entry `index` (empty past the table's
    // texts), and the product text (token 3003).
    std::string FieldText(int32_t index) const;
    std::string ProductText() const;
    uint16_t BlockingTableValue() const { return blockingTableValue_; }
    const std::vector<TokenRecord>& SavedAdjustables() const { return savedAdjustables_; }
    const std::vector<TokenRecord>& SavedMandatory() const { return savedMandatory_; }
    const std::vector<TokenRecord>& Unsupported() const { return unsupported_; }
    const std::vector<TokenRecord>& Mismatched() const { return mismatched_; }

  private:
    // The plate's texts in the order they are read: the product text, then the table's
    // first eight entries.
    static constexpr size_t kPlateTexts = 9;
    static constexpr size_t kLongestText = 22;

    void ShowText(uint32_t number) const;
    void ShowPercentage(int32_t percentage) const;
    void DisableDependencies(TvlApi::Module* module) const;
    // Writes the module with its dependencies switched off, traces the status with
    // `traceText` and shows 100 %.
    int32_t WriteOverDependencies(TvlApi::Module* module, const char* traceText);
    // Adds `record`'s token to `group` with its saved value as desired value; 0 or the status.
    int32_t AddForRestore(TvlApi::Group* group, const TokenRecord& record) const;
    // Writes the module with the group's desired values, leaving out items a blocking
    // dependency holds back; those and the items of a failed write are marked in `records`
    // and listed as unrestored.
    int32_t WriteWithDependencies(TvlApi::Group* group, std::vector<TokenRecord>& records);
    bool ExcludeBlockedItems(TvlApi::Group* group, std::vector<TokenRecord>& records);
    void MarkUnrestored(std::vector<TokenRecord>& records, uint32_t token, int32_t status);
    // Reads every item of `group` into `records`, showing the percentage of a token save.
    void ReadGroupInto(TvlApi::Group* group, std::vector<TokenRecord>& records,
                       bool showProgress) const;

    CCommunicator* communicator_;
    CLogger* calibrator_;
    CUIFeedback* feedback_;
    const CXMLComModule& texts_;
    std::vector<TokenRecord> savedAdjustables_;
    std::vector<TokenRecord> unrestored_;
    std::vector<TokenRecord> unsupported_;
    std::vector<TokenRecord> mismatched_;
    std::vector<TokenRecord> savedMandatory_;
    std::string unrestoredText_;
    std::array<std::array<char, kLongestText>, kPlateTexts> plateTexts_{};
    std::array<char, 13> softwareSerial_{};
    std::array<char, 9> toolSerial_{};
    bool adjustablesFound_ = true;
    uint16_t blockingTableValue_ = 0;
    bool restoreBlockingTable_ = true;
};

}  // namespace download
