// CQzSetRequest's optimisations configuration: the two settings a set request checks before
// it keeps the text for device control, and the texts of its refusals.
//
// The text is parsed by the platform's DOM, which reads no DTD and no external entity. Only
// MaxPendingReplies and Enable under Configuration/Optimizations/SOR/MultiplePendingRequests
// are looked at; everything else in the document is device control's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/activation.h"
#include "kernel/error_report.h"
#include "set_request.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace ambrel {
namespace {

using kernel::raiseError;

constexpr char16_t kMaxPendingRepliesPath[] =
    u"Configuration/Optimizations/SOR/MultiplePendingRequests/MaxPendingReplies";
constexpr char16_t kEnablePath[] =
    u"Configuration/Optimizations/SOR/MultiplePendingRequests/Enable";
constexpr int64_t kFewestPendingReplies = 1;
constexpr int64_t kMostPendingReplies = 50;

const IID& configurationIid() {
    return iidOf<IQzConfiguration>();
}

// A decimal integer after optional white space and sign; what follows the digits is ignored.
// None when no digit comes. Values beyond 64 bits stop growing (they are out of range anyway).
std::optional<int64_t> leadingDecimal(std::u16string_view text) {
    std::size_t at = 0;
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (at < text.size() && blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    int64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits)
        if (value < INT64_MAX / 10 - 9) value = value * 10 + (text[at] - u'0');
    if (digits == 0) return std::nullopt;
    return negative ? -value : value;
}

bool isTruthText(std::u16string_view text) {
    auto equalsIgnoringCase = [&](std::u16string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    return equalsIgnoringCase(u"true") || equalsIgnoringCase(u"false");
}

[[noreturn]] void refuseMalformed(IXMLDOMDocument* doc) {
    com::Ptr<IXMLDOMParseError> error;
    int32_t filePosition = 0, line = 0, linePosition = 0, code = 0;
    com::Bstr sourceText, reason;
    if (SUCCEEDED(doc->get_parseError(error.put())) && error) {
        error->get_filepos(&filePosition);
        error->get_line(&line);
        error->get_linepos(&linePosition);
        error->get_errorCode(&code);
        error->get_srcText(sourceText.out());
        error->get_reason(reason.out());
    }
    raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
               "Malformed/Invalid/Incorrect Data Link configuration. "
               "Details: File Position = %d, Line = %d, Line Position = %d,"
               "             Error Code = %d. Source = %s, Reason = %s",
               filePosition, line, linePosition, code, sourceText.ansi().c_str(),
               reason.ansi().c_str());
}

// The text of the element at `path`, or none when the document has no such element.
std::optional<com::Bstr> elementText(IXMLDOMDocument* doc, const char16_t* path) {
    com::Ptr<IXMLDOMNode> node;
    com::check(doc->selectSingleNode(com::Bstr(path), node.put()));
    if (!node) return std::nullopt;
    com::Bstr text;
    com::check(node->get_text(text.out()));
    return text;
}

// Checks the settings; true when the text holds at least one of them (and is to be kept).
bool checkOptimizations(BSTR configuration) {
    com::Ptr<IXMLDOMDocument> doc;
    com::check(com::createInstance(xml::CLSID_DOMDocument, doc));
    com::check(doc->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::check(doc->loadXML(configuration, &loaded));
    if (loaded != VARIANT_TRUE) refuseMalformed(doc);

    std::optional<com::Bstr> maxPendingReplies = elementText(doc, kMaxPendingRepliesPath);
    if (maxPendingReplies) {
        std::optional<int64_t> count = leadingDecimal(maxPendingReplies->view());
        if (!count)
            raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                       "Invalid MaxPendingReplies count specified in the configuration");
        if (*count < kFewestPendingReplies)
            raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                       "MaxPendingReplies count cannot be less than                     "
                       "minimum Limit : %d",
                       int32_t(kFewestPendingReplies));
        if (*count > kMostPendingReplies)
            raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                       "MaxPendingReplies count cannot be greater                     "
                       "maximum limit : %d",
                       int32_t(kMostPendingReplies));
    }
    std::optional<com::Bstr> enable = elementText(doc, kEnablePath);
    if (enable && !isTruthText(enable->view()))
        raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                   "Invalid value specifed for MultiplePendingReplies/Enable in the "
                   "\t\t\t\t       XML configuration");
    return maxPendingReplies || enable;
}

}  // namespace

HRESULT CQzSetRequest::put_Configuration(BSTR configuration) {
    return kernel::guardMethod("CQzSetRequest::put_Configuration", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        if (!configuration)
            raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                       "NULL pointer supplied.");
        if (!checkOptimizations(configuration)) return S_OK;
        configuration_ = com::Bstr::copyOf(configuration);
        markDirty();
        return S_OK;
    });
}

HRESULT CQzSetRequest::get_Configuration(BSTR* configuration) {
    return kernel::guardMethod("CQzSetRequest::get_Configuration", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        if (!configuration)
            raiseError(kSetRequestSource, __LINE__, E_INVALIDARG, configurationIid(),
                       "NULL pointer supplied.");
        *configuration = configuration_.copy();
        return S_OK;
    });
}

}  // namespace ambrel
