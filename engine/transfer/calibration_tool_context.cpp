// CCalibration: the tool context of a secured session from the job's session parameters, and
// a node's XML text; see transfer/calibration.h. Parameter data is key material of the
// session: it is never logged or put into an error text.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "transfer/calibration.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

int toolContextDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits a byte (a pair's digits up to the first other character count);
// none for an odd number of digits.
std::optional<std::vector<uint8_t>> toolContextBytes(const std::string& digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        uint32_t value = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            const int digit = toolContextDigit(digits[i]);
            if (digit < 0) break;
            value = value * 16 + uint32_t(digit);
        }
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

// The text of the child element `name` of a session parameter; a missing one is raised.
std::string toolContextChildText(IXMLDOMNode* parameter, const char* name) {
    com::Ptr<IXMLDOMNode> child;
    com::check(parameter->selectSingleNode(com::Bstr(name), child.put()), parameter,
               iidOf<IXMLDOMNode>());
    if (!child) kernel::raiseError(E_FAIL, IID_IQzYorl, "A session parameter has no %s.", name);
    com::Bstr text;
    com::check(child->get_text(text.out()), child.get(), iidOf<IXMLDOMNode>());
    return text.ansi();
}

}  // namespace

com::Ptr<IQzDictionary> CCalibration::GetToolContext(IXMLDOMNode* node) {
    return kernel::guardRoutine("CCalibration::GetToolContext", [&]() -> com::Ptr<IQzDictionary> {
        auto dictionary = com::create<IQzDictionary>("Halvard.Dictionary");
        if (!node) return dictionary;
        com::Ptr<IXMLDOMNodeList> children;
        com::check(node->get_childNodes(children.put()), node, iidOf<IXMLDOMNode>());
        int32_t count = 0;
        com::check(children->get_length(&count));
        for (int32_t index = 0; index < count; ++index) {
            com::Ptr<IXMLDOMNode> child;
            com::check(children->get_item(index, child.put()));
            DOMNodeType type{};
            if (!child || FAILED(child->get_nodeType(&type)) || type != NODE_ELEMENT) continue;
            const std::string identifier = toolContextChildText(child.get(), "ParamID");
            const auto bytes = toolContextBytes(toolContextChildText(child.get(), "ParamData"));
            if (!bytes) return nullptr;
            com::Variant key(int32_t(std::strtoul(identifier.c_str(), nullptr, 16)));
            com::Variant value;
            com::check(com::byteArrayVariant(*bytes, value.out()));
            com::check(dictionary->Add(key.ptr(), value.ptr()), dictionary.get(),
                       iidOf<IQzDictionary>());
        }
        return dictionary;
    });
}

com::Bstr CCalibration::GetNodeXml(IXMLDOMNode* node) {
    com::Bstr text;
    if (node) com::check(node->get_xml(text.out()), node, iidOf<IXMLDOMNode>());
    return text;
}

}  // namespace transfer
