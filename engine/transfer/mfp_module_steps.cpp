// The shared Mfp steps into the boot loader; see mfp_module_steps.h.
#include "mfp_module_steps.h"

#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "mfp_request_creation.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

// Provides the single requests an engine makes around entering the boot loader: reading the
// module's status word, checking its readiness, sending a command and writing the recalibration
// status. The status is read from and written to the same name-table entry, 11, and readiness
// comes from entry 13. Reads and commands go through the shared request helpers, while the status
// write builds its own request. The functions keep no state, so the order of the steps is up to
// the caller.
constexpr int32_t kModuleStatusEntry = 11;
constexpr int32_t kModuleSafeEntry = 13;

}  // namespace

// Matches the whole 16-bit word, which must already be in the right byte order: 0x600D is a valid
// program, but the same bytes swapped, 0x0D60, fall to kEcmStatusOther.
int32_t EcmStatusOfWord(uint32_t word) {
    switch (word) {
        case 0x600D:
            return kEcmStatusValidProgram;
        case 0x5EED:
            return kEcmStatusStartUp;
        case 0x1D0A:
            return kEcmStatusRecalibrating;
        case 0x2B16:
            return kEcmStatusMemoryValid;
        case 0x00FF:
            return kEcmStatusBootLoaderFF;
        case 0x0105:
            return kEcmStatusBootLoader0105;
        default:
            return kEcmStatusOther;
    }
}

HRESULT ReadEcmStatus(IQzWnxDevice* device, tagMfpInstProtocolEnum protocol, uint32_t byteOrder,
                      int32_t* status) {
    com::Variant word;
    const HRESULT hr = ExecuteMfpReadRequest(device, kModuleStatusEntry, 0, MFP_GET_DATA_BY_NTN, 2,
                                             protocol, 2, 0, 0, byteOrder, word.out());
    // The variant stays empty when the device answers without success, and 0 then maps to
    // kEcmStatusOther although hr is S_OK. A COM error is raised before this line and leaves the
    // caller's status untouched.
    if (status) *status = EcmStatusOfWord(word.vt() == VT_I4 ? uint32_t(word.get().lVal) : 0);
    return hr;
}

void RunModuleCommand(IQzWnxDevice* device, tagMfpCommandEnum command,
                      tagMfpInstProtocolEnum protocol, CConfigurationSetting* configuration,
                      DeviceCommands entry, const char* failedText) {
    // Both stay 0 without a configuration. The retry count is narrowed to 16 bits in the call
    // below, so it must fit that range.
    int32_t timeout = 0, retries = 0;
    if (configuration) configuration->GetCommandTimeOutRetryValues(entry, &timeout, &retries);
    // Any status but REQUEST_SUCCESS becomes an error with the caller's text. That text is passed
    // as an argument to "%s", so a percent sign in it is printed as it stands.
    if (ExecuteMfpCommandRequest(device, command, protocol, timeout, int16_t(retries)) !=
        REQUEST_SUCCESS)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", failedText);
}

void CheckSafeToProgram(IQzWnxDevice* device, tagMfpInstProtocolEnum protocol, uint32_t byteOrder) {
    com::Variant safe;
    ExecuteMfpReadRequest(device, kModuleSafeEntry, 0, MFP_GET_DATA_BY_NTN, 1, protocol, 1, 0, 0,
                          byteOrder, safe.out());
    const int32_t value = safe.vt() == VT_I4 ? safe.get().lVal : 0;
    // The values 0 and 2 let the download go on; a 1, for instance, raises "Unsafe to download,
    // the Safe2Program is 1."
    if (value != 0 && value != 2)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "Unsafe to download, the Safe2Program is %d.",
                           value);
}

HRESULT WriteRecalibrationStatus(IQzWnxDevice* device, tagMfpWriteMethodEnum method,
                                 std::optional<tagMfpInstProtocolEnum> protocol,
                                 const std::vector<uint8_t>& bytes) {
    auto request = createMfpRequest<IQzMfpWriteRequest>(
        "Halvard.MfpWriteRequest", "Can not create the MfpWriteRequest object.");
    com::check(request->put_WriteName(kModuleStatusEntry));
    com::check(request->put_WriteOffset(0));
    com::check(request->put_WriteType(MFP_WRITE_DATA_BY_NTN));
    com::check(request->put_Retries(0));
    com::check(request->put_Timeout(0));
    // Taken from the same vector as the data below, so the announced length and the bytes sent
    // cannot differ.
    com::check(request->put_ReqDataLength(int32_t(bytes.size())));
    com::check(request->put_WriteMethod(method));
    // Without a protocol the property is not touched and the request keeps the one it was created
    // with.
    if (protocol) com::check(request->put_MfpInstProtocol(*protocol));
    com::Variant data;
    com::check(com::byteArrayVariant(bytes, data.out()));
    com::check(request->put_ReqData(data.get()));
    if (!device) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    // Raises a failure with the device's error chain; both engines' callers run in a frame
    // that carries it on.
    return com::check(device->Process(request.get()), device, iidOf<IQzWnxDevice>());
}

}  // namespace transfer
