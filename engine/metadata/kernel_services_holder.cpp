// The kernel services of one metadata object: its logger, the message factory and the raise and
// post helpers every unit of the component uses.
#include "kernel_services_holder.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "win/thread.h"

namespace metadata {
namespace {

// The class a text names: "{...}" is read as a CLSID, anything else as a ProgID.
HRESULT classOf(std::string_view name, CLSID& clsid) {
    // The first character alone decides. A text that starts with a brace but does not parse fails
    // with CO_E_CLASSSTRING and is never tried as a ProgID.
    if (!name.empty() && name.front() == '{') {
        std::optional<GUID> guid = com::guidFromString(name);
        if (!guid) return CO_E_CLASSSTRING;
        clsid = *guid;
        return S_OK;
    }
    return com::clsidFromProgId(name, clsid);
}

// A new object of the named class as I, through `factory` when it is set, else through the
// class object of the named class, which is then kept in `factory`. A failure is thrown with
// the HRESULT and I's IID, as CoCreateInstance would give it.
template <class I>
com::Ptr<I> createService(std::string_view name, com::Ptr<IClassFactory>& factory) {
    HRESULT hr = S_OK;
    // With a factory already kept, the name is not looked at again, so each cached factory must be
    // used with one class name only. CKernelServiceClasses does this by pairing logger_ and
    // manager_ with one constant each.
    if (!factory) {
        CLSID clsid{};
        hr = classOf(name, clsid);
        if (SUCCEEDED(hr))
            hr = CoGetClassObject(clsid, CLSCTX_ALL, nullptr, iidOf<IClassFactory>(),
                                  factory.putVoid());
    }
    com::Ptr<I> out;
    // Skipped after a failed look-up, so the HRESULT thrown below is the one from the step that
    // failed first.
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, iidOf<I>(), out.putVoid());
    // A factory that reports success but delivers no object is treated as E_POINTER, so callers
    // never receive a null service.
    if (FAILED(hr) || !out)
        throw com::ComError(FAILED(hr) ? hr : E_POINTER, com::makeErrorInfo(u"", iidOf<I>()));
    return out;
}

constexpr std::string_view kLoggerClass = "Halvard.Logger";
constexpr std::string_view kMessageManagerClass = "Halvard.MsgManager";

// An interface call's failure, thrown with the IID of the interface called.
void checkCall(HRESULT hr, REFIID iid) {
    // GetErrorInfo takes the error object off the thread, so it has to run straight after the
    // failing call, before another COM call can replace it. When the callee left none, a blank one
    // carrying the interface's IID stands in, so the exception always has a source interface.
    if (FAILED(hr)) {
        com::Ptr<IErrorInfo> info;
        GetErrorInfo(0, info.put());
        if (!info) info = com::makeErrorInfo(u"", iid);
        throw com::ComError(hr, info);
    }
}

}  // namespace

com::Ptr<IQzLog> CKernelServiceClasses::newLogger() {
    return createService<IQzLog>(kLoggerClass, logger_);
}

com::Ptr<IQzMsgFactory> CKernelServiceClasses::newMessageFactory() {
    return createService<IQzMsgFactory>(kMessageManagerClass, manager_);
}

CKernelServicesHolder::CKernelServicesHolder() : CKernelServicesHolder(nullptr) {}

CKernelServicesHolder::CKernelServicesHolder(CKernelServiceClasses* classes) {
    // Used only when the caller passes no classes. It lives until the constructor ends, which
    // drops the class objects but not the services made from them, since those are held by logger_
    // and factory_.
    CKernelServiceClasses own;
    CKernelServiceClasses& from = classes ? *classes : own;
    // If the message factory cannot be made, the exception leaves the constructor and the
    // destructor body does not run; the logger is then released by its own smart pointer.
    logger_ = from.newLogger();
    factory_ = from.newMessageFactory();
}

void CKernelServicesHolder::LogTrace(const char* text, const char* file, int32_t line) {
    if (!logger_) throw com::ComError(E_POINTER);
    // The Bstr temporaries live until the whole call expression ends, so the logger can read both
    // texts during the call.
    checkCall(logger_->LogTraceMessage(com::Bstr(text), com::Bstr(file), line,
                                       int32_t(win::currentThreadId())),
              iidOf<IQzLog>());
}

CKernelServicesHolder::~CKernelServicesHolder() {
    logger_.reset();
    factory_.reset();
}

std::string CKernelServicesHolder::formatCut(const char* format, ...) {
    // One byte more than the limit leaves room for the terminator. vsnprintf returns the length
    // the full text would have had, so a 2000-character text gives 2000, while the buffer holds
    // its first 1023 characters. Only a negative result means a formatting failure, and that
    // yields an empty text.
    char text[kMaxRaisedText + 1] = {};
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return written < 0 ? std::string() : std::string(text);
}

void CKernelServicesHolder::raiseText(const char* file, int32_t line, HRESULT hr, REFIID iid,
                                      const std::string& text) {
    if (!logger_) throw com::ComError(E_POINTER);
    checkCall(logger_->LogMessage(com::Bstr(text), QzHighLevel, int32_t(QzLogError),
                                  com::Bstr(file ? file : ""), int32_t(int16_t(line)),
                                  int32_t(win::currentThreadId())),
              iidOf<IQzLog>());
    kernel::raiseChainedText(file, line, kernel::kChainStart, hr, iid, text);
}

com::Ptr<IQzMsgManager> CKernelServicesHolder::manager() const {
    com::Ptr<IQzMsgManager> manager;
    // The manager is asked from the factory object itself, so a message is processed by the same
    // object that created it.
    checkCall(factory_.query(manager), iidOf<IQzMsgManager>());
    return manager;
}

void CKernelServicesHolder::PostProgress(int32_t identifier, std::string_view text,
                                         MsgProgressTypeEnum progressType) {
    if (!factory_) throw com::ComError(E_POINTER);
    com::Ptr<IQzProgressMsg> message;
    // The group is read at this moment; a setGroup that comes later does not change a message
    // already created.
    checkCall(factory_->CreateProgressMsg(identifier, group(), MSG_ORIG_METADATA, progressType,
                                          message.put()),
              iidOf<IQzMsgFactory>());
    checkCall(message->put_ProgrammerText(com::Bstr(text)), iidOf<IQzProgressMsg>());
    checkCall(manager()->ProcessMessage(message), iidOf<IQzMsgManager>());
}

void CKernelServicesHolder::PostDiagnostic(int32_t identifier, MsgRequestTypeEnum requestType,
                                           std::string_view text,
                                           std::string_view functionSignature,
                                           MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                                           const char* file, int32_t line) {
    if (!factory_) throw com::ComError(E_POINTER);
    com::Ptr<IQzDiagnosticMsg> message;
    checkCall(factory_->CreateDiagnosticMsg(identifier, group(), MSG_ORIG_METADATA, requestType,
                                            com::Bstr(text), com::Bstr(file ? file : ""),
                                            int32_t(int16_t(line)), com::Bstr(functionSignature),
                                            severity, message.put()),
              iidOf<IQzMsgFactory>());
    // Both properties are set before ProcessMessage, because after that call the manager has the
    // message.
    checkCall(message->put_Synchronous(0), iidOf<IQzDiagnosticMsg>());
    // Null parameters leave the message's property as the factory made it.
    if (parameters) checkCall(message->put_Parameters(parameters), iidOf<IQzDiagnosticMsg>());
    checkCall(manager()->ProcessMessage(message), iidOf<IQzMsgManager>());
}

}  // namespace metadata
