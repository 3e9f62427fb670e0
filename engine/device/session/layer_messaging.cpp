// postLayerMessage; see layer_messaging.h.
#include "layer_messaging.h"

#include <cstdio>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "wnx_status_table.h"

namespace brastle {

// The kind is checked outside the try, so a wrong one reaches the caller as a COM error, while a
// COM error from fetching, building or delivering the message is swallowed below.
void postLayerMessage(const CMessageManager& manager, const LayerSource& source, int32_t group,
                      int32_t messageId, int32_t status, int32_t type, const std::string& text,
                      IQzMsgParams* parameters) {
    if (type != 1 && type != 2) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s::Messaging(), Invalid messageType.",
                           source.layer);
    }
    try {
        com::Ptr<IQzMsgFactory> factory = manager.GetMessageManager();
        if (!factory) return;
        com::Ptr<IQzMsg> message;
        if (type == 1) {
            // Holds 511 characters and the terminator; snprintf cuts a longer status text short
            // instead of overrunning the array.
            char programmerText[512];
            std::snprintf(programmerText, sizeof programmerText, "WNX status = %d, %s", status,
                          wnxStatusRecord(status).text);
            com::Ptr<IQzDiagnosticMsg> diagnostic;
            com::check(factory->CreateDiagnosticMsg(
                messageId, group, 2, MSGREQ_ANYREQUEST, com::Bstr(programmerText),
                com::Bstr(source.file), source.line, com::Bstr(text), MSGSEV_ERROR,
                diagnostic.put()));
            // Both kinds are brought to IQzMsg so that the parameters, the synchronous flag and
            // the delivery share one path.
            message = diagnostic.as<IQzMsg>();
        } else {
            com::Ptr<IQzProgressMsg> progress;
            com::check(
                factory->CreateProgressMsg(messageId, group, 2, MSGPROG_MAJOR, progress.put()));
            message = progress.as<IQzMsg>();
            if (message) com::check(message->put_ProgrammerText(com::Bstr(text)));
        }
        if (!message) return;
        if (parameters) com::check(message->put_Parameters(parameters));
        // The message is complete before it is handed on; nothing here touches it after
        // ProcessMessage.
        com::check(message->put_Synchronous(0));
        // The factory object is asked for its manager interface; if it has none, the finished
        // message is dropped without an error.
        com::Ptr<IQzMsgManager> deliverer = factory.as<IQzMsgManager>();
        if (deliverer) com::check(deliverer->ProcessMessage(message.get()));
    } catch (const com::ComError&) {
        // Best effort, as the header says.
    }
}

void postWithDeviceAddress(const CMessageManager& manager, int32_t identifier, int32_t group,
                           uint16_t deviceAddress, const std::string& text, const char* function,
                           const char* file, int32_t line, int32_t severity) {
    try {
        com::Ptr<IQzMsgParams> parameters;
        com::check(com::createInstance("Halvard.MsgParams", parameters));
        // The cast keeps all 16 bits, but VT_I2 is signed: address 0x8001 reads as -32767 when
        // taken as a number.
        com::check(parameters->AddParameter(
            com::Bstr("DeviceAddress"), com::Variant(static_cast<int16_t>(deviceAddress)).get()));
        // The temporary reference from GetMessageManager lives until the call returns, which keeps
        // the raw pointer valid throughout. A failed fetch raises and ends in the catch below.
        PostDiagnosticMsg(manager.GetMessageManager().get(), identifier, group, text, function,
                          parameters.get(), file, line, static_cast<MsgSeverityTypeEnum>(severity));
    } catch (const com::ComError&) {
        // Diagnostics are best effort: the protocol goes on whatever the posting does.
    }
}

}  // namespace brastle
