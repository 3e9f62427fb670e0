// The J1708 network: presence detection of the engine control module at address 7.
#include "j1708_network.h"

#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "device/mfp_request.h"
#include "device_info.h"
#include "device_pool.h"
#include "j1708_device.h"
#include "j1708_ecm_id.h"
#include "kernel/error_report.h"
#include "pyxel_globals.h"

namespace detection {

namespace {

constexpr int32_t kJ1708ReadTimeoutMs = 1000;
constexpr int16_t kJ1708ReadRetries = 3;
// Adds the identifier to the address parameters, so a receiver of the progress message can take it
// by name without parsing the text.
com::Ptr<IQzMsgParams> j1708EcmIdParameters(int32_t address, const std::string& ecmId) {
    com::Ptr<IQzMsgParams> parameters = deviceAddressParameters(address);
    com::check(parameters->AddParameter(com::Bstr("bsECMId"), com::Variant(ecmId).get()));
    return parameters;
}

}  // namespace

// Stores a factory and makes no object yet. The lambda may use the protected constructor because
// it is written inside a member function.
void CJ1708Network::Register() {
    CNetwork::RegisterConstructor("J1708", []() -> CNetwork* { return new CJ1708Network; });
}

CJ1708Network::CJ1708Network() : CNetwork("J1708") {
    CKernelServices::Trace("CJ1708Network::CJ1708Network()", __FILE__, __LINE__);
}

CJ1708Network::~CJ1708Network() {
    CKernelServices::Trace("CJ1708Network::~CJ1708Network()", __FILE__, __LINE__);
}

// Only raises the flag. A request already in Process is not interrupted; DetectPresence notices
// the flag at its next check.
void CJ1708Network::Cancel() {
    CKernelServices::Trace("void CJ1708Network::Cancel()", __FILE__, __LINE__);
    SetCancelFlag(1);
}

// Takes one of two paths by the state of the caller's control. An open one is recorded without
// asking the module. A closed one is opened, the ECM_ID is read and checked against the product
// database, and the control is closed again on success and failure alike.
void CJ1708Network::DetectPresence(CConfiguration& configuration, CDevicePool& pool) {
    CKernelServices::Trace(
        "void CJ1708Network::DetectPresence(CConfiguration& configuration, CDevicePool& pool)",
        __FILE__, __LINE__);
    // AddDetectedDevice works from these two pointers. They are borrowed from the caller and must
    // not be used once the detection is over.
    configuration_ = &configuration;
    pool_ = &pool;
    // Declared outside the try, with device, so that the handler can tell whether this run opened
    // the control. A control the caller had open is therefore never closed here.
    bool opened = false;
    com::Ptr<IQzWnxDevice> device;
    try {
        CheckDetectionTimeouts(configuration, 1000, 1500, "CJ1708Network::DetectPresence");

        device = configuration.GetDataSource().as<IQzWnxDevice>();
        if (!device) throw com::ComError(E_POINTER);
        com::Ptr<CDeviceInfo> info;
        tagDeviceStateEnum state{};
        com::check(device->get_State(&state));
        // The module is not read on this path, so the identifier stays empty and the new device
        // borrows the caller's control.
        if ((state == BRASTLE_OPEN || state == BRASTLE_PROCESSING) && !Cancelled())
            info = AddDetectedDevice(kModuleAddress, std::string(), true);
        if (state == BRASTLE_CLOSE || state == BRASTLE_UNINITIALIZE) {
            if (!Cancelled()) {
                com::check(device->Open(com::Bstr(configuration.GetDataLinkConfiguration())));
                // Set only after Open succeeded, so a failed Open is not followed by a Close.
                opened = true;
            }
            std::string ecmId;
            // With cancel set the identifier stays empty, no device is added, and control runs
            // down to the abort below.
            if (!Cancelled())
                ecmId = j1708::AcceptKnownEcmId(ReadEcmId(device.get()),
                                                [&] { return ReadEcmIdByParameter(device.get()); });
            const bool accepted = !ecmId.empty();
            if (!accepted)
                CKernelServices::Trace(
                    "ECM_ID returned by module do not match with any of the"
                    "                                   Halvard modules ECM_ID",
                    __FILE__, __LINE__);
            if (!Cancelled() && accepted) {
                services().PostProgress(108,
                                        "Received ECM_ID " + ecmId + " from address " +
                                            std::to_string(kModuleAddress) + ".",
                                        j1708EcmIdParameters(kModuleAddress, ecmId).get(),
                                        MSGPROG_INCREMENTAL);
                info = AddDetectedDevice(kModuleAddress, ecmId, false);
                // The device information takes exactly two bytes, so only the first two characters
                // are passed on.
                const uint8_t bytes[2] = {uint8_t(ecmId[0]), uint8_t(ecmId[1])};
                info->SetModuleIdentifier(bytes);
            }
        }
        if (info) info->SetMakerModule(true);
        // Raised inside the try, so an abort passes through the same handler as other failures and
        // an opened control is closed.
        if (Cancelled())
            services().LogAndRaiseText(__FILE__, __LINE__, E_ABORT, iidOf<IQzScryden>(),
                                       text::kPresenceAborted);
    } catch (...) {
        // A failure to post the diagnostic is swallowed here; otherwise it would skip the Close
        // and replace the exception that is rethrown below.
        try {
            services().PostDiagnostic(2, MSGREQ_INFORMATION, text::kDetectionFailed,
                                      "CJ1708Network::DetectPresence", MSGSEV_ERROR, nullptr,
                                      __FILE__, __LINE__);
        } catch (...) {
        }
        if (opened) device->Close();
        throw;
    }
    if (opened) device->Close();
}

// Returns the existing entry when the address is already in the pool, so no second device is made
// for it. With useCallerDevice the new device borrows the configuration's control; without it the
// device gets none and makes its own on first use, apart from the one DetectPresence opened and
// will close.
com::Ptr<CDeviceInfo> CJ1708Network::AddDetectedDevice(uint32_t address,
                                                       const std::string& moduleIdentifier,
                                                       bool useCallerDevice) {
    if (com::Ptr<CDeviceInfo> found = pool_->FindDetected(address)) return found;
    com::Ptr<IUnknown> source = useCallerDevice ? configuration_->GetDataSource() : nullptr;
    auto device =
        std::make_unique<CJ1708Device>(address, *configuration_, !useCallerDevice, source.get());
    device->SetMessageGroup(GetMessageGroup());
    // The device looks up its instruction protocol by this text when it builds its open
    // configuration, so the text has to be there before the first read.
    device->StoreModuleIdentifier(moduleIdentifier);
    com::Ptr<CDeviceInfo> info = pool_->AddDetected(address);
    info->SetMessageGroup(GetMessageGroup());
    // Ownership of the device moves to the information object; the local pointer is empty
    // afterwards.
    info->SetDevice(std::move(device), moduleIdentifier);
    services().PostProgress(103, text::kModuleDetected,
                            deviceAddressParameters(int32_t(address)).get(), MSGPROG_INCREMENTAL);
    return info;
}

// Asks for two bytes under name 0. The protocol argument has no effect here, since
// RequestModuleData sets it only on reads by address.
std::string CJ1708Network::ReadEcmId(IQzWnxDevice* device) {
    com::Variant reply;
    RequestModuleData(reply.out(), device, 0, 0, 2, MFP_GET_DATA_BY_NTN, BRASTLE_MFPJ1708_16);
    const std::vector<uint8_t> bytes = ByteArrayToBytes(reply.get());
    return std::string(bytes.begin(), bytes.end());
}

// Follows the identifier's pointer in two reads on the control DetectPresence has open; no
// CJ1708Device exists yet at this point. The read type is chosen once and holds for both passes.
std::string CJ1708Network::ReadEcmIdByParameter(IQzWnxDevice* device) {
    const PARAMETER p = productCache_->GetParameterLocation("TQM", 1, "ECM_Identifier");
    const int32_t readType = p.discriminator == 1 ? MFP_GET_DATA_BY_ADDR : MFP_GET_DATA_BY_NTN;
    return j1708::ReadEcmIdThroughPointer(p, [&](int32_t location, const PARAMETER& where) {
        com::Variant reply;
        RequestModuleData(reply.out(), device, location, where.offset, where.length, readType,
                          BRASTLE_MFPJ1708_16);
        return ByteArrayToBytes(reply.get());
    });
}

// The read type decides what nameOrAddress means: a name for MFP_GET_DATA_BY_NTN, an address for
// MFP_GET_DATA_BY_ADDR. The latter also has to carry the instruction protocol.
void CJ1708Network::RequestModuleData(VARIANT* out, IQzWnxDevice* device, int32_t nameOrAddress,
                                      int32_t offset, int32_t length, int32_t readType,
                                      int32_t instructionProtocol) {
    com::Ptr<IQzMfpReadRequest> request = NewMfpReadRequest(readType, offset, length);
    if (!request)
        services().LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(),
                                   text::kNoMfpRequest);
    if (readType == MFP_GET_DATA_BY_NTN) {
        request->put_ReadName(nameOrAddress);
    } else if (readType == MFP_GET_DATA_BY_ADDR) {
        request->put_Address(nameOrAddress);
        request->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol));
    }
    request->put_Timeout(kJ1708ReadTimeoutMs);
    request->put_Retries(kJ1708ReadRetries);
    IssueModuleIdentifierReadRequest(device, request.as<IQzRequest>().get(), out);
}

// Posts progress before and after the exchange, turns the link status of a failure into a
// diagnostic, then leaves reply and error to TakeReadReply.
void CJ1708Network::IssueModuleIdentifierReadRequest(IQzWnxDevice* device, IQzRequest* request,
                                                     VARIANT* out) {
    kernel::guardRoutine("CJ1708Network::IssueModuleIdentifierReadRequest", [&] {
        const int32_t address = int32_t(kModuleAddress);
        services().PostProgress(
            106, std::string(text::kRequestingEcmIdPrefix) + std::to_string(address) + ".",
            deviceAddressParameters(address).get(), MSGPROG_INCREMENTAL);
        const HRESULT hr = device->Process(request);
        // Kept apart from hr because a missing answer alone gets another code. Status 23 posts
        // diagnostic 13 and becomes kDetectionTimedOut; status 22 posts diagnostic 14 but keeps
        // the control's code; other failures, 24 included, keep their code without a diagnostic
        // from here.
        HRESULT raised = hr;
        if (SUCCEEDED(hr)) {
            services().PostProgress(107, text::kEcmIdRequestSent, nullptr, MSGPROG_MINOR);
        } else {
            int32_t status = 0;
            request->get_WnxStatus(&status);
            if (status == j1708::kStatusNotSent) {
                services().PostDiagnostic(14, MSGREQ_INFORMATION, text::kEcmIdRequestFailed,
                                          "CJ1708Network::IssueModuleIdentifierReadRequest",
                                          MSGSEV_ERROR, nullptr, __FILE__, __LINE__);
            } else if (status == j1708::kStatusNoResponse) {
                services().PostDiagnostic(
                    13, MSGREQ_INFORMATION,
                    std::string(text::kNoEcmIdResponsePrefix) + std::to_string(address) + ".",
                    "CJ1708Network::IssueModuleIdentifierReadRequest", MSGSEV_ERROR,
                    deviceAddressParameters(address).get(), __FILE__, __LINE__);
                raised = kDetectionTimedOut;
            }
        }
        TakeReadReply(services(), request, raised, iidOf<IQzScryden>(), out);
    });
}

}  // namespace detection
