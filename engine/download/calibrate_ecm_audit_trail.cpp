// CCalibrateEcm: the module's audit trail, written after a classic calibration through the
// library session's module, with the module's write dependencies switched off for each write.
#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/tvl_api.h"

namespace download {
namespace {

constexpr uint32_t kAuditTrailClearToken = 212;
constexpr uint32_t kAuditTrailToken = 199141;
// The audit-trail token is looked up in the token file of this module type, whatever module
// is connected.
constexpr uint16_t kAuditTrailModuleType = 100;
constexpr uint32_t kAuditTrailPauseMs = 5000;

// `number` in the type the item holds its value in.
TvlApi::Value inItemType(TvlApi& api, TvlApi::Item* item, uint32_t number) {
    TvlApi::Value value;
    value.type = api.itemValue(item).type;
    value.integer = true;
    value.unsignedValue = number;
    value.signedValue = number;
    return value;
}

}  // namespace

int32_t CCalibrateEcm::clearAuditTrail() {
    const std::u16string text = ResourceText(kTextAuditTrail);
    ReportProgress(text, 25);
    TvlApi& api = currentTvlApi();
    TvlApi::Module* module = communicator_->GetTvlModule();
    TvlApi::Config* config = communicator_->GetTvlConfig();
    int32_t status = module ? 0 : kCommunicatorFailed;
    if (module &&
        api.modSupportsToken(config, communicator_->GetModuleType(), kAuditTrailClearToken)) {
        TvlApi::Item* item = nullptr;
        status = api.addItem(module, kAuditTrailClearToken, &item);
        if (status == 0) {
            status = api.setDesiredValue(item, inItemType(api, item, 1));
            if (status == 0) status = WriteModuleOverDependencies(module);
            api.removeItem(module, kAuditTrailClearToken);
        }
    }
    ReportProgress(text, 50);
    Log(1, 0, "CCalibrateEcm::clearAuditTrail(): TVL ERROR #: %d", status);
    return status;
}

int32_t CCalibrateEcm::WriteAuditTrail() {
    Pause(kAuditTrailPauseMs);
    // The serial numbers go with the write.
    dataPlate_->SetSerialNumbers();
    const std::u16string text = ResourceText(kTextAuditTrail);
    ReportProgress(text, 0);
    TvlApi& api = currentTvlApi();
    // An erased module's trail starts afresh.
    int32_t status = ecmVariant_ == 0 ? clearAuditTrail() : 0;
    TvlApi::Module* module = communicator_->GetTvlModule();
    if (status == 0 && !module) status = kCommunicatorFailed;
    TvlApi::Item* item = nullptr;
    if (status == 0) status = api.addItem(module, kAuditTrailToken, &item);
    if (status == 0) status = api.setDesiredValue(item, inItemType(api, item, auditTrailValue_));
    if (status == 0 && api.modSupportsToken(communicator_->GetTvlConfig(), kAuditTrailModuleType,
                                            kAuditTrailToken))
        status = WriteModuleOverDependencies(module);
    ReportProgress(text, 100);
    Log(1, 0, "CCalibrateEcm::WriteAuditTrail(): TVL ERROR #: %d", status);
    return status;
}

}  // namespace download
