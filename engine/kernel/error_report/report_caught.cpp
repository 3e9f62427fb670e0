// The catch site: one more record on the chain a caught error carries, thrown on (internal
// routines) or left on the thread for the caller (interface methods).
#include "com/activation.h"
#include "com/error_info.h"
#include "com/hresult_text.h"
#include "error_set_access.h"
#include "kernel/error_report.h"

namespace kernel {
namespace {

// The caught error's chain with the catch site's record added.
com::Bstr grownChain(const com::ComError& error, const char* path, int32_t line,
                     std::string_view method) {
    com::Ptr<IQzErrorMessageSet> set = detail::createErrorSet();
    if (!set) throw com::ComError(E_POINTER);
    const HRESULT hr = error.hr();
    const com::Bstr description = error.description();
    try {
        loadErrorSetXml(set, description);
    } catch (const com::ComError&) {
        // No chain came with the error: its own text (or the system's) opens one.
        detail::checkSet(set, set->AddNew());
        const com::Bstr opening =
            description.empty() ? com::Bstr(com::systemMessageText(hr & 0xFFFF)) : description;
        detail::checkSet(set, set->put_description(opening));
        detail::checkSet(set, set->put_errorCode(hr));
        detail::checkSet(set, set->put_fileName(com::Bstr(u"")));
        detail::checkSet(set, set->put_lineNumber(0));
    }
    detail::checkSet(set, set->AddNew());
    detail::checkSet(set, set->put_description(com::Bstr(method)));
    detail::checkSet(set, set->put_fileName(com::Bstr(sourceBaseName(path ? path : ""))));
    detail::checkSet(set, set->put_lineNumber(detail::recordedLine(line)));
    detail::checkSet(set, set->put_errorCode(hr));
    return getErrorSetXml(set);
}

[[noreturn]] void throwGrown(const com::ComError& error, const char* path, int32_t line,
                             std::string_view method) {
    com::Bstr chain;
    try {
        chain = grownChain(error, path, line, method);
    } catch (...) {
        throw error;  // the record is lost, the error and its chain go on as they came
    }
    throw com::ComError(error.hr(), com::makeErrorInfo(chain.view(), error.guid()));
}

HRESULT leaveGrown(const com::ComError& error, const char* path, int32_t line,
                   std::string_view method, REFCLSID clsid) {
    com::Bstr chain;
    try {
        chain = grownChain(error, path, line, method);
    } catch (...) {
        return error.report();  // the record is lost, the caller still gets the error
    }
    std::string progId;
    if (clsid != GUID_NULL && FAILED(com::progIdFromClsid(clsid, progId))) progId.clear();
    const com::Bstr source(progId);
    SetErrorInfo(0, com::makeErrorInfo(chain.view(), error.guid(), source.view()));
    return error.hr();
}

}  // namespace

HRESULT reportCaughtError(const com::ComError& error, const char* path, int32_t line,
                          std::string_view method, REFCLSID clsid, bool rethrow) {
    if (rethrow) throwGrown(error, path, line, method);
    return leaveGrown(error, path, line, method, clsid);
}

namespace detail {

HRESULT reportInMethod(const com::ComError* error, const CatchSite& site, REFCLSID clsid) noexcept {
    const HRESULT hr = error ? error->hr() : E_UNEXPECTED;
    try {
        const com::ComError unexpected(E_UNEXPECTED);
        return leaveGrown(error ? *error : unexpected, site.file(), site.line(), site.method(),
                          clsid);
    } catch (...) {
        return hr;
    }
}

void reportInRoutine(const com::ComError* error, const CatchSite& site) {
    const com::ComError unexpected(E_UNEXPECTED);
    throwGrown(error ? *error : unexpected, site.file(), site.line(), site.method());
}

}  // namespace detail
}  // namespace kernel
