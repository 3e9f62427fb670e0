// Making error message sets and calling them; see error_set_access.h.
#include "error_set_access.h"

#include "com/activation.h"
#include "com/com_error.h"
#include "kernel/error_report.h"

namespace kernel::detail {

// Creates the message sets that carry error records and wraps the calls on them, so that a failed
// call becomes an exception. Only creation reports failure by a null pointer, which callers have
// to test before use.
com::Ptr<IQzErrorMessageSet> createErrorSet() {
    com::Ptr<IUnknown> made;
    constexpr uint32_t context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    if (FAILED(CoCreateInstance(CLSID_ErrorMessageSet, nullptr, context, iidOf<IUnknown>(),
                                made.putVoid())) ||
        FAILED(OleRun(made)))
        return nullptr;
    return made.as<IQzErrorMessageSet>();
}

void checkSet(IQzErrorMessageSet* set, HRESULT hr) {
    com::check(hr, set, iidOf<IQzErrorMessageSet>());
}

}  // namespace kernel::detail

namespace kernel {

com::Bstr getErrorSetXml(IQzErrorMessageSet* set) {
    if (!set) throw com::ComError(E_POINTER);
    com::Bstr text;
    detail::checkSet(set, set->get_xml(text.out()));
    return text;
}

void loadErrorSetXml(IQzErrorMessageSet* set, BSTR text) {
    if (!set) throw com::ComError(E_POINTER);
    detail::checkSet(set, set->loadXML(text));
}

// A backslash counts only when there is no slash: "a/b.cpp" gives "b.cpp", but "a/b\c.cpp" gives
// "b\c.cpp". The result points into `path`, so it must not outlive that text.
std::string_view sourceBaseName(std::string_view path) {
    size_t cut = path.rfind('/');
    if (cut == std::string_view::npos) cut = path.rfind('\\');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace kernel
