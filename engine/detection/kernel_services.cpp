// The shared logger and message manager of module detection, and the raise and post helpers.
#include "kernel_services.h"

#include <mutex>
#include <new>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "com/git.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "kernel/error_report.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "win/thread.h"

namespace detection {
namespace {

// What every CKernelServices of the process shares. Changed only under `lock`.
struct SharedServices {
    std::mutex lock;
    // Counts the live CKernelServices objects. A constructor that throws has not counted itself,
    // so the number stays right after a failed build.
    int32_t count = 0;
    com::Ptr<IQzLog> logger;
    com::Ptr<IQzMsgFactory> manager;
    com::Ptr<IGlobalInterfaceTable> table;
    // Key of the manager's entry in `table`. It means something only while `table` is set.
    uint32_t cookie = 0;
};

SharedServices& shared() {
    static SharedServices* services = new SharedServices;  // outlives every static object
    return *services;
}

// A failed call, thrown with the thread's error information (or a bare one naming `iid`).
void check(HRESULT hr, REFIID iid) {
    // Success codes other than S_OK, such as S_FALSE, pass as well.
    if (SUCCEEDED(hr)) return;
    com::Ptr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so it has to be read before
    // another COM call can replace it.
    GetErrorInfo(0, info.put());
    if (!info) info = com::makeErrorInfo(u"", iid);
    throw com::ComError(hr, info);
}

// Gets a manager pointer valid in the calling thread's apartment. Throws E_POINTER when nothing is
// registered.
com::Ptr<IQzMsgFactory> managerFromTable() {
    SharedServices& s = shared();
    com::Ptr<IGlobalInterfaceTable> table;
    uint32_t cookie = 0;
    {
        // Table and cookie are copied in one locked step, so they belong to the same registration.
        // The lock is dropped before the table is called, so fetching the interface does not hold
        // up other threads.
        std::lock_guard guard(s.lock);
        table = s.table;
        cookie = s.cookie;
    }
    if (!table) throw com::ComError(E_POINTER);
    com::Ptr<IQzMsgFactory> factory;
    check(table->GetInterfaceFromGlobal(cookie, iidOf<IQzMsgFactory>(), factory.putVoid()),
          iidOf<IGlobalInterfaceTable>());
    return factory;
}

}  // namespace

// Only a failed allocation gives null here; an exception from the CKernelServices constructor
// passes straight through to the owner being built. The raise goes to the kernel directly because
// there is no services object to log with.
AssignMessageGroup::AssignMessageGroup() {
    services_.reset(new (std::nothrow) CKernelServices);
    if (!services_)
        kernel::raiseChainedText(__FILE__, __LINE__, kernel::kChainStart, E_FAIL,
                                 iidOf<IQzScryden>(), text::kNoKernelServices);
}

AssignMessageGroup::~AssignMessageGroup() = default;

// `services_` is null when this object is itself a CKernelServices, which ends the forwarding. The
// services object needs its own copy of the group because its posts read GetMessageGroup() on
// itself.
void AssignMessageGroup::SetMessageGroup(int32_t group) {
    if (services_) services_->SetMessageGroup(group);
    group_.store(group, std::memory_order_relaxed);
}

// The NoServices base constructor is essential: the default one would build another
// CKernelServices, and that one another, without end.
CKernelServices::CKernelServices() : AssignMessageGroup(NoServices{}) {
    SharedServices& s = shared();
    std::lock_guard guard(s.lock);
    if (s.count == 0) {
        // Can already be set while the count is 0: if making the manager threw earlier, the logger
        // was kept, and the next object reuses it.
        if (!s.logger) {
            com::Ptr<IQzLog> logger;
            check(com::createInstance("Halvard.Logger", logger), iidOf<IQzLog>());
            s.logger = logger;
        }
        if (!s.manager) {
            // Manager, table and cookie stay in locals until the registration has succeeded. A set
            // `s.manager` therefore implies a usable table and cookie, and a throw on the way
            // leaves the shared fields untouched.
            com::Ptr<IQzMsgFactory> manager;
            check(com::createInstance("Halvard.MsgManager", manager), iidOf<IQzMsgFactory>());
            com::Ptr<IGlobalInterfaceTable> table;
            check(com::createInstance(CLSID_StdGlobalInterfaceTable, table),
                  iidOf<IGlobalInterfaceTable>());
            uint32_t cookie = 0;
            check(table->RegisterInterfaceInGlobal(manager.get(), iidOf<IQzMsgFactory>(), &cookie),
                  iidOf<IGlobalInterfaceTable>());
            s.manager = manager;
            s.table = table;
            s.cookie = cookie;
        }
    }
    // Comes last because a constructor that throws gets no destructor call to take the count back.
    ++s.count;
}

CKernelServices::~CKernelServices() {
    SharedServices& s = shared();
    // Declared ahead of the guarded block so that they outlive the guard.
    com::Ptr<IQzLog> logger;
    com::Ptr<IQzMsgFactory> manager;
    com::Ptr<IGlobalInterfaceTable> table;
    {
        std::lock_guard guard(s.lock);
        if (--s.count > 0) return;
        s.count = 0;
        // The global table holds its own reference to the manager until the entry is revoked, so
        // dropping `s.manager` alone would not free it.
        if (s.table) s.table->RevokeInterfaceFromGlobal(s.cookie);
        s.cookie = 0;
        table = std::move(s.table);
        manager = std::move(s.manager);
        logger = std::move(s.logger);
    }
    // Released outside the lock: a component's last release may unload its library.
}

// The returned pointer carries its own reference, so the caller can use the logger after the lock
// is gone.
com::Ptr<IQzLog> CKernelServices::logger() {
    SharedServices& s = shared();
    std::lock_guard guard(s.lock);
    return s.logger;
}

void CKernelServices::LogError(std::string_view text, const char* file, int32_t line) {
    if (com::Ptr<IQzLog> log = logger())
        log->LogMessage(com::Bstr(text), QzHighLevel, int32_t(QzLogError),
                        com::Bstr(file ? file : ""), int32_t(int16_t(line)),
                        int32_t(win::currentThreadId()));
}

void CKernelServices::Trace(std::string_view signature, const char* file, int32_t line) {
    if (com::Ptr<IQzLog> log = logger())
        log->LogTraceMessage(com::Bstr(signature), com::Bstr(file ? file : ""),
                             int32_t(int16_t(line)), int32_t(win::currentThreadId()));
}

// Logs first, because the raise does not return. If there is no logger or the log call fails, that
// error is thrown instead of `hr`.
void CKernelServices::logAndRaiseText(const char* file, int32_t line, std::string_view mode,
                                      HRESULT hr, REFIID iid, const std::string& text) {
    com::Ptr<IQzLog> log = logger();
    if (!log) throw com::ComError(E_POINTER);
    check(log->LogMessage(com::Bstr(text), QzHighLevel, int32_t(QzLogError),
                          com::Bstr(file ? file : ""), int32_t(int16_t(line)),
                          int32_t(win::currentThreadId())),
          iidOf<IQzLog>());
    kernel::raiseChainedText(file, line, mode, hr, iid, text);
}

// Creates the message, fills it, then submits it; text and parameters must be set before
// ProcessMessage receives it.
void CKernelServices::PostProgress(int32_t number, std::string_view text,
                                   IQzMsgParams* parameters, MsgProgressTypeEnum type) {
    com::Ptr<IQzMsgFactory> factory = managerFromTable();
    com::Ptr<IQzProgressMsg> message;
    check(factory->CreateProgressMsg(number, GetMessageGroup(), MSG_ORIG_SCRYDEN, type,
                                     message.put()),
          iidOf<IQzMsgFactory>());
    check(message->put_ProgrammerText(com::Bstr(text)), iidOf<IQzProgressMsg>());
    if (parameters) check(message->put_Parameters(parameters), iidOf<IQzProgressMsg>());
    com::Ptr<IQzMsgManager> manager;
    // Only the factory interface is kept in the global table, so the manager interface is queried
    // from the same object for each post.
    check(factory.query(manager), iidOf<IQzMsgManager>());
    check(manager->ProcessMessage(message), iidOf<IQzMsgManager>());
}

// Follows the same path as PostProgress, but the text and source position go in at creation. A
// null `file` is sent as an empty string.
void CKernelServices::PostDiagnostic(int32_t number, MsgRequestTypeEnum requestType,
                                     std::string_view text, std::string_view signature,
                                     MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                                     const char* file, int32_t line) {
    com::Ptr<IQzMsgFactory> factory = managerFromTable();
    com::Ptr<IQzDiagnosticMsg> message;
    check(factory->CreateDiagnosticMsg(number, GetMessageGroup(), MSG_ORIG_SCRYDEN, requestType,
                                       com::Bstr(text), com::Bstr(file ? file : ""),
                                       int32_t(int16_t(line)), com::Bstr(signature), severity,
                                       message.put()),
          iidOf<IQzMsgFactory>());
    check(message->put_Synchronous(0), iidOf<IQzDiagnosticMsg>());
    if (parameters) check(message->put_Parameters(parameters), iidOf<IQzDiagnosticMsg>());
    com::Ptr<IQzMsgManager> manager;
    check(factory.query(manager), iidOf<IQzMsgManager>());
    check(manager->ProcessMessage(message), iidOf<IQzMsgManager>());
}

com::Ptr<IQzMsgParams> deviceAddressParameters(int32_t address) {
    com::Ptr<IQzMsgParams> parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    // The temporary Bstr and Variant live until the end of this statement, so the pointers passed
    // stay valid for the whole call.
    com::check(parameters->AddParameter(com::Bstr("lDeviceAddress"), com::Variant(address).get()));
    return parameters;
}

}  // namespace detection
