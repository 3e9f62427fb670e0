// CWnxDevice::Process: one Mfp read, write or command through the device's own
// single-instruction set, run to completion on the caller's thread.
//
// A request's data must be a byte array at least as long as the request says (ReqDataLength,
// or the command's data length): the library copies that many bytes in or out of it.
#include <cstdio>

#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg_params.h"
#include "not_connected.h"
#include "sollam_run_loc.h"
#include "device/wnx_api.h"
#include "wnx_device.h"
#include "wnx_request.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

// The library's number of MFP_RUN_DEV_CODE_AND_DATA.
constexpr int32_t kRunDevCodeAndData = 7;

// The request's data, checked to hold `length` bytes.
void requireData(CByteArrayVariant& data, uint32_t length) {
    // A buffer longer than the request is accepted, a shorter one is not: for a length of 8, sizes
    // 8 and 12 pass and 7 raises E_INVALIDARG. Data that is not a byte array fails even for length
    // 0. This is the only guard before the library gets a bare pointer and a count.
    if (!data.isByteArray() || data.size() < length) {
        kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxDevice>(),
                           "The request's data is not a byte array of its data length.");
    }
}

}  // namespace

// Replaces the default marker in the request itself, so the caller's object holds the concrete
// protocol afterwards. A protocol chosen explicitly is kept. Any failure to read or write the
// property is raised with its own HRESULT.
void CWnxDevice::ResolveInstructionProtocol(IQzRequest* request) {
    tagRequestTypeEnum type{};
    HRESULT hr = request->get_ReqType(&type);
    if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzWnxDevice>(), "Failed to get request type.");
    // Generic because the read, write and command interfaces are separate types that share these
    // two property calls. A request without the matching interface arrives here as null and is
    // passed over without an error.
    auto resolve = [&](auto mfp) {
        if (!mfp) return;
        tagMfpInstProtocolEnum protocol{};
        hr = mfp->get_MfpInstProtocol(&protocol);
        if (FAILED(hr)) {
            kernel::raiseError(hr, iidOf<IQzWnxDevice>(),
                               "Failed to get instruction protocol from the request.");
        }
        if (protocol != BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL) return;
        hr = mfp->put_MfpInstProtocol(settings_.defaultInstructionProtocol);
        if (FAILED(hr)) {
            kernel::raiseError(hr, iidOf<IQzWnxDevice>(),
                               "Failed to set instruction protocol for the request.");
        }
    };
    com::Ptr<IQzRequest> held(request);
    if (type == BRASTLE_READ) resolve(held.as<IQzMfpReadRequest>());
    if (type == BRASTLE_WRITE) resolve(held.as<IQzMfpWriteRequest>());
    if (type == BRASTLE_COMMAND) resolve(held.as<IQzMfpCommandRequest>());
}

// These three statuses count as a lost connection; any other, such as 58, posts nothing. It works
// on lastStatus_, so the status of the failed call must be stored there first.
void CWnxDevice::CheckConnectionLoss() {
    if (lastStatus_ == 22 || lastStatus_ == 98 || lastStatus_ == 187) NotifyConnectionFailure();
}

// Posts a diagnostic message carrying this device and the remote address as parameters, so a
// receiver can tell which connection was lost. It changes no state and closes no session.
void CWnxDevice::NotifyConnectionFailure() {
    try {
        com::Ptr<IQzMsgParams> parameters;
        com::check(com::createInstance("Halvard.MsgParams", parameters));
        com::Ptr<IDispatch> self = com::Ptr<IQzWnxDevice>(this).as<IDispatch>();
        com::check(parameters->AddParameter(com::Bstr("Brastle"), com::Variant(self.get()).get()));
        com::check(parameters->AddParameter(
            com::Bstr("DeviceAddress"),
            com::Variant(static_cast<int16_t>(info_.remoteAddress)).get()));
        PostDiagnosticMsg(msgManager_.as<IQzMsgFactory>().get(), MSG_DIAG_CONNECTION_LOST, group_,
                          "The connection has been lost.\n",
                          "CWnxDevice::NotifyConnectionFailure()", parameters.get(),
                          "WnxDevice.cpp", __LINE__, MSGSEV_INFORMATIONAL);
    } catch (const com::ComError&) {
        // The notice is best effort: the failing request reports its own error.
    }
}

// Ends a failed library call and never returns: the branches in processMfpLocked go straight on to
// their success code after it. lastStatus_ must already hold the failure, because the message, the
// request's status and the loss check all read it. The state is put back to BRASTLE_OPEN before
// the raise, so the device accepts the next request.
void CWnxDevice::failRequest(IQzRequest* request, int32_t identifier, const std::string& text,
                             bool checkLoss) {
    if (checkLoss) CheckConnectionLoss();
    SendDeviceMessage(identifier, lastStatus_, 1, "CWnxDevice::Process()");
    log(text, QzLowLevel, identifier == MSG_DIAG_COMMANDFAILED ? 0x4002 : 0x104002);
    request->put_ReqStatus(REQUEST_FAIL);
    request->put_WnxStatus(lastStatus_);
    state_ = BRASTLE_OPEN;
    kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text.c_str());
}

// Accepts a request only in BRASTLE_OPEN, moves to BRASTLE_PROCESSING and hands the request to the
// set, Vorn or Mfp branch. Errors raised inside are turned into the returned HRESULT by
// guardMethod, so the code after it still runs.
HRESULT CWnxDevice::Process(IQzRequest* request) {
    std::lock_guard guard(lock_);
    const tagDeviceStateEnum atEntry = state_;
    const HRESULT hr = kernel::guardMethod("CWnxDevice::Process", classInfo.clsid, [&] {
        if (logger_) {
            logger_->LogTraceMessage(
                com::Bstr("STDMETHODIMP CWnxDevice::Process(IQzRequest * request)"),
                com::Bstr("WnxDevice.cpp"), 0, 0);
        }
        if (!request) {
            SendDeviceMessage(MSG_DIAG_OTHERERROR, 20, 1, "CWnxDevice::Process()");
            log("Empty Request is passed to Process().", QzMediumLevel, 2);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Request is empty.");
        }
        tagRequestTypeEnum type{};
        if (state_ != BRASTLE_OPEN) {
            // Read here only to choose the error code: a Vorn request gets kNotConnected, the code
            // a missing session also gives, and other types get E_FAIL.
            request->get_ReqType(&type);
            SendDeviceMessage(MSG_DIAG_OTHERERROR, 58, 1, "CWnxDevice::Process()");
            log("Brastle not in BRASTLE_OPEN state. Cannot process set request.", QzMediumLevel, 2);
            kernel::raiseError(type == BRASTLE_VORN ? kNotConnected : E_FAIL, iidOf<IQzWnxDevice>(),
                               "WnxDevice is not Connected.");
        }
        state_ = BRASTLE_PROCESSING;
        request->get_ReqType(&type);
        // A successful set request returns without state_ being put back here, unlike the two
        // branches below.
        if (type == BRASTLE_SET) {
            processSetLocked(request);
            return S_OK;
        }
        if (type == BRASTLE_VORN) {
            try {
                processVornLocked(request);
            } catch (...) {
                state_ = BRASTLE_OPEN;
                throw;
            }
            state_ = BRASTLE_OPEN;
            return S_OK;
        }
        processMfpLocked(request);
        state_ = BRASTLE_OPEN;
        return S_OK;
    });
    // Covers the raises that do not reset the state themselves. If requireData rejects a buffer,
    // for example, state_ is still BRASTLE_PROCESSING; without this line later requests would be
    // refused as not connected.
    if (FAILED(hr)) state_ = atEntry;
    return hr;
}

// The caller holds lock_ and has set BRASTLE_PROCESSING. Each branch marks the request as
// processing, checks its data, makes one library call and then either records success or leaves
// through failRequest.
void CWnxDevice::processMfpLocked(IQzRequest* request) {
    // Comes before the record is built, so that CWnxRequest is made from a request whose default
    // protocol has already been replaced.
    ResolveInstructionProtocol(request);
    CWnxRequest record(request, handle_);
    WnxApi& api = currentWnxApi();
    char text[512];
    com::Variant value;
    switch (record.type) {
        case BRASTLE_READ: {
            request->put_ReqStatus(REQUEST_PROCESSING);
            request->get_ReqData(value.out());
            if (value.vt() == VT_EMPTY) {
                kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                                   "Error: No data buffer for the read Request.");
            }
            CByteArrayVariant data(value.get());
            requireData(data, record.params.read.length);
            uint8_t* bytes = nullptr;
            // Goes in as the number of bytes wanted and is read back after the call as the length
            // to report. If 1024 were asked for and the call left 512 here, ReadLength would
            // become 512.
            uint32_t length = record.params.read.length;
            data.accessData(&bytes);
            lastStatus_ = api.read(&record.link, &record.params.read, bytes, &length, 0, nullptr);
            // Access is ended before the status is tested, because failRequest throws and would
            // skip it.
            data.unaccessAll();
            if (lastStatus_ != 0) {
                std::snprintf(text, sizeof text, "WnxDevice Read failed, WNX Status = %d, %s",
                              lastStatus_, wnxStatusRecord(lastStatus_).text);
                failRequest(request, MSG_DIAG_DATAREADFAIL, text, true);
            }
            com::Ptr<IQzMfpReadRequest> read =
                com::Ptr<IQzRequest>(request).as<IQzMfpReadRequest>();
            if (!read) {
                state_ = BRASTLE_OPEN;
                kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                                   "Not a MfpReadRequest Mode. Invalid Request Status.");
            }
            read->put_ReadLength(static_cast<int32_t>(length));
            request->put_ReqStatus(REQUEST_SUCCESS);
            // The buffer is put back into the request only after a successful read; a failed one
            // leaves ReqData alone.
            request->put_ReqData(*data.variant());
            return;
        }
        case BRASTLE_WRITE: {
            request->put_ReqStatus(REQUEST_PROCESSING);
            request->get_ReqData(value.out());
            if (value.vt() == VT_EMPTY) {
                state_ = BRASTLE_OPEN;
                kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                                   "Error: No data buffer for the write Request.");
            }
            CByteArrayVariant data(value.get());
            // Must precede the write, which takes the buffer without a size of its own and relies
            // on the length in the write parameters.
            requireData(data, record.params.write.length);
            lastStatus_ =
                api.write(&record.link, &record.params.write, data.buffer(true), 0, nullptr);
            if (lastStatus_ != 0) {
                std::snprintf(text, sizeof text, "WnxDevice Write failed, WNX Status = %d, %s",
                              lastStatus_, wnxStatusRecord(lastStatus_).text);
                failRequest(request, MSG_DIAG_DATAWRITEFAIL, text, true);
            }
            request->put_ReqStatus(REQUEST_SUCCESS);
            return;
        }
        case BRASTLE_COMMAND: {
            request->put_ReqStatus(REQUEST_PROCESSING);
            request->get_ReqData(value.out());
            const uint32_t length = static_cast<uint32_t>(record.commandDataLength);
            // Unlike a read or write, a command may come without data. Empty data is an error only
            // if the request announces a length above zero.
            if (value.vt() == VT_EMPTY && length != 0) {
                state_ = BRASTLE_OPEN;
                kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                                   "Error: No data buffer for the command Request.");
            }
            // A Sollam module is prepared to run from RAM before it is told to.
            com::Ptr<IQzMfpCommandRequest> command =
                com::Ptr<IQzRequest>(request).as<IQzMfpCommandRequest>();
            tagMfpInstProtocolEnum protocol{};
            if (command) command->get_MfpInstProtocol(&protocol);
            // Both conditions are needed: the run command and one of the two J1708 protocols. If
            // the protocol could not be read it keeps its initial value from the line above.
            if (record.params.command == kRunDevCodeAndData &&
                (protocol == BRASTLE_MFPJ1708_16 || protocol == BRASTLE_MFPJ1708_16_NOCRC)) {
                // Process refuses requests in any state but BRASTLE_OPEN, so the state is opened
                // for the preparation, which is given this device to work with. It is set to
                // processing again before the command itself is sent.
                state_ = BRASTLE_OPEN;
                SollamRunFromRam(this);
                state_ = BRASTLE_PROCESSING;
            }
            CByteArrayVariant data(value.get());
            if (length != 0) {
                // Data of the wrong kind gets this message; requireData then has only the size
                // left to reject.
                if (!data.isByteArray()) {
                    state_ = BRASTLE_OPEN;
                    kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                                       "Error: No data buffer is empty.");
                }
                requireData(data, length);
                lastStatus_ = api.command(&record.link, record.params.command, data.buffer(true),
                                          static_cast<uint16_t>(length), 0, nullptr);
            } else {
                lastStatus_ =
                    api.command(&record.link, record.params.command, nullptr, 0, 0, nullptr);
            }
            if (lastStatus_ != 0) {
                std::snprintf(
                    text, sizeof text, "WnxDevice Process Command %d failed, WNX Status = %d, %s",
                    record.params.command, lastStatus_, wnxStatusRecord(lastStatus_).text);
                // The last argument is false, so a failed command posts no connection-lost notice,
                // even for a status such as 22 that would cause one after a read or write.
                failRequest(request, MSG_DIAG_COMMANDFAILED, text, false);
            }
            request->put_ReqStatus(REQUEST_SUCCESS);
            // A command sent without data has no byte array to return, so the request's data is
            // then left as it was.
            if (data.isByteArray()) request->put_ReqData(*data.variant());
            return;
        }
        default:
            state_ = BRASTLE_OPEN;
            log("WnxDevice Process received Unknown Request", QzHighLevel, 2);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Request is unknown.");
    }
}

}  // namespace brastle
