// CWnxDevice's address-claim probe, run by Open before it opens the library device.
#include <cstdio>

#include "base/clock.h"
#include "kernel/error_report.h"
#include "module_detect.h"
#include "wnx_device.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

// The status of a probe that found every candidate address claimed.
constexpr int32_t kNoAddressToClaim = 101;
constexpr int32_t kProbeNotRun = 22;

}  // namespace

// The probe attaches the link through latOpen, which leaves the device attached and re-parses
// the configuration into the option record: both are put back whatever the probe's outcome, so
// a failed probe leaves the object as it was and openable again.
void CWnxDevice::runAddressClaimProbeLocked() {
    lastStatus_ = kProbeNotRun;
    const bool hadOptions = settings_.options != nullptr;
    const wnxDeviceOptions keptRecord = settings_.record;
    const tagDeviceStateEnum keptState = state_;
    auto restore = [&] {
        settings_.record = keptRecord;
        settings_.options = hadOptions ? &settings_.record : nullptr;
        state_ = keptState;
        probeMarker_ = 0;
        publishedLink_ = 0xFFFFFFFF;
    };
    uint8_t address = settings_.localAddress;
    bool exhausted = false;
    try {
        CModuleDetect probe(savedConfiguration_, this, settings_.localAddress);
        const wnxStatus opened = probe.Open();
        if (lastStatus_ == 0) {
            if (opened != 0) {
                lastStatus_ = opened;
            } else {
                lastStatus_ = probe.SendAddressClaimRequest();
                base::clock().sleepMs(static_cast<uint32_t>(settings_.probeDelayMs));
                address = probe.Close();
                exhausted = probe.candidatesExhausted();
            }
        }
    } catch (...) {
        restore();
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                           "WnxDevice Module Detect Unable to Transmit Request for ACM!");
    }
    restore();
    if (lastStatus_ == 0 && exhausted) lastStatus_ = kNoAddressToClaim;
    if (lastStatus_ != 0) {
        SendDeviceMessage(MSG_DIAG_DEVOPENFAIL, lastStatus_, 1, "CWnxDevice::Open()");
        char text[512];
        std::snprintf(text, sizeof text, "WnxDevice Module Detect Lat Open failed, WNX Status = %d,%s",
                      lastStatus_, wnxStatusRecord(lastStatus_).text);
        log(text, QzMediumLevel, 2);
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text);
    }
    settings_.localAddress = address;
    if (address != requestedLocalAddress_) {
        SendDeviceMessage(MSG_DIAG_DEVCHLOCALADDR, lastStatus_, 1,
                          "CWnxDevice::Open w/ModuleDetect");
        log("Requested Local Address was In Conflict", QzMediumLevel, 4);
    }
}

}  // namespace brastle
