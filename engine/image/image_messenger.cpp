// ImageMessenger; see image_messenger.h.
#include "image_messenger.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "win/thread.h"

namespace image {
namespace {

// Passes an owner's traces, log records, diagnostics and progress messages to a logger and a
// message manager. forComponent and forFormat decide which of these get connected, and a failed
// creation just leaves the pointers null. The sending methods test the pointers at each call:
// trace and postDiagnostic throw when theirs are missing, while log and postProgress return
// quietly. Posted messages carry the group held at that moment, so setGroup has to come first.
com::Ptr<IQzLog> makeLogger() {
    com::Ptr<IQzLog> logger;
    if (FAILED(com::createInstance(kernel::CLSID_Logger, logger))) return nullptr;
    return logger;
}

// Both interfaces come from one object and are stored only once both are there, so a failure part
// way leaves the caller's pointers untouched.
void bindManager(com::Ptr<IQzMsgFactory>& factory, com::Ptr<IQzMsgManager>& manager) {
    com::Ptr<IQzMsgFactory> made;
    if (FAILED(com::createInstance("Halvard.MsgManager", made)) || !made) return;
    com::Ptr<IQzMsgManager> asManager;
    if (FAILED(made.query(asManager)) || !asManager) return;
    factory = made;
    manager = asManager;
}

}  // namespace

ImageMessenger ImageMessenger::forComponent() {
    ImageMessenger m;
    m.logger_ = makeLogger();
    // Without a logger the manager is not even tried, so postDiagnostic then throws E_POINTER and
    // postProgress does nothing.
    if (m.logger_) bindManager(m.factory_, m.manager_);
    return m;
}

ImageMessenger ImageMessenger::forFormat() {
    ImageMessenger m;
    // Here the two are independent: when the logger fails, messages can still be posted, though
    // trace throws.
    bindManager(m.factory_, m.manager_);
    m.logger_ = makeLogger();
    return m;
}

void ImageMessenger::trace(std::string_view signature, std::source_location where) const {
    if (!logger_) throw com::ComError(E_POINTER);
    // `where` defaults to the caller's position, so the record names the traced member's file and
    // line. The call's HRESULT is dropped, so a logger that fails to write does not fail the
    // member.
    logger_->LogTraceMessage(com::Bstr(signature),
                             com::Bstr(kernel::sourceBaseName(where.file_name())),
                             int32_t(where.line()), int32_t(win::currentThreadId()));
}

void ImageMessenger::log(std::string_view text, QzLogLevels level, int32_t categories,
                         std::source_location where) const {
    if (!logger_) return;
    logger_->LogMessage(com::Bstr(text), level, categories,
                        com::Bstr(kernel::sourceBaseName(where.file_name())), int32_t(where.line()),
                        int32_t(win::currentThreadId()));
}

// The overload without a severity passes its own `where` on; otherwise the default would be taken
// in the header and name the wrong line.
void ImageMessenger::postDiagnostic(int32_t identifier, std::string_view text,
                                    std::string_view function, MsgSeverityTypeEnum severity,
                                    std::source_location where) const {
    if (!factory_ || !manager_) throw com::ComError(E_POINTER);
    com::Ptr<IQzDiagnosticMsg> message;
    com::check(factory_->CreateDiagnosticMsg(
        identifier, group_, MSG_ORIG_CALBINIMAGE, MSGREQ_INFORMATION, com::Bstr(text),
        com::Bstr(kernel::sourceBaseName(where.file_name())), int32_t(where.line()),
        com::Bstr(function), severity, message.put()));
    com::check(message->put_Synchronous(0));
    com::check(manager_->ProcessMessage(message));
}

void ImageMessenger::postProgress(int32_t identifier, std::string_view text,
                                  MsgProgressTypeEnum type) const noexcept {
    if (!factory_ || !manager_) return;
    com::Ptr<IQzProgressMsg> message;
    if (FAILED(factory_->CreateProgressMsg(identifier, group_, MSG_ORIG_CALBINIMAGE, type,
                                           message.put())) ||
        !message)
        return;
    // A message whose text cannot be set is dropped, whereas a failing put_Synchronous below does
    // not stop it from being sent.
    if (FAILED(message->put_ProgrammerText(com::Bstr(text)))) return;
    message->put_Synchronous(0);
    manager_->ProcessMessage(message);
}

}  // namespace image
