// CDataPlate: the saves before a download and the restores after it.
#include "data_plate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "calibrate_ecm_texts.h"
#include "com/bstr.h"
#include "communicator.h"
#include "download/logger.h"
#include "download/ui_feedback.h"
#include "smart_result.h"

namespace download {
namespace {

// The plate's texts in reading order: token, the buffer it is read into, the bytes a restore
// writes back, the percentage shown after its read, and whether it is the customer's.
struct PlateTextRow {
    uint32_t token;
    uint16_t buffer;
    uint16_t written;
    int32_t percentage;
    bool customer;
};

// The row number is also the index into plateTexts_, and the first row is the product text, so the
// order must match the readers below. The customer rows come last, so a customer-only read shows
// 84, 96 and 100 percent.
constexpr PlateTextRow kPlateTextRows[] = {
    {3003, 20, 8, 12, false},  {3004, 7, 6, 24, false},   {1001, 16, 15, 36, false},
    {1003, 16, 15, 48, false}, {1005, 22, 20, 60, false}, {1006, 11, 10, 72, false},
    {1009, 16, 15, 84, true},  {1010, 16, 15, 96, true},  {1011, 11, 10, 100, true},
};

constexpr uint32_t kSoftwareSerialToken = 16;
constexpr uint32_t kToolSerialToken = 17;
// SaveTokens can leave this usage out, and SaveMandatorySaveRestoreTokens collects it into a list
// of its own.
constexpr uint16_t kMandatoryUsage = 29;
constexpr uint16_t kAdjustableUsages[] = {3, 4, 16};
// Bounds the repeated writes in RestoreAdjustables even if the number of waiting parameters keeps
// changing.
constexpr int32_t kMaxRetryPasses = 10;

// Runs `body` on each item of the group; an item missing, or one whose checks fail (a
// CSmartResult raising), is passed over.
template <class Body>
void forEachCheckedItem(TvlApi& api, TvlApi::Group* group, Body body) {
    // The count is read once, so the body may change an item's value but must not remove items
    // from the group, which would shift the indexes. The try stands inside the loop so that one
    // failing item does not end the walk.
    const uint16_t count = api.numItems(group);
    for (uint16_t i = 0; i < count; ++i) {
        try {
            CheckedBool present;
            TvlApi::Item* item = api.groupItem(group, i);
            // A false value assigned to a CheckedBool raises, so the body does not receive a null
            // item.
            present = item != nullptr;
            body(item);
        } catch (const CComErrorHandlerException&) {
            // Passed over.
        }
    }
}

}  // namespace

// The status is held back so that the dependencies are enabled again after a failed write too.
int32_t WriteModuleOverDependencies(TvlApi::Module* module) {
    TvlApi& api = currentTvlApi();
    api.depDisable(module, kDependencyOverrideMask);
    const int32_t status = api.writeModule(module);
    api.depEnable(module);
    return status;
}

// The feedback and the calibrator may be null and are tested before use; the communicator is used
// without a test and must be given.
CDataPlate::CDataPlate(CCommunicator* communicator, CUIFeedback* feedback, CLogger* calibrator,
                       const CXMLComModule& texts)
    : communicator_(communicator), calibrator_(calibrator), feedback_(feedback), texts_(texts) {}

CDataPlate::~CDataPlate() = default;

// Clearing first removes the rest of a longer earlier text, and a text longer than its array is
// cut. A cut text fills the array without a terminator, but SetSerialNumbers leaves out the last
// byte in any case.
void CDataPlate::SetSerialNumberTexts(std::string_view software, std::string_view tool) {
    softwareSerial_.fill(0);
    toolSerial_.fill(0);
    std::memcpy(softwareSerial_.data(), software.data(),
                std::min(software.size(), softwareSerial_.size()));
    std::memcpy(toolSerial_.data(), tool.data(), std::min(tool.size(), toolSerial_.size()));
}

// The result fits FieldText, which answers the -1 of an unknown key with an empty text.
int32_t CDataPlate::FindDataPlateField(uint16_t headerKey) {
    for (size_t i = 0; i < kDataPlateFields.size(); ++i)
        if (kDataPlateFields[i].headerKey == headerKey) return int32_t(i);
    return -1;
}

std::string CDataPlate::FieldText(int32_t index) const {
    // The table's entries follow the product text in the reading order.
    if (index < 0 || size_t(index) + 1 >= kPlateTexts) return {};
    // The length is limited to the array because a text that fills it has no terminator.
    const auto& text = plateTexts_[size_t(index) + 1];
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

std::string CDataPlate::ProductText() const {
    return std::string(plateTexts_[0].data(), strnlen(plateTexts_[0].data(), kLongestText));
}

void CDataPlate::ShowText(uint32_t number) const {
    if (!feedback_) return;
    com::Bstr text;
    LoadResourceString(number, text.out(), texts_);
    feedback_->UpdateMessage(text.get());
}

void CDataPlate::ShowPercentage(int32_t percentage) const {
    if (feedback_) feedback_->UpdatePercentage(percentage);
}

// Must be matched by depEnable on every later way out. The callers test the module for null first,
// so their early returns come before this call.
void CDataPlate::DisableDependencies(TvlApi::Module* module) const {
    currentTvlApi().depDisable(module, kDependencyOverrideMask);
}

// The trace line is written for success too, with status 0.
int32_t CDataPlate::WriteOverDependencies(TvlApi::Module* module, const char* traceText) {
    const int32_t status = WriteModuleOverDependencies(module);
    if (calibrator_) calibrator_->Log(1, 0, traceText, status);
    ShowPercentage(100);
    return status;
}

// A token the module lacks is no failure: its text is left empty by ReadToken, and
// RestoreDataPlate passes over empty texts. Any other error stops the reading but still reaches
// the depEnable below. A customer-only read leaves the other texts as they were.
int32_t CDataPlate::ReadDataPlate(bool disableDependencies, bool customerOnly) {
    ShowText(kTextReadingDataPlate);
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return kFailed;
    if (disableDependencies) DisableDependencies(module);
    int32_t status = 0;
    for (size_t i = 0; i < kPlateTexts; ++i) {
        const PlateTextRow& row = kPlateTextRows[i];
        if (customerOnly && !row.customer) continue;
        status = communicator_->ReadToken(row.token, plateTexts_[i].data(), row.buffer);
        if (status != 0 && status != kUnsupported) break;
        ShowPercentage(row.percentage);
    }
    if (calibrator_) calibrator_->Log(1, 0, "ReadDataPlate():");
    if (disableDependencies) currentTvlApi().depEnable(module);
    return status == 0 || status == kUnsupported ? 0 : kFailed;
}

// Empties the module's item list, so it must run before other items are added for the same write.
// The two serial numbers are only queued here and reach the module with the next module write; a
// failure is logged and does not stop the restore.
void CDataPlate::SetSerialNumbers() {
    TvlApi& api = currentTvlApi();
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return;
    api.clearItems(module);
    const struct {
        uint32_t token;
        std::string bytes;
        int32_t code;
    } serials[] = {
        {kSoftwareSerialToken, std::string(softwareSerial_.data(), softwareSerial_.size() - 1), 61},
        {kToolSerialToken, std::string(toolSerial_.data(), toolSerial_.size() - 1), 62},
    };
    for (const auto& serial : serials) {
        TvlApi::Item* item = nullptr;
        int32_t status = api.addItem(module, serial.token, &item);
        if (status == 0) status = api.setDesiredText(item, serial.bytes);
        if (status != 0 && calibrator_)
            calibrator_->Log(1, serial.code, "CDataPlate::SetSerialNumbers(): TVL ERROR #: %d",
                             status);
    }
}

// Queues the serial numbers and the saved texts, then sends them in one module write.
int32_t CDataPlate::RestoreDataPlate(bool disableDependencies, bool customerOnly) {
    TvlApi& api = currentTvlApi();
    ShowText(kTextRestoringDataPlate);
    ShowPercentage(0);
    SetSerialNumbers();
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return kFailed;
    if (disableDependencies) DisableDependencies(module);
    for (size_t i = 0; i < kPlateTexts; ++i) {
        const PlateTextRow& row = kPlateTextRows[i];
        // An empty first byte marks a text that was not read or is blank, and the module's own
        // text is then left alone.
        if ((customerOnly && !row.customer) || plateTexts_[i][0] == 0) continue;
        TvlApi::Item* item = nullptr;
        // The length sent is the row's fixed count and not the text's: "AB" in the first row goes
        // out as 8 bytes, the last six being zero if the buffer holds nothing more.
        if (api.addItem(module, row.token, &item) == 0)
            api.setDesiredText(item, std::string(plateTexts_[i].data(), row.written));
    }
    ShowPercentage(50);
    base::clock().sleepMs(1000);
    const int32_t status =
        WriteOverDependencies(module, "CDataPlate::RestoreDataPlate(): TVL ERROR #: %d");
    if (disableDependencies) api.depEnable(module);
    return status;
}

// An earlier saved value is kept when the read fails.
int32_t CDataPlate::SaveTROVAMBlockingTable() {
    if (calibrator_) calibrator_->Log(1, 0, "SaveTROVAMBlockingTable():");
    ShowText(kTextSavingBlockingTable);
    ShowPercentage(0);
    char text[16] = {};
    const int32_t status = communicator_->ReadToken(kBlockingTableToken, text, sizeof text);
    int32_t result = kFailed;
    // An unsupported token counts as saved: its text is empty, so the value becomes 0.
    if (status == 0 || status == kUnsupported) {
        blockingTableValue_ = uint16_t(std::strtoul(text, nullptr, 10));
        result = 0;
    }
    ShowPercentage(100);
    if (calibrator_) calibrator_->Log(1, 0, "\n***SaveTROVAMBlockingTable() completed.***");
    return result;
}

int32_t CDataPlate::RestoreTROVAMBlockingTable() {
    TvlApi& api = currentTvlApi();
    ShowText(kTextRestoringBlockingTable);
    ShowPercentage(0);
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return kFailed;
    // If the flag is off the value is not queued, but the module write below still takes place.
    if (restoreBlockingTable_) {
        TvlApi::Item* item = nullptr;
        if (api.addItem(module, kBlockingTableToken, &item) == 0) {
            TvlApi::Value value;
            value.type = 2;  // unsigned 16-bit
            value.integer = true;
            // Both integer members are filled so that the value reads the same whether it is taken
            // as signed or unsigned.
            value.unsignedValue = blockingTableValue_;
            value.signedValue = blockingTableValue_;
            api.setDesiredValue(item, value);
        }
    }
    ShowPercentage(50);
    return WriteOverDependencies(module,
                                 "CDataPlate::RestoreTROVAMBlockingTable(): TVL ERROR #: %d");
}

// Appends to the records without clearing them. Only tokens whose value could be read are added,
// so a failed one is logged and then plays no part in the restore.
void CDataPlate::ReadGroupInto(TvlApi::Group* group, std::vector<TokenRecord>& records,
                               bool showProgress) const {
    TvlApi& api = currentTvlApi();
    const uint16_t count = api.numItems(group);
    for (uint16_t i = 0; i < count; ++i) {
        TvlApi::Item* item = api.groupItem(group, i);
        if (!item) continue;
        TokenRecord record;
        record.token = api.itemToken(item);
        const int32_t status = api.getItemValue(group, record.token, &record.value);
        if (status == 0) records.push_back(record);
        if (calibrator_) {
            if (status == 0)
                calibrator_->Log(1, 0, "%d  ", record.token);
            else
                calibrator_->Log(1, 0, "%d TVL error-> %d  ", record.token, status);
            // Breaks the log line after every fourth token.
            if (i % 4 == 3) calibrator_->Log(1, 0, "\n");
        }
        // The step is a whole number: 40 items give 90 / 40 = 2, so the last one shows 10 + 39 * 2
        // = 88. Above 90 items the step is 0 and the display stays at 10 until the caller shows
        // 100.
        if (showProgress) ShowPercentage(10 + i * (90 / count));
    }
}

// Collects the adjustable usages in one group and reads them into savedAdjustables_ for
// RestoreAdjustables. The result reports a missing module or group or a failed removal; a token
// that cannot be read is logged by ReadGroupInto and does not change it.
int32_t CDataPlate::SaveTokens(bool disableDependencies, bool leaveOutMandatory) {
    TvlApi& api = currentTvlApi();
    if (calibrator_) calibrator_->Log(1, 0, "SaveTokens():");
    ShowText(kTextSavingAdjustables);
    ShowPercentage(0);
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return kFailed;
    if (disableDependencies) DisableDependencies(module);
    int32_t result = 0;
    TvlApi::Group* group = api.addGroup(module);
    if (!group) {
        result = kFailed;
    } else {
        for (uint16_t usage : kAdjustableUsages) api.addItemsWithUsage(group, usage);
        if (leaveOutMandatory) {
            // The mandatory tokens are saved on their own.
            std::vector<uint32_t> mandatory;
            // The tokens are listed first and removed in a second loop, because removing while
            // counting through the group would skip items. An item counts as mandatory by its
            // first usage alone.
            for (uint16_t i = 0; i < api.numItems(group); ++i) {
                TvlApi::Item* item = api.groupItem(group, i);
                if (item && api.numUsages(item) > 0 && api.itemUsage(item, 0) == kMandatoryUsage)
                    mandatory.push_back(api.itemToken(item));
            }
            for (uint32_t token : mandatory) {
                // The first failed removal ends this loop and sets the result, but what is left in
                // the group is still read and saved.
                if (api.groupRemoveItem(group, token) != 0) {
                    result = kFailed;
                    break;
                }
            }
        }
        ShowPercentage(10);
        if (api.numItems(group) == 0) {
            adjustablesFound_ = false;
            ShowText(kTextNoAdjustables);
            if (calibrator_)
                calibrator_->Log(1, 0,
                                 "\n***SaveTokens() - Saving Adjustable Parameters: No parameter "
                                 "found to save and restore!.***");
        } else {
            ReadGroupInto(group, savedAdjustables_, true);
        }
        api.removeGroup(module, group);
    }
    ShowPercentage(100);
    if (calibrator_) calibrator_->Log(1, 0, "\n***SaveTokens() completed.***");
    if (disableDependencies) api.depEnable(module);
    return result;
}

// Fills savedMandatory_ without touching dependencies or the progress display. It has no result:
// with no module or group the list simply stays as it was.
void CDataPlate::SaveMandatorySaveRestoreTokens() {
    TvlApi& api = currentTvlApi();
    if (calibrator_) calibrator_->Log(1, 0, "\nSaveMandatorySaveRestoreTokens : ");
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return;
    TvlApi::Group* group = api.addGroup(module);
    if (!group) return;
    api.addItemsWithUsage(group, kMandatoryUsage);
    if (api.numItems(group) == 0) {
        if (calibrator_) calibrator_->Log(1, 0, "No tokens for mandatory Save/Restore");
    } else {
        ReadGroupInto(group, savedMandatory_, false);
    }
    api.removeGroup(module, group);
    if (calibrator_) calibrator_->Log(1, 0, "SaveMandatorySaveRestoreTokens():");
}

// Sets the wanted value in the group only; nothing reaches the module until WriteWithDependencies
// runs.
int32_t CDataPlate::AddForRestore(TvlApi::Group* group, const TokenRecord& record) const {
    TvlApi& api = currentTvlApi();
    TvlApi::Item* item = nullptr;
    int32_t status = api.groupAddItem(group, record.token, &item);
    if (status == 0) status = api.setDesiredValue(item, record.value);
    return status;
}

// Stores the status in the saved record and puts a copy on unrestored_. The records passed in must
// not be unrestored_ itself, since adding to it could invalidate the position found. Mandatory
// tokens land on the same list, so a later RestoreAdjustables retries them too.
void CDataPlate::MarkUnrestored(std::vector<TokenRecord>& records, uint32_t token, int32_t status) {
    auto found = std::find_if(records.begin(), records.end(),
                              [token](const TokenRecord& each) { return each.token == token; });
    CheckedBool known;
    // A token without a saved record raises here, before the position is used.
    known = found != records.end();
    // A record already known as unsupported keeps that status and is not put on the waiting list
    // for being blocked.
    if (status == kBlockedByDependency && found->status == kUnsupported) return;
    found->status = status;
    unrestored_.push_back(*found);
}

// Takes the values that a dependency holds back out of the pending write and marks their records.
// The return value tells WriteWithDependencies whether another check can be of use.
bool CDataPlate::ExcludeBlockedItems(TvlApi::Group* group, std::vector<TokenRecord>& records) {
    TvlApi& api = currentTvlApi();
    bool anyExcluded = false;
    forEachCheckedItem(api, group, [&](TvlApi::Item* item) {
        CheckedBool check;
        bool excluded = false;
        const uint16_t dependencies = api.numDependencies(item);
        for (uint16_t d = 0; d < dependencies && !excluded; ++d) {
            try {
                TvlApi::Dependency dependency;
                // Each assignment is a condition that raises when false, so excluded is set only
                // for a blocking dependency of type 1 or 2, on an item with open dependencies,
                // whose wanted value was cleared.
                check = api.dependency(item, d, &dependency);
                check = dependency.comType == 1 || dependency.comType == 2;
                check = dependency.blocking;
                uint16_t open = 0;
                check = api.checkItemWriteDeps(item, &open) == 0;
                check = open > 0;
                check = api.clearDesiredValue(item) == 0;
                excluded = true;
            } catch (const CComErrorHandlerException&) {
                // Not this dependency: the next one may hold the item back.
            }
        }
        if (!excluded) return;
        // Set before the marking, which may raise, so that a cleared item counts as progress even
        // if its token has no record.
        anyExcluded = true;
        MarkUnrestored(records, api.itemToken(item), kBlockedByDependency);
    });
    return anyExcluded;
}

// Checks the module, takes blocked items out and checks again until nothing is open, then writes
// the rest. Items left out this way are on unrestored_ although the result can be 0, so success
// does not mean that every value was written.
int32_t CDataPlate::WriteWithDependencies(TvlApi::Group* group, std::vector<TokenRecord>& records) {
    TvlApi& api = currentTvlApi();
    TvlApi::Module* module = communicator_->GetTvlModule();
    try {
        uint16_t open = 0;
        int32_t status = api.checkWriteDeps(module, &open);
        while (status == 0 && open > 0) {
            if (!ExcludeBlockedItems(group, records)) {
                // Nothing could be taken out, so another round would find the same: all wanted
                // values are dropped and nothing is written.
                api.clearDesiredValues(module);
                return kBlockedByDependency;
            }
            status = api.checkWriteDeps(module, &open);
        }
        if (status != 0) return status;
        status = api.writeModule(module);
        if (status == 0) return 0;
        // The write is one operation for all items, so on failure every item that still has a
        // wanted value is marked with its status.
        forEachCheckedItem(api, group, [&](TvlApi::Item* item) {
            if (api.hasDesiredValue(item)) MarkUnrestored(records, api.itemToken(item), status);
        });
        return status;
    } catch (...) {
        return kBlockedByDependency;
    }
}

// Queues each saved token that the module now supports and writes them together. Tokens that are
// unsupported or cannot be added are logged and skipped, and do not go on unrestored_.
void CDataPlate::RestoreMandatorySaveRestoreTokens() {
    TvlApi& api = currentTvlApi();
    if (calibrator_) {
        calibrator_->Log(1, 0, "RestoreMandatorySaveRestoreTokens():");
        calibrator_->Log(1, 0, "Attempting to restore the mandatory Save/Restore tokens:");
    }
    if (savedMandatory_.empty()) {
        if (calibrator_) calibrator_->Log(1, 0, "No tokens for mandatory Save/Restore");
        return;
    }
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return;
    TvlApi::Group* group = api.addGroup(module);
    if (!group) return;
    const uint16_t moduleType = communicator_->GetModuleType();
    for (const TokenRecord& record : savedMandatory_) {
        if (!api.modSupportsToken(communicator_->GetTvlConfig(), moduleType, record.token)) {
            if (calibrator_)
                calibrator_->Log(1, 0,
                                 "\nToken %d is not supported in the new Cal being downloaded.\n",
                                 record.token);
            continue;
        }
        // The blocking table's token is restored only when restoreBlockingTable_ allows it; the
        // log shows its number either way.
        if (record.token == kBlockingTableToken && !restoreBlockingTable_) {
            if (calibrator_) calibrator_->Log(1, 0, "%d  ", record.token);
            continue;
        }
        if (AddForRestore(group, record) == 0) {
            if (calibrator_) calibrator_->Log(1, 0, "%d  ", record.token);
        } else if (calibrator_) {
            calibrator_->Log(1, 0, "\nFailed to add Token %d.  It will not be restored.\n",
                             record.token);
        }
    }
    const int32_t status = WriteWithDependencies(group, savedMandatory_);
    api.removeGroup(module, group);
    if (!calibrator_) return;
    if (status != 0)
        calibrator_->Log(1, 0, "\nRestoreMandatorySaveRestoreTokens(): Error writing tokens = %d\n",
                         status);
    else
        calibrator_->Log(1, 0, "RestoreMandatorySaveRestoreTokens()");
}

// Works in stages: a first write of all supported parameters, repeated writes of those left over,
// then a comparison with the module's values. The lists it ends with feed the text given out by
// GetUnrestoredText.
int32_t CDataPlate::RestoreAdjustables(bool disableDependencies) {
    TvlApi& api = currentTvlApi();
    ShowText(kTextRestoringAdjustables);
    ShowPercentage(0);
    if (calibrator_) {
        calibrator_->Log(1, 0, "RestoreAdjustables():");
        calibrator_->Log(1, 0, "Attempting to restore the following tokens:");
    }
    // Comes before the group is filled, because it clears the module's items.
    SetSerialNumbers();
    ShowPercentage(3);
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (!module) return kFailed;
    if (disableDependencies) DisableDependencies(module);
    api.setDlTimeout(module, 24464);
    api.setDlTries(module, 3);
    const uint16_t moduleType = communicator_->GetModuleType();

    // First pass: every saved parameter the new calibration knows.
    int32_t lastStatus = 0;
    TvlApi::Group* group = api.addGroup(module);
    const size_t count = savedAdjustables_.size();
    for (size_t i = 0; i < count; ++i) {
        TokenRecord& record = savedAdjustables_[i];
        if (!api.modSupportsToken(communicator_->GetTvlConfig(), moduleType, record.token)) {
            if (calibrator_)
                calibrator_->Log(1, 0,
                                 "\nToken %d is not supported in the new Cal being downloaded.\n",
                                 record.token);
            // Unsupported parameters go on their own list and are not retried, since another write
            // cannot help them.
            record.status = kUnsupported;
            unsupported_.push_back(record);
            if (group) api.groupRemoveItem(group, record.token);
        } else if (record.token != kBlockingTableToken || restoreBlockingTable_) {
            // Without a group each parameter is marked as failed here and waits for the passes
            // below, which ask for a group again.
            lastStatus = group ? AddForRestore(group, record) : kFailed;
            if (lastStatus != 0) {
                record.status = lastStatus;
                unrestored_.push_back(record);
                if (calibrator_)
                    calibrator_->Log(1, 0, "\nFailed to add Token %d.  It will not be restored.\n",
                                     record.token);
            } else if (calibrator_) {
                calibrator_->Log(1, 0, "%d  ", record.token);
            }
        }
        // Updates after every third parameter. Dividing by count + 1 keeps the value below 100
        // until the end: with five parameters the third shows 300 / 6 = 50.
        if ((i + 1) % 3 == 0) ShowPercentage(int32_t(100 * (i + 1) / (count + 1)));
    }
    if (group) {
        lastStatus = WriteWithDependencies(group, savedAdjustables_);
        api.removeGroup(module, group);
    }

    // Further passes while they change how many are left, at most ten.
    size_t previous = 0;
    // Stops when a pass leaves as many as it began with. With 5 waiting, a pass that leaves 3 is
    // followed by another; if that also leaves 3 the loop ends. An empty list equals the initial
    // 0, so no pass is made.
    for (int32_t pass = 0; pass < kMaxRetryPasses && unrestored_.size() != previous; ++pass) {
        // Without a group the parameters still waiting stay unrestored, for the check below.
        TvlApi::Group* retry = api.addGroup(module);
        if (!retry) break;
        previous = unrestored_.size();
        // The waiting records become the saved ones, where MarkUnrestored looks them up, and
        // unrestored_ is emptied to collect what this pass leaves. The full saved list is gone
        // after this.
        savedAdjustables_ = std::move(unrestored_);
        unrestored_.clear();
        for (TokenRecord& record : savedAdjustables_) {
            if (record.token == kBlockingTableToken && !restoreBlockingTable_) continue;
            if (const int32_t status = AddForRestore(retry, record)) {
                record.status = status;
                unrestored_.push_back(record);
            }
        }
        // The status is not needed: unrestored_ and the comparison below show what is still
        // missing.
        WriteWithDependencies(retry, savedAdjustables_);
        api.removeGroup(module, retry);
    }

    // What is still left counts as unrestored only where the module holds another value.
    if (!unrestored_.empty()) {
        if (TvlApi::Group* verify = api.addGroup(module)) {
            for (const TokenRecord& record : unrestored_) {
                TvlApi::Value value;
                // A value that cannot be read back counts as different. One that matches the saved
                // value is dropped from the list, whatever its write reported.
                if (api.getItemValue(verify, record.token, &value) != 0 ||
                    !api.sameValue(value, record.value))
                    mismatched_.push_back(record);
            }
            api.removeGroup(module, verify);
        } else {
            // Nothing could be read back: no parameter still waiting is known to be restored.
            mismatched_.insert(mismatched_.end(), unrestored_.begin(), unrestored_.end());
        }
        unrestored_.clear();
    }
    for (const auto* list : {&mismatched_, &unsupported_})
        for (const TokenRecord& record : *list)
            unrestoredText_ += std::to_string(record.token) + ",";

    if (calibrator_) calibrator_->Log(1, 0, "\n");
    const int32_t result = !unsupported_.empty() && !mismatched_.empty() ? lastStatus : 0;
    if (calibrator_)
        calibrator_->Log(1, 0, "CCalibrateEcm::RestoreAdjustables(): TVL ERROR #: %d", result);
    ShowPercentage(100);
    if (disableDependencies) api.depEnable(module);
    return result;
}

// Uses the same form as RestoreAdjustables, a comma after each token: 1009 and 1010 add
// "1009,1010,".
void CDataPlate::AppendUnrestored(const std::vector<uint32_t>& tokens) {
    for (uint32_t token : tokens) unrestoredText_ += std::to_string(token) + ",";
}

// An empty list gives a null BSTR, which COM treats as an empty string. Otherwise detach gives the
// string to the caller, who has to free it.
HRESULT CDataPlate::GetUnrestoredText(BSTR* out) const {
    if (!out) return E_POINTER;
    *out =
        unrestoredText_.empty() ? nullptr : com::Bstr(std::string_view(unrestoredText_)).detach();
    return S_OK;
}

}  // namespace download
