// CSAXErrorHandlerImpl; see sax_error_handler.h.
#include "sax_error_handler.h"

#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/quenfold_messages.h"
#include "configuration_helper.h"
#include "trace_call.h"

namespace config {
namespace {

constexpr const char* kSource = "SAXErrorHandlerImpl";

std::u16string decimal(int32_t value) {
    return com::Bstr(std::to_string(value)).str();
}

}  // namespace

// Logging is optional: when the logger cannot be created, logger_ is null and the handler is still
// constructed.
CSAXErrorHandlerImpl::CSAXErrorHandlerImpl() {
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

// Recoverable errors are neither reported nor allowed to stop the parse.
HRESULT CSAXErrorHandlerImpl::error(ISAXLocator*, const OLECHAR*, HRESULT) {
    return S_OK;
}

HRESULT CSAXErrorHandlerImpl::fatalError(ISAXLocator* locator, const OLECHAR* errorMessage,
                                         HRESULT) {
    // The result of report is dropped on purpose of the return below: it can be S_OK, and a fatal
    // error must end the parse.
    report(locator, errorMessage);
    return E_FAIL;
}

HRESULT CSAXErrorHandlerImpl::ignorableWarning(ISAXLocator* locator, const OLECHAR* errorMessage,
                                               HRESULT) {
    return report(locator, errorMessage);
}

// Posts the message and then logs it. The returned value reflects only the column lookup, or S_OK
// without a locator; a failed post does not change it.
HRESULT CSAXErrorHandlerImpl::report(ISAXLocator* locator, const OLECHAR* errorMessage) {
    int32_t line = 0, column = 0;
    HRESULT hr = S_OK;
    if (locator) {
        locator->getLineNumber(&line);
        hr = locator->getColumnNumber(&column);
    }
    const std::u16string text =
        u"Fatal error - " + std::u16string(errorMessage ? errorMessage : u"") +
        u", happened at line: " + decimal(line) + u" , column: " + decimal(column) + u".";
    // A message manager created here serves this one report; messages_ is not changed.
    com::Ptr<IUnknown> messages = messages_;
    if (messages || SUCCEEDED(com::createInstance("Halvard.MsgManager", messages))) {
        try {
            PostDiagnosticMessage(messages, MSG_DIAG_FILE_FORMAT_INVALID, group_,
                                  kConfigFileOriginator, MSGREQ_INFORMATION, com::Bstr(text),
                                  com::Bstr("Parse the Configuration File."), MSGSEV_ERROR, nullptr,
                                  com::Bstr(kSource), __LINE__);
        } catch (const com::ComError&) {
            // The report is still logged; the parse's own answer stands.
        }
    }
    // Reached whether or not the message was posted, so the log gets the text even without a
    // message manager.
    logReport(logger_, com::Bstr(text), kSource);
    return hr;
}

}  // namespace config
