/*
 * Builds an error object from the text, interface and source name, makes it the thread's current
 * one and passes hr through.
 */
#include "com_guard.h"

#include "base/text.h"
#include "com/error_info.h"

namespace xml {

HRESULT reportFailure(HRESULT hr, const std::string& utf8Text, REFIID iid) {
    com::Ptr<IErrorInfo> info = com::makeErrorInfo(base::utf8ToUtf16(utf8Text), iid, u"kavo_xml");
    SetErrorInfo(0, info.get());
    return hr;
}

}  // namespace xml
