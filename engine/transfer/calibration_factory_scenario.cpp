// CCalibrationFactory::verifyCalibrationModeAndScenario: the job's scenario against the module;
// see transfer/calibration_factory.h.
#include <optional>
#include <string>

#include "calibration_types.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "mfp_module_steps.h"
#include "transfer/calibration.h"
#include "transfer/calibration_factory.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Calibration scenarios that fix the interface level instead of reading it from the header.
constexpr int32_t kScenarioPavrik = 1;
constexpr int32_t kScenarioSollam = 2;
constexpr int32_t kScenarioTervin = 3;

// Module states.
constexpr int32_t kStateBootLoader = 1;
constexpr int32_t kStateApplication = 6;
constexpr int32_t kStateAnonymous = 8;
constexpr int32_t kStateBootLoaderStartUp = 9;

// Run locations the factory tells apart besides the boot loader and unknown.
constexpr int32_t kRunLocationEeprom = 3;

// One row of the Wend scenarios: the interface level the calibration must have, the type, and
// the mode for each module state it accepts (a row whose mode does not hang on the state has
// one mode for all, `anyState`).
struct StateMode {
    int32_t state = 0;  // 0: no entry
    int32_t mode = 0;
};
struct ScenarioRow {
    // Must be unique in the table: the lookup runs through all rows, and the last match would win.
    int32_t scenario;
    // Compared with the level from the header, which is 5, 7 or 8.
    int32_t level;
    int32_t type;
    // Entries a row does not fill keep state 0, which applyScenarioRow skips, so no real module
    // state may be 0.
    StateMode modes[6];
    // In the rows that set this, the entries in modes repeat the same mode and only decide whether
    // the state fits. Rows 4 to 6 leave it empty and take their mode from the matching entry.
    std::optional<int32_t> anyState;  // the mode, when the row sets it whatever the state
};

// Rows 10 and 11 accept the states their neighbours 4 and 5 accept for mode 2.
constexpr ScenarioRow kScenarioRows[] = {
    {4, 5, 5, {{1, 6}, {5, 2}, {6, 2}, {9, 1}}, std::nullopt},
    {5, 7, 7, {{1, 6}, {6, 2}, {7, 2}, {8, 5}, {9, 1}}, std::nullopt},
    {6, 8, 8, {{1, 6}, {5, 4}, {6, 4}, {7, 4}, {8, 2}, {9, 1}}, std::nullopt},
    {7, 5, 5, {{1, 6}}, 6},
    {8, 7, 7, {{1, 6}}, 6},
    {9, 8, 8, {{1, 6}}, 6},
    {10, 5, 5, {{5, 2}, {6, 2}}, 2},
    {11, 7, 7, {{6, 2}, {7, 2}}, 2},
    {12, 8, 8, {{6, 4}, {7, 4}}, 4},
    {13, 7, 7, {{8, 5}}, 5},
    {14, 8, 8, {{8, 2}}, 2},
    {15, 5, 5, {{9, 1}}, 1},
    {16, 7, 7, {{9, 1}}, 1},
    {17, 8, 8, {{9, 1}}, 1},
};
constexpr int32_t kScenarioWend45ToWend38 = 13;

// Used for message text only. The cases match the levels InterfaceLevelOfText can give; a level
// added there needs a case here, or the user reads Unknown.
std::u16string wendName(int32_t level) {
    switch (level) {
        case 5:
            return u"Wend20";
        case 7:
            return u"Wend38";
        case 8:
            return u"Wend45";
        default:
            return u"Unknown";
    }
}

com::Ptr<IQzMsgParams> parametersOf(
    std::initializer_list<std::pair<const char*, std::u16string_view>> values) {
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    for (const auto& [name, value] : values)
        com::check(parameters->AddParameter(com::Bstr(name), com::Variant(value).get()),
                   parameters.get(), iidOf<IQzMsgParams>());
    return parameters;
}

}  // namespace

// Each progress message goes out before the read it announces, so it is already sent if the read
// takes long or fails. Both reads depend on instructionProtocol_ and byteOrder_.
void CCalibrationFactory::queryModuleState(IQzWnxDevice* device) {
    progress(MSG_PROG_QUERY_RUNLOCATION, u"Checking module status");
    runLocation_ = GetRunLocation(device);
    progress(MSG_PROG_QUERY_MODULSTATUS, u"Checking module status.");
    ecmStatus_ = getECMStatus(device);
}

// Settles interface level, protocol, type, run location and mode in the members that
// CreateCalibration uses next. Scenarios 1 to 3 have branches of their own and return early; the
// others reduce the module to one state and look up type and mode in kScenarioRows. A mismatch
// there is not final, since the user may choose to continue.
HRESULT CCalibrationFactory::verifyCalibrationModeAndScenario(IQzAmbrel* source,
                                                              IQzAmbrel* destination) {
    trace(
        "HRESULT CCalibrationFactory::verifyCalibrationModeAndScenario(IQzAmbrel* source, "
        "IQzAmbrel* destination)",
        __LINE__);
    return kernel::guardRoutine("CCalibrationFactory::verifyCalibrationModeAndScenario", [&] {
        if (!configuration_) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        const int32_t scenario = configuration_->GetCalibrationScenario();
        // The three fixed levels spare the header read. This has to come before getECMID, which
        // chooses its way of reading by interfaceLevel_: only the 3 set for Sollam leads to the
        // pointer read.
        interfaceLevel_ = scenario == kScenarioPavrik   ? 4
                          : scenario == kScenarioSollam ? 3
                          : scenario == kScenarioTervin ? 2
                                                        : getInterfaceLevelFromHeader(source);
        com::Ptr<IQzWnxDevice> device = GetDevice(destination);
        instructionProtocol_ = GetInstructionProtocol(device.get());
        if (scenario == kScenarioPavrik) {
            // The 32 variant is replaced by the 16 one before the test, so both are accepted and
            // the requests that follow use the 16 one. Any other protocol ends the job before a
            // request is sent from here.
            if (instructionProtocol_ == BRASTLE_MFPJ1708_32)
                instructionProtocol_ = BRASTLE_MFPJ1708_16;
            if (instructionProtocol_ != BRASTLE_MFPJ1708_16)
                kernel::raiseError(E_INVALIDARG, IID_IQzYorl,
                                   "Current Instruction Protocol does not support Pavrik ECMs.");
        }
        progress(MSG_PROG_QUERY_MODULE_ID, u"Check ECM identifier...");
        const int32_t identifier = getECMID(device.get());

        if (scenario == kScenarioPavrik) {
            // The run location is not asked for in this scenario; the mode follows from the status
            // alone.
            runLocation_ = kRunLocationUnknown;
            calibrationType_ = kTypePavrik;
            progress(MSG_PROG_QUERY_MODULSTATUS, u"Checking module status.");
            ecmStatus_ = getECMStatus(device.get());
            // A valid program gives mode 2, a module that is recalibrating gives 3, and any other
            // status gives 6.
            calibrationMode_ = ecmStatus_ == kEcmStatusValidProgram    ? 2
                               : ecmStatus_ == kEcmStatusRecalibrating ? 3
                                                                       : 6;
            return HRESULT(S_OK);
        }
        if (scenario == kScenarioTervin) {
            calibrationType_ = kTypeTervin;
            queryModuleState(device.get());
            // The valid-program test comes first, so that status gives 2 whatever the range
            // covers. Both ends of the range from kEcmStatusStartUp to kEcmStatusBootLoaderFF
            // count as mode 3.
            calibrationMode_ =
                ecmStatus_ == kEcmStatusValidProgram                                      ? 2
                : ecmStatus_ >= kEcmStatusStartUp && ecmStatus_ <= kEcmStatusBootLoaderFF ? 3
                                                                                          : 6;
            return HRESULT(S_OK);
        }
        if (scenario == kScenarioSollam) {
            calibrationType_ = kTypeSollam;
            // Relies on interfaceLevel_ being 3, as set above for this scenario; with another
            // level the query returns the unknown location without reading.
            runLocation_ = getSollam_RunLocation(device.get());
            return HRESULT(S_OK);
        }

        // The anonymous identifier settles state and run location by itself, so no run location or
        // status request is sent to such a module.
        if (identifier == kAnonymousModuleIdentifier) {
            moduleState_ = kStateAnonymous;
            runLocation_ = kRunLocationEeprom;
        } else {
            queryModuleState(device.get());
            // Any location but the boot loader counts as the application, the unknown one
            // included. For example, a run location answer of 0xAA gives state 6; 0xBB gives state
            // 9 with the start-up status and state 1 with any other.
            moduleState_ = runLocation_ != kRunLocationBootLoader ? kStateApplication
                           : ecmStatus_ == kEcmStatusStartUp      ? kStateBootLoaderStartUp
                                                                  : kStateBootLoader;
        }
        progress(MSG_PROG_CHECK_CALMODE, u"Checking calibration mode ...");
        // confirmMismatch returns only when the download may go on; otherwise it raises, and S_OK
        // is not reached.
        if (!applyScenarioRow(scenario)) confirmMismatch();
        return HRESULT(S_OK);
    });
}

// Takes type and mode from the scenario's row and tells whether both level and state fit. For
// scenario 5 with module state 6, the mode is 2 either way; a calibration of level 7 gives true,
// one of level 5 gives false. The members are set even when the result is false, because the user
// may still accept the mismatch.
bool CCalibrationFactory::applyScenarioRow(int32_t scenario) {
    const ScenarioRow* row = nullptr;
    for (const ScenarioRow& candidate : kScenarioRows)
        if (candidate.scenario == scenario) row = &candidate;
    // refuseUnknownScenario must not return, since row is dereferenced right after it.
    if (!row) refuseUnknownScenario();
    calibrationType_ = row->type;
    // Set ahead of the state loop so that a row with one mode for all has it even when the
    // module's state is not listed.
    if (row->anyState) calibrationMode_ = *row->anyState;
    bool levelFits = interfaceLevel_ == row->level;
    // WEND45_TO_WEND38 also takes a calibration of another level for a module in its application.
    if (scenario == kScenarioWend45ToWend38)
        levelFits = levelFits || moduleState_ == kStateApplication;
    bool stateFits = false;
    for (const StateMode& accepted : row->modes)
        if (accepted.state != 0 && accepted.state == moduleState_) {
            calibrationMode_ = accepted.mode;
            stateFits = true;
        }
    return levelFits && stateFits;
}

// Puts the mismatch to the user as an OK/Cancel question. Returning means go on with the type and
// mode already set; any answer other than OK or unspecified raises E_FAIL with the same text.
void CCalibrationFactory::confirmMismatch() {
    const com::Bstr& wendVersion = configuration_->GetWendVersion();
    // The module's level is not known here: the calibration's stands for both.
    const std::u16string level = wendName(interfaceLevel_);
    const std::u16string text =
        u"The configured calibration download scenario - " + std::u16string(wendVersion.view()) +
        u" is not matching the calibration- " + level + u", and the module- " + level + u"." +
        u" Do you want to continue download or cancel?";
    auto parameters = parametersOf(
        {{"configured", wendVersion.view()}, {"calFileWend", level}, {"moduleWend", level}});
    const int32_t response =
        SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_CHECK_CAL_SCENEARIO, group_,
                          MSG_ORIG_YORL, MSGREQ_OKCANCEL, text, u"verifyCalibrationModeAndScenario",
                          MSGSEV_ERROR, parameters.get(), u"CalibrationFactory", __LINE__);
    // Nobody answering lets the download go on, as for every OK/Cancel question of the service.
    if (response == MSGRT_OK || response == MSGRT_UNSPECIFIED) return;
    // The text holds the configured version string, so it is passed as an argument to %s; used as
    // the format itself, a percent sign in it would be interpreted.
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(text).ansi().c_str());
}

// Reached for a scenario without a row in the table, such as 18; scenarios 1 to 3 need no row
// because they are handled before the lookup. The message only informs, so its answer is ignored
// and the error is raised regardless.
void CCalibrationFactory::refuseUnknownScenario() {
    const std::u16string text =
        u"Invalid configuration.The configured calibration download scenario - " +
        std::u16string(configuration_->GetWendVersion().view()) + u" is not supported.";
    auto parameters = parametersOf({{"invalidConfig", text}});
    SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_INV_CONFIG, group_, MSG_ORIG_YORL,
                      MSGREQ_INFORMATION, text, u"verifyCalibrationModeAndScenario", MSGSEV_ERROR,
                      parameters.get(), u"CalibrationFactory", __LINE__);
    kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(text).ansi().c_str());
}

}  // namespace transfer
