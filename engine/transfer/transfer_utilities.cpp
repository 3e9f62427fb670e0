// convertModuleValue, GetXmlNodeText and SameIgnoringCase; see transfer/transfer_utilities.h.
#include "transfer/transfer_utilities.h"

#include "com/com_error.h"
#include "com/ptr.h"

namespace transfer {

uint32_t convertModuleValue(uint32_t value, uint32_t size, uint32_t moduleOrder, uint32_t itemOrder,
                            uint32_t hostOrder) {
    // The rule is the utility library's: the module's order is the value's order and the
    // item's order overrides it.
    return util::ConvertByteOrder(value, size, moduleOrder, itemOrder, hostOrder);
}

bool GetXmlNodeText(IXMLDOMNode* node, std::u16string_view path, com::Bstr* text) {
    if (!node || path.empty() || !text) return false;
    com::Ptr<IXMLDOMNode> found;
    com::check(node->selectSingleNode(com::Bstr(path), found.put()));
    if (!found) return false;
    com::Bstr value;
    if (FAILED(found->get_text(value.out())) || value.isNull()) return false;
    *text = std::move(value);
    return true;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace transfer
