// CWend45MessageSink: the transfer service's messages as the client's percentages and dialogs
// (see wend45_message_sink.h).
#include "wend45_message_sink.h"

#include <string>

#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "download/logger.h"
#include "download/ui_feedback.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"
#include "transfer/yorl_messages.h"

namespace download {
namespace {

// Message-box styles of the dialogs.
constexpr int32_t kMbOk = 0;
constexpr int32_t kMbOkCancel = 1;
constexpr int32_t kMbYesNoCancel = 3;
constexpr int32_t kMbYesNo = 4;
constexpr int32_t kMbRetryCancel = 5;
// The style of the questions whose answer decides whether the transfer goes on.
constexpr int32_t kIncompatibleModuleStyle = 100;

// Message-box results the client answers that let the service go on.
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdYes = 6;

// The trace code of the diagnostics that are only traced.
constexpr int32_t kTraceDiagnosticIgnored = 65;

std::u16string text(uint32_t number) {
    return CCalibrateEcm::ResourceText(number);
}

// The percentage the service's major and minor progress stand for, or -1.
int32_t percentageOfServiceStep(int32_t identifier) {
    // The values continue from the 60 and 65 that OnProgressMessage shows for the calibration
    // image. A step without an entry gives -1, which leaves the shown percentage as it is.
    switch (identifier) {
        case transfer::MSG_PROG_START_SR_PREPROCESS:
            return 66;
        case transfer::MSG_PROG_END_SR_PREPROCESS:
            return 68;
        case transfer::MSG_PROG_ERASEDEFCAL:
            return 70;
        case transfer::MSG_PROG_END_SR_POSTPROCESS:
            return 100;
        default:
            return -1;
    }
}

// The dialog style of a request type, or -1 for a type that shows none.
int32_t styleOfRequest(MsgRequestTypeEnum type) {
    switch (type) {
        case MSGREQ_YESNO:
            return kMbYesNo;
        case MSGREQ_YESNOCANCEL:
            return kMbYesNoCancel;
        case MSGREQ_RETRYCANCEL:
        case MSGREQ_IGNORERETRYCANCEL:
            return kMbRetryCancel;
        case MSGREQ_OKCANCEL:
            return kMbOkCancel;
        case MSGREQ_INFORMATION:
            return kMbOk;
        default:
            return -1;
    }
}

// A request is answered as a diagnostic is: the answers that go on are OK for the service.
MsgReturnTypeEnum responseOf(int32_t answer) {
    // 0 stands for no usable answer and counts as going on, like OK (1) and Yes (6). Any other
    // number cancels: No (7) and Cancel (2) both give MSGRT_CANCEL.
    return answer == 0 || answer == kIdOk || answer == kIdYes ? MSGRT_OK : MSGRT_CANCEL;
}

}  // namespace

// Checks in the handlers throw com::ComError, and the two catch blocks here turn exceptions into
// an HRESULT, so the handlers need no error paths of their own. A ComError keeps its own code,
// anything else becomes E_UNEXPECTED.
HRESULT CWend45MessageSink::ReceiveMessage(IQzMsg* message) {
    try {
        if (!message) return E_POINTER;
        MsgTypeEnum type{};
        com::check(message->get_MessageType(&type), message, iidOf<IQzMsg>());
        com::Ptr<IQzMsg> held(message);
        switch (type) {
            case MTYPE_REQUEST:
                // The temporary interface pointer lives until the end of the return expression, so
                // the raw pointer stays valid for the whole handler call. A handler must not keep
                // it.
                return OnRequestMessage(held.as<IQzRequestMsg>().get());
            case MTYPE_DIAGNOSTIC:
                return OnDiagnosticMessage(held.as<IQzDiagnosticMsg>().get());
            case MTYPE_PROGRESS:
                return OnProgressMessage(held.as<IQzProgressMsg>().get());
            default:
                return S_OK;
        }
    } catch (const com::ComError& error) {
        if (calibrator_)
            calibrator_->Log(1, error.hr(), "CCalibrateWend45::ReceiveMessage: ", error.what());
        return error.hr();
    } catch (...) {
        if (calibrator_) calibrator_->Log(1, E_UNEXPECTED, "CCalibrateWend45::ReceiveMessage: ");
        return E_UNEXPECTED;
    }
}

HRESULT CWend45MessageSink::AssignFilters(IQzFilters* filters) {
    if (!filters) return E_POINTER;
    // Every message of the process: the per-process manager makes the filter.
    auto factory = com::create<IQzFilterFactory>("Halvard.MsgManager");
    com::Ptr<IQzFilter> any;
    com::check(factory->CreateMsgFilter(-1, -1, MTYPE_ALL, -1, any.put()), factory.get(),
               iidOf<IQzFilterFactory>());
    return filters->Add(any.get());
}

// The originator decides how a message is read: the calibration image's messages go by identifier
// alone, the service's by progress type first. Without a feedback object there is nothing to show,
// and the message is not read at all.
HRESULT CWend45MessageSink::OnProgressMessage(IQzProgressMsg* message) {
    if (!message || !feedback_) return S_OK;
    int32_t originator = 0;
    int32_t identifier = 0;
    MsgProgressTypeEnum progressType{};
    com::check(message->get_Originator(&originator), message, iidOf<IQzProgressMsg>());
    com::check(message->get_Identifier(&identifier), message, iidOf<IQzProgressMsg>());
    com::check(message->get_ProgressType(&progressType), message, iidOf<IQzProgressMsg>());
    if (originator == kOriginatorCalibrationImage) {
        if (identifier == kImageProgressStartRead) {
            feedback_->UpdatePercentage(60);
            feedback_->UpdateMessage(text(kTextLoadingCalibration));
        } else if (identifier == kImageProgressCompleteLoad) {
            feedback_->UpdatePercentage(65);
        }
        return S_OK;
    }
    // Identifiers are compared only once the originator is known, so an equal number from another
    // component does not move the percentage.
    if (originator != MSG_ORIG_YORL) return S_OK;
    if (progressType == MSGPROG_MAJOR || progressType == MSGPROG_MINOR) {
        const int32_t percentage = percentageOfServiceStep(identifier);
        if (percentage >= 0) feedback_->UpdatePercentage(percentage);
    } else if (progressType == MSGPROG_INCREMENTAL) {
        float complete = 0;
        // A message without elements to count (its total 0) has no percentage: the failure
        // is traced by ReceiveMessage and nothing shows.
        com::check(message->PercentComplete(&complete), message, iidOf<IQzProgressMsg>());
        // The fraction is cut off, so 42.9 shows as 42. Exactly 0 resets the display and announces
        // the module writing, while 0.4 shows 0 without touching the text and a negative value
        // changes nothing.
        if (complete > 0) {
            feedback_->UpdatePercentage(int32_t(complete));
        } else if (complete == 0) {
            feedback_->UpdatePercentage(0);
            feedback_->UpdateMessage(text(kTextWritingModules));
        }
    }
    return S_OK;
}

// The message's own text becomes the dialog and the answer goes back through put_Response. A type
// without a dialog keeps the answer 0, which responseOf turns into MSGRT_OK, so the service is not
// left without a reply.
HRESULT CWend45MessageSink::OnRequestMessage(IQzRequestMsg* message) {
    if (!message) return S_OK;
    MsgRequestTypeEnum requestType{};
    com::Bstr programmerText;
    com::check(message->get_RequestType(&requestType), message, iidOf<IQzRequestMsg>());
    com::check(message->get_ProgrammerText(programmerText.out()), message,
               iidOf<IQzRequestMsg>());
    const int32_t style = styleOfRequest(requestType);
    int32_t answer = 0;
    if (style >= 0) answer = AskClient(programmerText.view(), text(kTextKeySwitchCaption), style);
    return message->put_Response(responseOf(answer));
}

// Sorts by severity and originator into three outcomes: a question for the user, a warning box or
// a trace line. After the identifier check below, the message gets a response even when nothing
// was shown.
HRESULT CWend45MessageSink::OnDiagnosticMessage(IQzDiagnosticMsg* message) {
    if (!message) return S_OK;
    MsgSeverityTypeEnum severity{};
    com::Bstr programmerText;
    int32_t originator = 0;
    int32_t identifier = 0;
    com::check(message->get_Severity(&severity), message, iidOf<IQzDiagnosticMsg>());
    com::check(message->get_ProgrammerText(programmerText.out()), message,
               iidOf<IQzDiagnosticMsg>());
    com::check(message->get_Originator(&originator), message, iidOf<IQzDiagnosticMsg>());
    com::check(message->get_Identifier(&identifier), message, iidOf<IQzDiagnosticMsg>());
    // The service answers its own cross-product question; this one is left alone.
    if (identifier == transfer::MSG_DIAG_SR_PRODUCT_MISMATCH_NOT_PROCESS) return S_OK;

    const bool fromService = originator == MSG_ORIG_YORL;
    const bool error = severity == MSGSEV_FATAL || severity == MSGSEV_ERROR;
    bool asked = false;
    int32_t answer = 0;
    // An error of the service with another identifier than the three tested here shows no dialog
    // and is not traced either; it is answered with MSGRT_OK.
    if (error && fromService) {
        if (identifier == transfer::MSG_DIAG_NOT_COMPATIBLE_NAME ||
            identifier == transfer::MSG_DIAG_NOT_COMPATIBLE_PPRO_ID) {
            answer = AskClient(text(kTextIncompatibleModule), text(kTextIncompatibleCaption),
                               kIncompatibleModuleStyle);
            asked = true;
        } else if (identifier == transfer::MSG_DIAG_HARNESS_KEY_INPUT_NOT_COMPATIBLE) {
            const std::u16string lines = text(kTextHarnessKeyFirst) + u"\r\n" +
                                         text(kTextHarnessKeySecond) + u"\r\n" +
                                         text(kTextHarnessKeyThird);
            answer = AskClient(lines, text(kTextIncompatibleCaption), kIncompatibleModuleStyle);
            asked = true;
        }
    } else if (severity == MSGSEV_WARNING && fromService) {
        // The box has a single OK button, whose result 1 makes responseOf let the service go on.
        answer = AskClient(programmerText.view(), u"Warning", kMbOk);
        asked = true;
    } else if (error || severity == MSGSEV_WARNING || severity == MSGSEV_INFORMATIONAL) {
        // Errors and warnings reach this branch only from other originators, since the service's
        // were taken above; informational messages come here from any originator. They are traced
        // and answered with MSGRT_OK.
        if (calibrator_)
            calibrator_->Log(1, kTraceDiagnosticIgnored, programmerText.view());
    }
    return message->put_Response(asked ? responseOf(answer) : MSGRT_OK);
}

int32_t CWend45MessageSink::AskClient(std::u16string_view message, std::u16string_view caption,
                                      int32_t type) {
    // Without a client nobody can answer, and the 0 lets the service go on.
    if (!feedback_) return 0;
    com::Variant answer;
    feedback_->DisplayDialog(answer.out(), message, caption, type);
    com::Variant value;
    // The client may answer in another variant type: a string "6" becomes the number 6. What
    // cannot be converted counts as 0, the same as no answer.
    if (FAILED(VariantChangeType(value.out(), answer.ptr(), 0, VT_I4))) return 0;
    return value.get().lVal;
}

}  // namespace download
