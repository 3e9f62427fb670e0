// CSollamCalibration: the download sequence, the run location, the security check and the
// upload; the module accesses are in sollam_ee_access.cpp. See transfer/sollam_calibration.h.
#include "transfer/sollam_calibration.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "mfp_request_creation.h"
#include "sollam_entries.h"
#include "trace_record.h"
#include "transfer/configuration_setting.h"
#include "transfer/download.h"
#include "transfer/header_record_generation.h"
#include "transfer/sollam_upload.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"
#include "win/debug_output.h"

namespace transfer {
namespace {

// Downloads a calibration to a Sollam module over J1708 and starts the upload of one. A download
// holds a process-wide lock while it identifies the module, checks speeds and security, sorts the
// module into blank, calibrated or footprint, writes and compares the EE block, and deals with the
// checksum fault. state_ steers these steps, and addresses read from the module travel between
// them in process-wide values. An upload first finds out where the module is executing, because
// boot loader and unknown locations are refused, and then hands over to CSollamUpload.
constexpr int32_t kSollamEngineSpeedEntry = 0x6000;
constexpr int32_t kSollamVehicleSpeedEntry = 0x2000;
constexpr int32_t kSollamFirstEeWord = 0x8000;
constexpr int32_t kSollamReinitialisationEntry = 0x4042;
constexpr int32_t kSollamReinitialisationRounds = 3;
constexpr int32_t kSollamChecksumChecks = 30;
// With 30 checks to a round and 3 rounds, the waits in reinitialise add up to at most 180 s.
constexpr uint32_t kSollamChecksumWaitMs = 2000;
constexpr int32_t kSollamPasswordBytes = 6;

// What all Sollam downloads of the process share, and the lock that lets one run at a time.
struct SollamProcessState {
    // Separate from downloadLock because download() reads and stores the values while XferProcess
    // holds that lock. std::mutex is not recursive, so one lock for both would deadlock.
    std::mutex valuesLock;
    SollamProcessValues values;
    std::mutex downloadLock;
};
// The local static is built on first use, and the language guarantees that this happens once even
// if several threads arrive together.
SollamProcessState& sollamProcessState() {
    static SollamProcessState state;
    return state;
}
void storeSollamProcessValues(const SollamProcessValues& values) {
    std::lock_guard hold(sollamProcessState().valuesLock);
    sollamProcessState().values = values;
}

}  // namespace

// Returns a copy made under the lock, so the caller can change it freely; changes become visible
// to others only through storeSollamProcessValues.
SollamProcessValues CurrentSollamProcessValues() {
    std::lock_guard hold(sollamProcessState().valuesLock);
    return sollamProcessState().values;
}

// Takes valuesLock only, so it does not wait for a running download. Such a download works on its
// own copy and may store that again afterwards.
void ResetSollamProcessValues() {
    storeSollamProcessValues(SollamProcessValues{});
}

CSollamCalibration::CSollamCalibration() : constants_(LoadSollamModuleConstants()) {}

CSollamCalibration::CSollamCalibration(CConfigurationSetting* configuration)
    : CCalibration(configuration),
      protocolName_("J1708"),
      progressMessage_(com::create<IQzProgressMsg>("Halvard.ProgressMsg")),
      constants_(LoadSollamModuleConstants()) {}

// The upload is dropped in the destructor body, while the other members still exist.
CSollamCalibration::~CSollamCalibration() {
    replaceUpload(nullptr, nullptr);
}

void CSollamCalibration::progress(int32_t identifier, std::u16string_view text) {
    SendProgressMsg(messageFactory_.get(), identifier, group_, MSG_ORIG_YORL, text, MSGPROG_MINOR,
                    nullptr);
}

void CSollamCalibration::logError(std::u16string_view text, int32_t line) const {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), QzMediumLevel, QzLogError, com::Bstr("SollamCalibration"),
                        line, int32_t(gettid()));
}

HRESULT CSollamCalibration::XferProcess() {
    return kernel::guardRoutine("CSollamCalibration::XferProcess", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::XferProcess", "SollamCalibration",
                    __LINE__);
        // GetRunLocation reads this to pick the server when no device is set yet: the destination
        // for a download, the source for an upload.
        processKind_.store(kProcessKindDownload);
        // One object performs one download: once state_ has left Initial, a further call answers
        // S_OK without touching the module. An attempt that ended earlier, for instance at the
        // identifier check, leaves Initial and can be repeated.
        if (state_ != SollamState::Initial) return S_OK;
        // Held until download() ends, its waits included. Another download in the process blocks
        // here instead of mixing its addresses with these in the shared values.
        std::lock_guard oneAtATime(sollamProcessState().downloadLock);
        setUp();
        return download();
    });
}

// Must run before download(): it fetches the image, the device and the protocol from the two
// servers. A failed check raises, so the sequence does not start half prepared.
void CSollamCalibration::setUp() {
    sourceImage_ = GetBinImage(source_.get()).as<IQzBinaryDataList>();
    // The previous CDownload is given up before the next one is built, so the two do not exist
    // side by side.
    replaceDownload(nullptr);
    CDownload* download = replaceDownload(std::make_unique<CDownload>());
    if (!download) kernel::raiseError(E_FAIL, IID_IQzYorl, "Can not create the CDownload object.");
    download->SetGroup(group_);
    device_ = GetDevice(destination_.get());
    com::check(destination_->put_DefaultWriteMethod(WRITE_SECURE_DATA), destination_.get(),
               iidOf<IQzAmbrel>());
    com::check(device_->get_DeviceConfiguration(deviceConfiguration_.out()), device_.get(),
               iidOf<IQzWnxDevice>());
    instructionProtocol_ = GetInstructionProtocol(device_.get());
    // Any other protocol ends here, before the sequence reads its first word from the module.
    if (instructionProtocol_ != BRASTLE_MFPJ1708_16)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Unknown Protocol Selected for Sollam.");
    protocolName_ = "J1708";
    // The member's type is the fallback for an object without a configuration.
    int32_t calibrationType = calibrationType_;
    if (configuration_) configuration_->GetCalibrationType(&calibrationType);
    download->SetProtocol(u"J1708", calibrationType);
    auto command = createMfpRequest<IQzMfpCommandRequest>(
        "Halvard.MfpCommandRequest", "Can not create the commandRequest object.");
    com::check(command->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol_)));
}

// Runs the sequence from identification to the final checksum check. Most steps overwrite hr, so
// apart from the security check it stops nothing by itself: a raise ends the sequence early,
// decided from the values read and from state_. On success the answer of reinitialise is returned.
HRESULT CSollamCalibration::download() {
    HRESULT hr = S_OK;
    progress(MSG_PROG_START_CALDL, u"Checking QRN_ID...");
    uint32_t pointer = 0, identifier = 0;
    const bool pointed = readWord(2, kSollamIdentifierPointer, MFP_GET_DATA_BY_ADDR, pointer, hr);
    // The identifier lies a fixed distance below the address just read. If that address could not
    // be read, address 0 is used instead.
    const bool identified =
        readWord(2, pointed ? int32_t(pointer) - kSollamIdentifierBelowPointer : 0,
                 MFP_GET_DATA_BY_ADDR, identifier, hr);
    // Either of the two identifiers will do. state_ is still Initial at this raise, so the same
    // object may try again.
    if (!identified ||
        (identifier != constants_.identifiers[0] && identifier != constants_.identifiers[1]))
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed to find a valid QRN_ID for Sollam.");

    progress(MSG_PROT_CHECK_ENGINE_RPM, u"Checking Eng RPM & Veh Speed...");
    uint32_t engineSpeed = 0, vehicleSpeed = 0;
    readWord(2, kSollamEngineSpeedEntry, MFP_GET_DATA_BY_NTN, engineSpeed, hr);
    readWord(2, kSollamVehicleSpeedEntry, MFP_GET_DATA_BY_NTN, vehicleSpeed, hr);
    // A value other than 0 in either one ends the download ahead of the first write to the module.
    // Failed also keeps this object from starting again, since XferProcess proceeds only from
    // Initial.
    if (engineSpeed != 0 || vehicleSpeed != 0) {
        state_ = SollamState::Failed;
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Engine Speed or Vehicle Speed is not 0");
    }

    bool secured = true;
    int32_t phase = 0;
    // A raised error is turned into hr here, so that it meets a returned failure in the same
    // branch below.
    try {
        hr = checkECMSecurity(&secured, &phase);
    } catch (const com::ComError& error) {
        // Clears the thread's COM error object, so the details of this error do not linger behind
        // the general one raised below. An error whose code is not a failure becomes E_FAIL, as
        // the FAILED test would otherwise miss it.
        SetErrorInfo(0, nullptr);
        hr = FAILED(error.hr()) ? error.hr() : E_FAIL;
    }
    if (FAILED(hr)) {
        win::outputDebugString("checkECMSecurity Failed to reset Password!\n");
        state_ = SollamState::Failed;
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Module security is unknown! Cannot download!");
    }

    uint32_t checksumAddress = 0;
    hr = getCalEE_CKSUMAddr(&checksumAddress);
    uint32_t firstWord = 0;
    // Blank takes both a successful read and the value 0. A word that cannot be read sends the
    // module down the calibrated route.
    const bool blank =
        readWord(2, kSollamFirstEeWord, MFP_GET_DATA_BY_ADDR, firstWord, hr) && firstWord == 0;
    // A working copy. The blank branch uses its RAM and parameter addresses as stored, while the
    // other branch fetches the copy again after prepareCalibratedModule has updated the store.
    SollamProcessValues values = CurrentSollamProcessValues();
    bool faultBeforeWrite = false;
    if (blank) {
        bool matched = false;
        hr = checkMotorolaTestPattern(&matched);
        // The pattern has to match before the write that follows, which is the first one of this
        // branch.
        if (!matched)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Failed check for Motorola TestPattern");
        state_ = SollamState::Blank;
        hr = putMfpParamValue(2, {0, 0}, kSollamReinitialisationEntry, MFP_WRITE_DATA_BY_NTN);
        // The parameter area of a blank module is not read, so the checksum address alone marks
        // the end.
        eeEnd_ = checksumAddress;
    } else {
        hr = prepareCalibratedModule(checksumAddress, hr);
        // Remembers a checksum fault found without a footprint. The block is still written and
        // compared in that case, but the call ends in the checksum error below.
        faultBeforeWrite = state_ == SollamState::Failed;
        values = CurrentSollamProcessValues();
    }
    eeEnd_ += 2;
    // Start and end address of the EE range, low byte first. An eeEnd_ of 0xBFFC has just become
    // 0xBFFE and gives 00 80 FE BF, where 00 80 is 0x8000, the first EE word.
    values.parameterBlock = {0x00, 0x80, uint8_t(eeEnd_), uint8_t(eeEnd_ >> 8)};
    storeSollamProcessValues(values);

    // The length is counted in two-byte words, so a buffer of 256 bytes gives 128. The write after
    // it counts the same way: 2 for the four bytes of the parameter block.
    if (state_ != SollamState::Blank)
        hr = writeEEDataToRam(values.eeParameterAddress, values.ramBufferAddress,
                              values.ramBufferSize / 2);
    hr = writeParamData(values.eeParameterAddress, values.ramBufferAddress, 2,
                        {values.parameterBlock.begin(), values.parameterBlock.end()});
    // Marks the module as being written. reinitialise takes the mark away only after the compare
    // has matched, so after an interrupted write the next download finds it and takes the
    // Footprint route.
    hr = setFOOTPRINTState(true);
    bool verified = false;
    // A mismatch leads to one more write of the block, two in all. The run command is sent only
    // after a match.
    for (int32_t attempt = 0; attempt < 2 && !verified; ++attempt) {
        hr = writeBlockToEE();
        hr = compareEEBlockToCal(&verified);
        if (verified) hr = processMfpCommand(MFP_RUN_DEF_CODE_AND_DATA);
    }
    // A module left half-programmed cannot run: the caller must learn that it failed.
    if (!verified) {
        state_ = SollamState::Failed;
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Sollam EE verification failed.");
    }
    if (state_ != SollamState::Failed) hr = reinitialise();
    // A verified block alone is not success: reinitialise may have used up its rounds and left
    // Failed.
    if (faultBeforeWrite || state_ == SollamState::Failed)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Sollam EE checksum fault not cleared.");
    return hr;
}

// Sorts a module that already holds data into Calibrated, Footprint or Failed, stops its normal
// running where that applies, and reads the addresses that download() needs for the write.
HRESULT CSollamCalibration::prepareCalibratedModule(uint32_t checksumAddress, HRESULT& hr) {
    state_ = SollamState::Calibrated;
    bool footprint = false;
    hr = getFOOTPRINTState(&footprint);
    if (SUCCEEDED(hr) && footprint) state_ = SollamState::Footprint;
    bool fault = false;
    hr = eeCkSumFaultStatus(&fault);
    // A footprint is the trace of a write that was not completed, so a fault is no surprise there
    // and the state stays Footprint. Without a footprint the fault sets Failed, which skips the
    // boot loader commands but still reads the addresses below.
    if (fault) {
        if (state_ == SollamState::Calibrated) state_ = SollamState::Failed;
    } else {
        hr = processMfpCommand(MFP_RUN_DEF_CODE_AND_DATA);
        progress(MSG_PROG_QUERY_RUNLOCATION, u"Check run location before download...");
        int32_t unused = kRunLocationUnknown;
        hr = GetRunLocation(&unused);
    }
    // The module is sent to its boot loader first and then told to stop broadcasting; both happen
    // ahead of the EE write in download().
    if (state_ == SollamState::Calibrated || state_ == SollamState::Footprint) {
        progress(MSG_PROG_RUNFROMBL, u"Issuing run from boot loader command...");
        hr = processMfpCommand(MFP_RUN_BOOT_LOADER);
        progress(MSG_PROG_STOPBROAD, u"Stopping the ECM broadcast...");
        hr = processMfpCommand(MFP_STOP_BROADCAST);
    }
    SollamProcessValues values = CurrentSollamProcessValues();
    uint32_t word = 0, area = 0, last = 0;
    // If the read fails, the value stored earlier is kept.
    if (readWord(2, kSollamRamAddressEntry, MFP_GET_DATA_BY_NTN, word, hr))
        values.ramBufferAddress = uint16_t(word);
    if (readWord(2, kSollamRamSizeEntry, MFP_GET_DATA_BY_NTN, word, hr))
        values.ramBufferSize = uint16_t(word);
    readWord(4, kSollamParameterAreaEntry, MFP_GET_ADDR_AT_NTN, area, hr);
    // The parameter block starts four bytes into the area, and its second word, two bytes further
    // on, holds the end address. For an area at 0x8100 that means 0x8104 and a read at 0x8106.
    values.eeParameterAddress = uint16_t(area + 4);
    readWord(2, int32_t(area) + 6, MFP_GET_DATA_BY_ADDR, last, hr);
    // The larger address wins, so the range also reaches the checksum: an end of 0xB000 with the
    // checksum at 0xB7FE gives 0xB7FE.
    eeEnd_ = last >= checksumAddress ? last : checksumAddress;
    // Has to be stored before returning, because download() takes its working copy from the store
    // again.
    storeSollamProcessValues(values);
    return hr;
}

HRESULT CSollamCalibration::reinitialise() {
    HRESULT hr = setFOOTPRINTState(false);
    bool fault = false;
    hr = eeCkSumFaultStatus(&fault);
    // A blank module goes through the rounds below even without a fault, so the reinitialisation
    // word is written to it at least once.
    if (!fault && state_ != SollamState::Blank) {
        state_ = SollamState::Finished;
        return hr;
    }
    // Set in advance, so that running out of rounds leaves Failed behind.
    state_ = SollamState::Failed;
    for (int32_t round = 0;
         round < kSollamReinitialisationRounds && state_ != SollamState::Finished; ++round) {
        const uint16_t word = constants_.reinitialisationWord;
        // Low byte first, as in the parameter block: a word of 0x1234 goes out as 34 12.
        hr = putMfpParamValue(2, {uint8_t(word), uint8_t(word >> 8)}, kSollamReinitialisationEntry,
                              MFP_WRITE_DATA_BY_NTN);
        hr = processMfpCommand(MFP_STOP_EXECUTION);
        for (int32_t check = 0; check < kSollamChecksumChecks; ++check) {
            // The pause comes before the query, so the module has at least 2 s after the stop
            // command. A round waits 60 s at most before the word is written again.
            base::sleepMs(kSollamChecksumWaitMs);
            hr = eeCkSumFaultStatus(&fault);
            if (!fault) {
                state_ = SollamState::Finished;
                // Leaves the inner loop only; the outer one ends because its condition tests
                // state_.
                break;
            }
        }
    }
    return hr;
}

// Compares the address being executed with the EE range and the RAM buffer. With a range from
// 0x8000 to 0xB000, 0x9000 is EEPROM; with RAM at 0x0200 and a size of 0x0100, 0x0250 is RAM; an
// address in neither counts as boot loader. If the execution address or the RAM size cannot be
// read, the location stays unknown.
HRESULT CSollamCalibration::GetRunLocation(int32_t* runLocation) {
    return kernel::guardRoutine("CSollamCalibration::GetRunLocation", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::GetRunLocation", "SollamCalibration",
                    __LINE__);
        progress(MSG_PROG_QUERY_RUNLOCATION, u"Check run location before upload...");
        // setUp and ExecuteUpload set the device themselves, so this serves a call made before
        // either of them.
        if (!device_)
            device_ = GetDevice(processKind_.load() == kProcessKindUpload ? source_.get()
                                                                          : destination_.get());
        int32_t location = kRunLocationUnknown;
        HRESULT hr = S_OK;
        uint32_t area = 0, low = 0, high = 0, executing = 0;
        readWord(4, kSollamParameterAreaEntry, MFP_GET_ADDR_AT_NTN, area, hr);
        readWord(2, int32_t(area) + 4, MFP_GET_DATA_BY_ADDR, low, hr);
        readWord(2, int32_t(area) + 6, MFP_GET_DATA_BY_ADDR, high, hr);
        if (readWord(2, kSollamExecutionEntry, MFP_GET_DATA_BY_NTN, executing, hr)) {
            uint32_t ram = 0, size = 0;
            if (low < executing && executing < high) {
                location = kRunLocationSollamEeprom;
            } else {
                readWord(2, kSollamRamAddressEntry, MFP_GET_DATA_BY_NTN, ram, hr);
                if (readWord(2, kSollamRamSizeEntry, MFP_GET_DATA_BY_NTN, size, hr))
                    location = ram < executing && executing < ram + size ? kRunLocationSollamRam
                                                                         : kRunLocationBootLoader;
            }
        }
        if (runLocation) *runLocation = location;
        return hr;
    });
}

// Finds the module's phase, then reads the status word belonging to it. isSecured starts as true
// and turns false only through a match there, so an unknown phase or an unreadable status counts
// as secured. Both output pointers may be null.
HRESULT CSollamCalibration::checkECMSecurity(bool* secured, int32_t* phase) {
    return kernel::guardRoutine("CSollamCalibration::checkECMSecurity", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::checkECMSecurity", "SollamCalibration",
                    __LINE__);
        bool isSecured = true;
        int32_t foundPhase = 0;
        HRESULT hr = S_OK;
        // The order is tied to the tables in constants_: position 0 of the phase addresses,
        // identifiers and status addresses belongs to phase 5, position 1 to phase 4, position 2
        // to phase 3. The first match wins.
        constexpr int32_t kPhases[] = {5, 4, 3};
        // One past the last position stands for "no phase found".
        std::size_t at = std::size(kPhases);
        for (std::size_t i = 0; i < std::size(kPhases); ++i) {
            uint32_t word = 0;
            const auto& accepted = constants_.phaseIdentifiers[i];
            if (readWord(2, constants_.phaseAddresses[i], MFP_GET_DATA_BY_ADDR, word, hr) &&
                (word == accepted[0] || word == accepted[1])) {
                at = i;
                foundPhase = kPhases[i];
                break;
            }
        }
        uint16_t passwordAt = 0;
        if (at == std::size(kPhases)) {
            win::outputDebugString("checkECMSecurity() failed to get Module Phase!\n");
            logError(
                u"CSollamCalibration::checkECMSecurity() - Module phase"
                u"                                      level unknown",
                __LINE__);
        } else {
            uint32_t status = 0;
            // Only the first of the phase's two identifiers counts here, although either was
            // enough to recognise the phase.
            if (readWord(2, constants_.statusAddresses[at], MFP_GET_DATA_BY_ADDR, status, hr) &&
                status == constants_.phaseIdentifiers[at][0]) {
                isSecured = false;
                // Phase 3 has an address of its own; phases 4 and 5 share the second one.
                passwordAt = foundPhase == 3 ? constants_.passwordAddresses[0]
                                             : constants_.passwordAddresses[1];
            }
        }
        if (isSecured) {
            win::outputDebugString("checkECMSecurity() failed to reset password!\n");
            logError(
                u"CSollamCalibration::checkECMSecurity() - Module has a"
                u"                               secure calibration loaded.",
                __LINE__);
        } else {
            com::Variant read;
            hr = getMfpParamValue(kSollamPasswordBytes, passwordAt, MFP_GET_DATA_BY_ADDR,
                                  read.out());
            std::vector<uint8_t> bytes;
            if (read.get().vt == (VT_ARRAY | VT_UI1)) com::variantToBytes(read.get(), bytes);
            std::string password;
            for (uint8_t byte : bytes) {
                // The text ends at the first zero byte or after the last byte read, so three
                // characters followed by zeros give a text of three.
                if (byte == 0) break;
                password.push_back(char(byte));
            }
            // The password goes to the device only: it is never logged or traced.
            hr = com::check(device_->put_Password(com::Bstr(password).get()), device_.get(),
                            iidOf<IQzWnxDevice>());
        }
        if (secured) *secured = isSecured;
        if (phase) *phase = foundPhase;
        return hr;
    });
}

HRESULT CSollamCalibration::ExecuteUpload(std::string_view calFilePath) {
    return kernel::guardRoutine("CSollamCalibration::ExecuteUpload", [&] {
        TraceRecord(logger_.get(), "CSollamCalibration::ExecuteUpload", "SollamCalibration",
                    __LINE__);
        processKind_.store(kProcessKindUpload);
        // Assigned anew even when a device is already set, because an earlier download on this
        // object would have left the destination's device here.
        device_ = GetDevice(source_.get());
        int32_t runLocation = kRunLocationUnknown;
        try {
            // A returned failure is raised on purpose, so that it lands in the same catch as a
            // raised one and the caller sees one message for both.
            if (FAILED(GetRunLocation(&runLocation))) com::check(E_FAIL);
        } catch (const com::ComError&) {
            kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, IID_IQzYorl,
                                      "Calibration upload cannot proceed. Failed to query Run "
                                      "Location.");
        }
        // This case also sends the client a diagnostic message, while the unknown location below
        // is only logged and raised. Past both tests the location is EEPROM or RAM.
        if (runLocation == kRunLocationBootLoader) {
            logError(
                u"CSollamCalibration::ExecuteUpload() - Module"
                u"                       running from boot loader",
                __LINE__);
            SendDiagnosticMsg(messageFactory_.get(), MSG_DIAG_ECM_ROM_BOOT, group_, MSG_ORIG_YORL,
                              MSGREQ_INFORMATION,
                              u"Calibration upload cannot proceed because ECM is running"
                              u"                   from boot loader.",
                              u"ExecuteUpload()", MSGSEV_ERROR, nullptr, u"SollamCalibration",
                              __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Calibration upload cannot proceed because ECM is running from"
                               "             boot loader.");
        }
        if (runLocation == kRunLocationUnknown) {
            logError(
                u"CSollamCalibration::ExecuteUpload() - Module run"
                u"                            location unknown",
                __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "Calibration upload cannot proceed because ECM run location is"
                               "             unknown.");
        }
        auto upload = std::make_unique<CSollamUpload>(runLocation);
        // Taken before the move empties upload. The object then belongs to this calibration and
        // outlives the call, until it is replaced or the destructor drops it.
        CUpload* running = upload.get();
        replaceUpload(std::move(upload), nullptr);
        running->SetMsgGroup(group_);
        running->SetDestinationCalFile(calFilePath);
        // Without a configuration the block size is passed as 0.
        running->Upload(nullptr, source_.get(), nullptr,
                        configuration_ ? configuration_->GetBlockSize() : 0);
        return S_OK;
    });
}

}  // namespace transfer
