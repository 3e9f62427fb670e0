/*
 * Wraps a text and its source position in a message object and hands it to the message manager,
 * and makes the shared logger on first request. One factory object serves the whole posting: it
 * creates the message and is then asked for its manager interface. The logger pointer has its own
 * mutex, so threads asking at once get one instance.
 */
#include "entity_messages.h"

#include <mutex>

#include "com/activation.h"
#include "com/bstr.h"
#include "kernel/msg_manager.h"
#include "win/thread.h"

namespace caldata {

HRESULT PostDiagnosticMsg(int32_t identifier, int32_t group, const char* signature,
                          const char* text, MsgSeverityTypeEnum severity,
                          MsgRequestTypeEnum requestType, IQzMsgParams* parameters,
                          const char* fileName, int32_t lineNumber) {
    com::Ptr<IQzMsgFactory> factory;
    com::check(com::createInstance("Halvard.MsgManager", factory));
    com::Ptr<IQzDiagnosticMsg> message;
    com::check(factory->CreateDiagnosticMsg(identifier, group, MSG_ORIG_AMBREL, requestType,
                                            com::Bstr(text), com::Bstr(fileName), lineNumber,
                                            com::Bstr(signature), severity, message.put()));
    if (parameters) message->put_Parameters(parameters);
    auto manager = factory.as<IQzMsgManager>();
    if (!manager) com::check(E_NOINTERFACE);
    const HRESULT hr = manager->ProcessMessage(message.as<IQzMsg>().get());
    com::check(hr);
    return hr;
}

// This and postingLine expand here, so they give a place in this file, not the caller's.
const char* postingFile() {
    return __FILE__;
}
int32_t postingLine() {
    return __LINE__;
}

IQzLog* entityLogger() {
    // Kept for the life of the library: it is never released, so that no entity of a late
    // destruction finds it gone.
    static std::mutex lock;
    static IQzLog* logger = nullptr;
    std::lock_guard hold(lock);
    if (!logger) {
        // The local pointer owns the new object until detach, so a failed creation leaves logger
        // null and the next call tries again.
        com::Ptr<IQzLog> made;
        com::check(com::createInstance("Halvard.Logger", made));
        logger = made.detach();
    }
    return logger;
}

void traceMethod(IQzLog* logger, const char* signature, const char* file, int32_t line) {
    if (logger)
        logger->LogTraceMessage(com::Bstr(signature), com::Bstr(file), line,
                                int32_t(win::currentThreadId()));
}

}  // namespace caldata
