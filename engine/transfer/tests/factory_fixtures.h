// What the tests of the calibration factory and the transfer service share: the module double
// on a J1708 link running a valid program, a calibration whose header names its interface level,
// the two servers, and the processes a calibration was given, by kind.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "mfp_family_fixtures.h"
#include "transfer/adjustment_process.h"
#include "transfer/audit_trail_process.h"
#include "transfer/calibration.h"
#include "transfer/calibration_check_process.h"
#include "transfer/dataplate_process.h"
#include "transfer/header_record_process.h"
#include "transfer/mandatory_save_restore_process.h"

namespace transfer::test {

class TransferFactoryTest : public TransferMfpFamilyTest {
  protected:
    // The module answers an identifier of its own.
    TransferFactoryTest() : TransferMfpFamilyTest(moduledouble::Link::J1708) {
        module.setNamedValue(moduledouble::kIdentifierEntry, kModuleIdentifier, 2);
        module.clearCalls();
    }
    static constexpr uint32_t kModuleIdentifier = 0x4D31;

    // The image's server and the module's, its device opened with `protocol` (empty: the
    // link's own).
    void servers(const std::string& protocol = "") {
        source = imageServer();
        destination = serverOver(deviceWith(protocol).as<IDispatch>().get());
    }
    // A job for the module double (no detection on a bus) enabling the named processes.
    static std::u16string job(const std::string& wend,
                              const std::vector<std::string>& enabled = {}) {
        std::string processes = "<Processes>";
        for (const std::string& name : enabled)
            processes += "<Process ProcessName='" + name + "' Enable='1'/>";
        return blockJob(
            wend, "TQM",
            "<ScrydenConfiguration NeedDetect='0' Confirm='0'/>" + processes + "</Processes>");
    }
    // The module's reads by name of `entry`.
    int readsOf(int32_t entry) const {
        int count = 0;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_READ && call.mfpType == MFP_GET_DATA_BY_NTN &&
                call.name == entry)
                ++count;
        return count;
    }
    std::vector<std::string> postedTexts(int32_t identifier) {
        std::vector<std::string> out;
        for (const auto& message : messages())
            if (message.identifier == identifier) out.push_back(message.text);
        return out;
    }
};

// The kinds of the calibration's processes, in its order.
inline std::vector<std::string> processKinds(const CCalibration& calibration) {
    std::vector<std::string> out;
    for (const auto& process : calibration.AdjustmentProcesses()) {
        const CAdjustmentProcess& made = *process;
        const std::type_info& type = typeid(made);
        out.push_back(type == typeid(CCalibrationCheckProcess)       ? "check"
                      : type == typeid(CAuditTrailProcess)           ? "audit trail"
                      : type == typeid(CHeaderRecordProcess)         ? "header records"
                      : type == typeid(CMandatorySaveRestoreProcess) ? "save and restore"
                      : type == typeid(CWend38DataplateProcess)      ? "wend38 data plate"
                      : type == typeid(CWend45DataplateProcess)      ? "wend45 data plate"
                                                                     : "other");
    }
    return out;
}

}  // namespace transfer::test
