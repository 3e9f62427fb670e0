// CCalibrateEcm: the module's status before the transfer and the wait for it after.
#include <array>

#include "base/clock.h"
#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "download/tvl_api.h"

namespace download {
namespace {

constexpr uint32_t kEcmStatusPauseMs = 500;
constexpr uint8_t kEcmStateReadyForPrepare = 0xEE;
// Status word values that refuse a download (2 only when the user turns the key).
constexpr uint16_t kEcmStatusRefused = 1;
constexpr uint16_t kEcmStatusAwaitingKey = 2;

// The module's reset-state token, and the value it holds while the module restarts.
constexpr uint32_t kEcmResetStateToken = 4;
constexpr int64_t kEcmResetStateRestarting = 2;
constexpr uint64_t kEcmReadyWaitMs = 20000;
constexpr uint32_t kEcmReadyPollMs = 1000;

// ECM types whose boot and erased modules want the key turned before a transfer.
bool keyDialogEcmType(uint16_t ecmType) {
    // Consulted only for the boot A and erased identifiers; a good module gets the key dialog
    // whatever its type, unless noKeyDialog_ is set.
    return ecmType == 14 || ecmType == 41 || ecmType == 42 || ecmType == 44;
}

}  // namespace

void CCalibrateEcm::ShowKeyDialog(std::u16string_view statusText) {
    ReportProgress(statusText, 30);
    ShowNotice(ResourceText(kTextKeySwitchOff), kTextKeySwitchCaption);
    // Cleared only once ShowNotice has returned, so a notice that throws leaves it set.
    dialogPending_ = false;
}

// Decides from ecmIdWord_, which SaveModuleData fills, so it has to run after that step. A refusal
// sets failed_ as well as the returned code, because the later steps of the calibration test the
// flag.
int32_t CCalibrateEcm::CheckEcmStatus() {
    const std::u16string text = ResourceText(kTextCheckingEcm);
    ReportProgress(text, 0);
    Pause(kEcmStatusPauseMs);
    int32_t result = kCalibrationOk;
    // Does not leave the switch by itself: the shared ending still reports 100 % and logs the
    // code.
    const auto refuse = [&](int32_t code) {
        ReportProgress(text, 0);
        failed_ = true;
        result = code;
    };
    switch (ecmIdWord_) {
        case kEcmIdBootA:
        case kEcmIdErased:
            if (keyDialogEcmType(settings_->GetEcmType()) && !noKeyDialog_) ShowKeyDialog(text);
            break;
        case kEcmIdBootB:
            break;
        case kEcmIdGood: {
            std::array<uint8_t, 2> state{};
            // A failed read skips the preparation without failing the check; the status word below
            // then decides. Only the first of the two bytes is compared.
            if (ReadEcmParameter(kEcmStateByte, state) && state[0] == kEcmStateReadyForPrepare) {
                ReportProgress(text, 20);
                Pause(kEcmStatusPauseMs);
                prepared_ = 1;
                // Zero means the command was accepted. Another answer is returned as it is, past
                // the shared ending, so the last progress reported is 0.
                if (const int32_t answer = communicator_->Command(kCommandPrepareForDownload)) {
                    ReportProgress(text, 0);
                    Log(1, answer, "CCalibrateEcm::CheckEcmStatus(): PREPARE_FOR_DOWNLOAD Failed!");
                    failed_ = true;
                    return answer;
                }
            }
            if (!noKeyDialog_) ShowKeyDialog(text);
            ReportProgress(text, 40);
            Pause(kEcmStatusPauseMs);
            std::array<uint8_t, 2> status{};
            if (!ReadEcmParameter(kEcmStatusWord, status)) {
                refuse(kEcmNotAnswering);
                break;
            }
            // Low byte first: the bytes 02 00 give 2.
            const uint16_t value = uint16_t(status[0] | status[1] << 8);
            // With noKeyDialog_ set the user was not asked to turn the key, so 2 passes and only 1
            // refuses.
            if (value == kEcmStatusRefused || (value == kEcmStatusAwaitingKey && !noKeyDialog_))
                refuse(kEcmStateRefused);
            else
                ReportProgress(text, 80);
            break;
        }
        default:
            refuse(kEcmStateRefused);
    }
    ReportProgress(text, 100);
    Log(1, result, "CheckEcmStatus():");
    return result;
}

// Polls the reset-state token until it leaves 2 or 20 seconds have passed. Both endings return
// kCalibrationOk, so the result does not tell a caller which one it was.
int32_t CCalibrateEcm::WaitForEcmReady() {
    const std::u16string text = ResourceText(kTextWaitingForEcm);
    ReportProgress(text, 25);
    TvlApi& api = currentTvlApi();
    TvlApi::Module* module = communicator_->GetTvlModule();
    TvlApi::Group* group = nullptr;
    TvlApi::Item* item = nullptr;
    if (module && api.moduleType(module) != 0) {
        group = api.addGroup(module);
        // The group is kept even when its item could not be added, since it still has to be
        // removed at the end; item alone tells the loop whether to read.
        if (group && api.groupAddItem(group, kEcmResetStateToken, &item) != 0) item = nullptr;
    }
    ReportProgress(text, 75);
    const uint64_t start = base::clock().monotonicMs();
    int64_t value = kEcmResetStateRestarting;
    // Without the token the value stays 2 and the wait runs its whole time.
    for (;;) {
        // A failed read keeps the old value, so a module that does not answer counts as still
        // restarting.
        if (item && api.readGroup(group) == 0) {
            // Types 0, 2 and 4 are the unsigned 8, 16 and 32-bit items, 1, 3 and 5 the signed.
            const TvlApi::Value read = api.itemValue(item);
            // A type outside 0 to 5 leaves the value at 2, and polling goes on.
            if (read.type >= 0 && read.type <= 5)
                value = read.type % 2 == 0 ? int64_t(read.unsignedValue) : read.signedValue;
        }
        // Tested after the read, so there is at least one try. If reads took no time they would
        // fall at 0, 1000 and so on to 20000 ms, 21 in all.
        if (value != kEcmResetStateRestarting ||
            base::clock().monotonicMs() - start >= kEcmReadyWaitMs)
            break;
        Pause(kEcmReadyPollMs);
    }
    // A group exists only when module was not null, so one test covers both.
    if (group) api.removeGroup(module, group);
    ReportProgress(text, 100);
    return kCalibrationOk;
}

}  // namespace download
