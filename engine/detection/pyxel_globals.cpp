// Byte arrays, hexadecimal text, XML loading and the adapter test of module detection.
#include "pyxel_globals.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "xml/classes.h"

namespace detection {
namespace {

// Converts between raw bytes, byte-array VARIANTs and hexadecimal text, and wraps the DOM calls
// that module detection needs. The VARIANT versions of the hexadecimal conversions build on the
// ones that work on plain bytes. XML is loaded into a fresh document for each call and then read
// through small helpers, which raise a COM error when a needed list, item or attribute is absent,
// so their callers need no null tests. Nothing is remembered between calls.
[[noreturn]] void raise(HRESULT hr, REFIID iid, std::string_view text, int32_t line) {
    kernel::raiseChainedText(__FILE__, line, kernel::kChainStart, hr, iid, text);
}

com::Ptr<IXMLDOMDocument> newDocument() {
    // A failed creation and a success without an object both come back as null, so each caller
    // chooses its own error: LoadXmlString raises E_FAIL with a text, IsTeskIIAdapter a bare
    // E_POINTER.
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance(xml::CLSID_DOMDocument, document)) || !document)
        return nullptr;
    return document;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Passing both end iterators makes texts of different length unequal instead of reading past
    // the shorter one. The casts matter because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool BytesToByteArray(const uint8_t* bytes, uint32_t count, VARIANT* array) {
    VariantClear(array);
    // The type is set before the array exists, so after a failed creation the VARIANT is an array
    // with a null pointer, which ByteArrayToBytes reads as no bytes.
    array->vt = VT_ARRAY | VT_UI1;
    array->parray = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!array->parray) return false;
    // An empty array is a valid result. Leaving here keeps memcpy away from the source pointer,
    // which may be null for an empty vector.
    if (count == 0) return true;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array->parray, &data))) return false;
    std::memcpy(data, bytes, count);
    SafeArrayUnaccessData(array->parray);
    return true;
}

int32_t HexTextToByteArray(std::string_view text, VARIANT* array) {
    if (text.size() % 2 != 0) return 0;
    std::vector<uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The terminator stops strtol after two characters; without it the number would run on
        // into the next pair. "1aF0" thus gives 0x1A and 0xF0, and the result is 2.
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        // The mask matters for a signed pair: "-1" is read as -1 and stored as 0xFF.
        bytes[i] = uint8_t(std::strtol(pair, nullptr, 16) & 0xFF);
    }
    BytesToByteArray(bytes.data(), uint32_t(bytes.size()), array);
    return int32_t(bytes.size());
}

bool BytesToHexText(const uint8_t* bytes, uint32_t count, std::string& text) {
    if (count >= 2 && bytes[0] == '0' && bytes[1] == 'x') {
        // The bytes 30 78 31 41 00 give "0x1A"; without a zero byte the whole count is copied.
        const void* end = std::memchr(bytes, 0, count);
        const std::size_t n = end ? std::size_t(static_cast<const uint8_t*>(end) - bytes) : count;
        text.assign(reinterpret_cast<const char*>(bytes), n);
        return true;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(std::size_t(count) * 2, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        // High nibble first: the bytes 1A 0F become "1A0F".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    text = std::move(out);
    return true;
}

int32_t ByteArrayToHexText(const VARIANT& array, std::string& text) {
    SAFEARRAY* data = (array.vt & VT_ARRAY) ? array.parray : nullptr;
    void* bytes = nullptr;
    if (!data || FAILED(SafeArrayAccessData(data, &bytes))) return 0;
    int32_t upper = 0;
    if (FAILED(SafeArrayGetUBound(data, 1, &upper))) {
        SafeArrayUnaccessData(data);
        return 0;
    }
    // The upper bound is inclusive and the lower bound is 0, so an upper bound of 3 means 4 bytes,
    // and an empty array with upper bound -1 gives 0.
    const int32_t count = upper + 1;
    BytesToHexText(static_cast<const uint8_t*>(bytes), uint32_t(count), text);
    SafeArrayUnaccessData(data);
    return count;
}

std::vector<uint8_t> ByteArrayToBytes(const VARIANT& array) {
    const VARIANT* v = &array;
    // One level of reference is followed, so a VARIANT that points to another VARIANT holding the
    // array is accepted too.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    if (v->vt != (VT_ARRAY | VT_UI1) || !v->parray || v->parray->cDims != 1 ||
        !v->parray->pvData)
        return {};
    const auto* data = static_cast<const uint8_t*>(v->parray->pvData);
    // The length comes from the element count, not from the bounds. The bytes are copied, so the
    // result outlives the VARIANT.
    return std::vector<uint8_t>(data, data + v->parray->rgsabound[0].cElements);
}

std::string XmlEscaped(std::string_view text) {
    std::string out;
    // The source is read once and the output is never rescanned, so the ampersand of a written
    // entity is not escaped again: "a<b&c" becomes "a&lt;b&amp;c".
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

com::Ptr<IXMLDOMDocument> LoadXmlString(std::string_view xml) {
    com::Ptr<IXMLDOMDocument> document = newDocument();
    if (!document) raise(E_FAIL, iidOf<IQzScryden>(), text::kNoXmlDom, __LINE__);
    com::check(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Malformed XML can come back as S_FALSE, which FAILED does not catch, so the loaded flag is
    // tested as well.
    if (FAILED(document->loadXML(com::Bstr(xml), &loaded)) || loaded != VARIANT_TRUE)
        raise(E_INVALIDARG, iidOf<IQzScryden>(), text::kXmlNotLoaded, __LINE__);
    return document;
}

bool IsTeskIIAdapter(IQzWnxDevice* device) {
    if (!device) throw com::ComError(E_POINTER);
    com::Bstr configuration;
    device->get_DeviceConfiguration(configuration.out());
    com::Ptr<IXMLDOMDocument> document = newDocument();
    if (!document) throw com::ComError(E_POINTER);
    com::check(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A null configuration is replaced by an empty string, whose temporary lives until the call
    // returns. The loaded flag alone then decides whether to go on.
    document->loadXML(configuration.get() ? configuration.get() : com::Bstr("").get(), &loaded);
    if (loaded != VARIANT_TRUE)
        raise(E_FAIL, iidOf<IQzDeviceInfo>(), text::kDeviceConfigurationNotLoaded, __LINE__);
    com::Ptr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    if (!root) throw com::ComError(E_POINTER);
    com::Ptr<IXMLDOMNode> node = root;
    // Three steps down from the root: in <A><B><C><Tesk_II/></C></B></A> they end at Tesk_II.
    // get_firstChild returns any kind of node, so a comment standing first would be followed
    // instead of the element.
    for (int step = 0; step < 3; ++step) {
        com::Ptr<IXMLDOMNode> child;
        node->get_firstChild(child.put());
        if (!child) throw com::ComError(E_POINTER);
        node = child;
    }
    com::Bstr name;
    com::check(node->get_nodeName(name.out()));
    return name.ansi() == "Tesk_II";
}

std::string PhaseClassToName(int32_t phaseClass) {
    switch (phaseClass) {
        case PHASECLASS_ZIVRA: return "ZIVRA";
        case PHASECLASS_DORSK: return "DORSK";
        case PHASECLASS_SOLLAM: return "SOLLAM";
        case PHASECLASS_NULL: return "NULL";
        default: return "WEND45";
    }
}

std::string nodeText(IXMLDOMNode* node) {
    if (!node) return {};
    com::Bstr text;
    com::check(node->get_text(text.out()));
    return text.ansi();
}

com::Ptr<IXMLDOMNodeList> elementsByTagName(IXMLDOMDocument* document, std::string_view name) {
    com::Ptr<IXMLDOMNodeList> list;
    com::check(document->getElementsByTagName(com::Bstr(name), list.put()));
    if (!list) throw com::ComError(E_POINTER);
    return list;
}

int32_t lengthOf(IXMLDOMNodeList* list) {
    int32_t length = 0;
    com::check(list->get_length(&length));
    return length;
}

// An index outside the list gives a null item without a failure code, hence the null test besides
// the check.
com::Ptr<IXMLDOMNode> itemOf(IXMLDOMNodeList* list, int32_t index) {
    com::Ptr<IXMLDOMNode> item;
    com::check(list->get_item(index, item.put()));
    if (!item) throw com::ComError(E_POINTER);
    return item;
}

std::string attributeText(IXMLDOMNode* node, std::string_view name) {
    com::Ptr<IXMLDOMNamedNodeMap> attributes;
    com::check(node->get_attributes(attributes.put()));
    if (!attributes) throw com::ComError(E_POINTER);
    com::Ptr<IXMLDOMNode> attribute;
    // The lookup is judged by the returned pointer: a missing attribute raises E_POINTER, while
    // one that is present but empty gives an empty text.
    attributes->getNamedItem(com::Bstr(name), attribute.put());
    if (!attribute) throw com::ComError(E_POINTER);
    return nodeText(attribute);
}

}  // namespace detection
