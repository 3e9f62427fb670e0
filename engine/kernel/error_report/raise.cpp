// The raise site: the first record of a chain (or one more on a callee's chain), set as the
// thread's error information and thrown.
#include <cstdarg>
#include <cstdio>

#include "com/error_info.h"
#include "error_set_access.h"
#include "kernel/error_report.h"

namespace kernel {
namespace detail {

std::string formatErrorText(const char* format, ...) {
    char text[kMaxErrorText + 1];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return written < 0 ? std::string() : std::string(text);
}

}  // namespace detail

void raiseChainedText(const char* path, int32_t line, std::string_view mode, HRESULT hr, REFIID iid,
                      std::string_view text) {
    // The callee's error information is taken first, so that nothing done for this record can
    // disturb it; "APPEND" only, as it is spelled.
    com::Ptr<IErrorInfo> current;
    if (mode == kChainAppend) GetErrorInfo(0, current.put());

    com::Ptr<IQzErrorMessageSet> set = detail::createErrorSet();
    if (!set) throw com::ComError(E_POINTER);

    // The callee's error object is filled again when it allows it, so its source stays.
    com::Ptr<ICreateErrorInfo> info;
    if (current) {
        current.query(info);
        com::Bstr chain;
        current->GetDescription(chain.out());
        // A description that is no chain leaves the set empty: this record starts anew.
        if (!chain.isNull()) set->loadXML(chain);
    }
    // Without an error object the error still goes out, only without its chain.
    if (!info && FAILED(CreateErrorInfo(info.put()))) throw com::ComError(hr);

    detail::checkSet(set, set->AddNew());
    const com::Bstr description(text.substr(0, kMaxErrorText));
    detail::checkSet(set, set->put_description(description));
    detail::checkSet(set, set->put_fileName(com::Bstr(sourceBaseName(path ? path : ""))));
    detail::checkSet(set, set->put_lineNumber(detail::recordedLine(line)));
    com::Bstr chain = getErrorSetXml(set);
    set.reset();

    info->SetGUID(iid);
    info->SetDescription(chain.get());
    com::Ptr<IErrorInfo> errorInfo = info.as<IErrorInfo>();
    SetErrorInfo(0, errorInfo);
    throw com::ComError(hr, errorInfo);
}

}  // namespace kernel
