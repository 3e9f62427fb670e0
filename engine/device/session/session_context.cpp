/*
 * Turns dictionary entries into a binary block or an XML text, and back. Both encoders walk the
 * key array by position, derive an id from each key and fetch the bytes through that same key.
 * Both decoders take their input one parameter at a time and hand each to addParameter as soon as
 * it is parsed. Errors found here go through fail, which does not return, so code after a check
 * can rely on it. The encoders store the entry count in count_, which the decoders leave alone.
 */
#include "session_context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace brastle {
namespace {

constexpr const char* kNoEntries = "The tool context dictionary had 0 entries.";
constexpr const char* kBadContext = "Error processing the tool context information.";
constexpr const char* kTooLong = "The tool context parameters are limited in size to 255 bytes.";
constexpr const char* kBadXml = "Malformed/Invalid/Incorrect SessionContext xml.";
constexpr const char* kRootName = "SessionContextData";

[[noreturn]] void fail(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzWnxDevice>(), "%s", text);
}

// The dictionary's key array and its element count.
struct Keys {
    com::Variant array;
    int32_t count = 0;
    int32_t lower = 0;
};

// The count stays 0 when the variant holds no array or a bound cannot be read, and the encoders
// then report an empty dictionary.
Keys readKeys(IQzDictionary* dictionary) {
    Keys keys;
    if (!dictionary) fail(E_POINTER, kBadContext);
    com::check(dictionary->Keys(keys.array.out()));
    SAFEARRAY* array = (keys.array.vt() & VT_ARRAY) ? keys.array.get().parray : nullptr;
    // Both bounds are inclusive: 0 to 2 gives 3 keys, and an empty array with bounds 0 and -1
    // gives 0.
    int32_t upper = -1;
    if (array && SUCCEEDED(SafeArrayGetLBound(array, 1, &keys.lower)) &&
        SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)))
        keys.count = upper - keys.lower + 1;
    return keys;
}

int32_t dictionaryCount(IQzDictionary* dictionary) {
    int32_t count = 0;
    com::check(dictionary->get_Count(&count));
    return count;
}

// `index` counts from 0, but SafeArrayGetElement wants the array's own index: with a lower bound
// of 1, index 0 reads element 1.
com::Variant keyAt(const Keys& keys, int32_t index) {
    const int32_t at = keys.lower + index;
    com::Variant key;
    com::check(SafeArrayGetElement(keys.array.get().parray, &at, key.out()));
    return key;
}

// The key's 32 bits: an unsigned key keeps its bits, any other converts to a 32-bit integer.
uint32_t parameterId(const com::Variant& key) {
    // An id such as 0x80000001 lies outside the signed range, so it is taken directly and not
    // through VT_I4.
    if (key.vt() == VT_UI4) return key.get().ulVal;
    // Converts a copy, because the encoders still need the key in its own type to look up the
    // item.
    com::Variant id(key);
    if (FAILED(id.changeType(VT_I4))) fail(E_FAIL, kBadContext);
    return static_cast<uint32_t>(id.get().lVal);
}

// The item of `key` as a byte array of at most 255 bytes.
std::vector<uint8_t> parameterBytes(IQzDictionary* dictionary, com::Variant& key) {
    com::Variant item;
    com::check(dictionary->get_Item(key.ptr(), item.out()));
    CByteArrayVariant bytes(item.get());
    // This limit lets the block store the length in one byte; it holds for the XML form as well.
    if (bytes.GetLength() > SessionContext::kMaxParameterBytes) fail(E_FAIL, kTooLong);
    std::vector<uint8_t> data(bytes.GetLength());
    // An empty item skips the copy and yields an empty vector, which is not a failure.
    if (!data.empty() && !bytes.CopyTo(static_cast<uint32_t>(data.size()), data.data()))
        fail(E_FAIL, kBadContext);
    return data;
}

void addParameter(IQzDictionary* dictionary, uint32_t id, const uint8_t* data, uint32_t length) {
    // Reverses the cast in parameterId: id 0xFFFFFFFF is stored as key -1.
    com::Variant key(static_cast<int32_t>(id));
    CByteArrayVariant item;
    if (!item.SetBytes(length, data)) fail(E_OUTOFMEMORY, kBadContext);
    com::check(dictionary->Add(key.ptr(), item.GetVariantPtr()));
}

std::string childText(IXMLDOMNode* node, const char* name) {
    com::Ptr<IXMLDOMNode> child;
    // A missing child is recognised by the null pointer, not by the call's result. A child that is
    // present but empty passes and gives an empty text.
    node->selectSingleNode(com::Bstr(name), child.put());
    if (!child) fail(E_POINTER, kBadXml);
    com::Bstr text;
    child->get_text(text.out());
    return text.ansi();
}

// A hexadecimal id of up to 32 bits; larger values saturate at 0xFFFFFFFF.
uint32_t parseId(const std::string& text) {
    // strtoull sets errno on overflow but never clears it, so an older ERANGE would otherwise be
    // taken for this call's.
    errno = 0;
    // Parsing stops at the first character that is not a hex digit, and text without digits gives
    // 0.
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

}  // namespace

// One entry with id 0x01020304 and bytes AA BB becomes 01 01 02 03 04 02 AA BB, and 8 is returned.
// The largest block is 1 + 255 * (4 + 1 + 255) = 66301 bytes. Parameters are written as they are
// read, so a failure midway leaves a partial block in `buffer`.
uint32_t SessionContext::Encode(IQzDictionary* dictionary, uint8_t* buffer) {
    return kernel::guardRoutine("SessionContext::Encode", [&] {
        const Keys keys = readKeys(dictionary);
        if (keys.count <= 0) fail(E_FAIL, kNoEntries);
        if (!buffer) fail(E_OUTOFMEMORY, "Out of memory in SessionContext::Encode()");
        count_ = dictionaryCount(dictionary);
        // The key array and the dictionary must agree on the count, and it must fit the leading
        // byte.
        if (count_ != keys.count || keys.count > static_cast<int32_t>(kMaxParameters))
            fail(E_FAIL, kBadContext);
        uint32_t at = 0;
        buffer[at++] = static_cast<uint8_t>(keys.count);
        for (int32_t i = 0; i < keys.count; ++i) {
            com::Variant key = keyAt(keys, i);
            const uint32_t id = parameterId(key);
            const std::vector<uint8_t> data = parameterBytes(dictionary, key);
            for (int shift = 24; shift >= 0; shift -= 8)
                buffer[at++] = static_cast<uint8_t>(id >> shift);
            buffer[at++] = static_cast<uint8_t>(data.size());
            for (uint8_t byte : data) buffer[at++] = byte;
        }
        return at;
    });
}

void SessionContext::Decode(const uint8_t* buffer, uint32_t length, IQzDictionary* dictionary) {
    kernel::guardRoutine("SessionContext::Decode", [&] {
        if (!buffer) fail(E_INVALIDARG, "The session context buffer was NULL.");
        const char* truncated = "The session context block is shorter than its parameters.";
        if (length < 1) fail(E_FAIL, truncated);
        const uint32_t count = buffer[0];
        if (count == 0) fail(E_UNEXPECTED, "Expected at least one session context parameter.");
        uint32_t at = 1;
        for (uint32_t i = 0; i < count; ++i) {
            // `at` never passes `length`, so the subtraction cannot wrap. The 5 bytes are the id
            // and the length byte.
            if (length - at < 5) fail(E_FAIL, truncated);
            // Each byte is widened before its shift; as a plain int, 0x80 << 24 would reach the
            // sign bit.
            const uint32_t id = uint32_t{buffer[at]} << 24 | uint32_t{buffer[at + 1]} << 16 |
                                uint32_t{buffer[at + 2]} << 8 | buffer[at + 3];
            const uint32_t size = buffer[at + 4];
            at += 5;
            if (length - at < size) fail(E_FAIL, truncated);
            addParameter(dictionary, id, buffer + at, size);
            at += size;
        }
    });
}

// There is no upper limit on entries here, since this form has no count byte. Id 0x1F with bytes
// 0A FF gives ParamID 0000001F and ParamData 0AFF.
void SessionContext::Encode(IQzDictionary* dictionary, com::Bstr& xml) {
    kernel::guardRoutine("SessionContext::Encode", [&] {
        const Keys keys = readKeys(dictionary);
        if (keys.count < 1) fail(E_FAIL, kNoEntries);
        count_ = dictionaryCount(dictionary);
        if (count_ != keys.count) fail(E_FAIL, kBadContext);
        std::string text;
        for (int32_t i = 0; i < keys.count; ++i) {
            com::Variant key = keyAt(keys, i);
            const uint32_t id = parameterId(key);
            const std::vector<uint8_t> data = parameterBytes(dictionary, key);
            // Every byte as two digits: data that happens to start with "0x" stays data.
            std::string hex;
            for (uint8_t byte : data) {
                static constexpr char kDigits[] = "0123456789ABCDEF";
                hex += kDigits[byte >> 4];
                hex += kDigits[byte & 0x0F];
            }
            char idText[9];
            std::snprintf(idText, sizeof idText, "%08X", id);
            text += "<SessionParam><ParamID>";
            text += idText;
            text += "</ParamID><ParamData>";
            text += hex;
            text += "</ParamData></SessionParam>";
        }
        if (!text.empty()) {
            text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SessionContextData "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"SessionContextData.xsd\">" +
                   text + "</SessionContextData>";
        }
        // Assigned only after every parameter has been converted, so an earlier failure leaves the
        // caller's string as it was.
        xml = com::Bstr(text);
    });
}

void SessionContext::Decode(BSTR xml, IQzDictionary* dictionary) {
    kernel::guardRoutine("SessionContext::Decode", [&] {
        com::Ptr<IXMLDOMDocument> document;
        if (FAILED(com::createInstance(xml::CLSID_DOMDocument, document)) || !document) {
            fail(E_UNEXPECTED,
                 "Failed to create the MSXML document component for ToolContext configuration.");
        }
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->put_async(VARIANT_FALSE);
        document->loadXML(xml, &loaded);
        com::Ptr<IXMLDOMElement> root;
        if (loaded == VARIANT_TRUE) document->get_documentElement(root.put());
        com::Bstr name;
        if (root) root->get_nodeName(name.out());
        // Covers text that did not parse, as `root` is then still null, and a root element of
        // another name.
        if (!root || name.ansi() != kRootName) fail(E_FAIL, kBadXml);
        com::Ptr<IXMLDOMNodeList> children;
        root->get_childNodes(children.put());
        int32_t count = 0;
        if (children) children->get_length(&count);
        for (int32_t i = 0; i < count; ++i) {
            com::Ptr<IXMLDOMNode> child;
            children->get_item(i, child.put());
            DOMNodeType type = NODE_INVALID;
            // Comments and whitespace between elements are child nodes too and are skipped. An
            // element's own name is not compared; it only has to contain ParamID and ParamData.
            if (!child || FAILED(child->get_nodeType(&type)) || type != NODE_ELEMENT) continue;
            const uint32_t id = parseId(childText(child.get(), "ParamID"));
            com::Variant data;
            const uint32_t size = HexTextToVariant(childText(child.get(), "ParamData"), data.out());
            if (size < 1) fail(E_FAIL, kBadXml);
            CByteArrayVariant bytes(data.get());
            std::vector<uint8_t> copy(size);
            if (!bytes.CopyTo(size, copy.data())) fail(E_FAIL, kBadXml);
            addParameter(dictionary, id, copy.data(), size);
        }
    });
}

}  // namespace brastle
