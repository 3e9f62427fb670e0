/*
 * Helpers that fetch the logging and message services by ProgID and turn failures into raised
 * errors. Components obtain the services first, then pass them to the null-pointer refusal, which
 * reports before it raises.
 */
#include "mailbox_support.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "wnx_status_table.h"

namespace brastle {

HRESULT createMailboxServices(com::Ptr<IQzLog>& logger, com::Ptr<IQzMsgFactory>& factory) {
    HRESULT hr = com::createInstance("Halvard.Logger", logger);
    if (FAILED(hr)) return hr;
    com::Ptr<IQzMsgManager> manager;
    hr = com::createInstance("Halvard.MsgManager", manager);
    if (FAILED(hr)) return hr;
    // The manager is queried for its factory interface; a null result becomes E_NOINTERFACE, with
    // `logger` already filled.
    factory = manager.as<IQzMsgFactory>();
    return factory ? S_OK : E_NOINTERFACE;
}

// Only status 0 reaches the return. The text goes through "%s", so a percent sign in it is not
// read as a format.
HRESULT resultOfStatus(int32_t status, REFIID iid) {
    const WnxStatusRecord& record = wnxStatusRecord(status);
    if (status != 0) kernel::raiseError(record.result, iid, "%s", record.text);
    return record.result;
}

void rejectNullOut(IQzMsgFactory* factory, IQzLog* logger, int32_t identifier, int32_t group,
                   const char* function, const char* file, REFIID iid, bool groupGetter) {
    PostDiagnosticMsg(factory, identifier, group, "Pointer supplied for return value is empty",
                      function, nullptr, file, __LINE__, MSGSEV_ERROR);
    if (logger) {
        logger->LogMessage(com::Bstr("Pointer supplied for return value is empty."), QzHighLevel,
                           2, com::Bstr(file), __LINE__, 0);
    }
    // Both raises leave by exception, so nothing follows them.
    if (groupGetter) {
        kernel::raiseError(E_POINTER, iid, "The pointer supplied for the return value was empty.");
    }
    kernel::raiseError(E_INVALIDARG, iid, "Pointer supplied for return value is empty.");
}

}  // namespace brastle
