// The DOM node members on the core tree. Texts cross as UTF-16 BSTRs and are UTF-8 inside.
#include "node_methods.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "com_guard.h"
#include "dom_objects.h"

namespace xml::dom {
namespace {

std::string utf8(BSTR b) {
    return com::bstrToUtf8(b);
}

HRESULT putBstr(const std::string& text, BSTR* out) {
    requireOut(out);
    *out = com::bstrFromUtf8(text);
    if (!*out) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    return S_OK;
}

HRESULT putVariantText(const std::optional<std::string>& text, VARIANT* out) {
    requireOut(out);
    VariantInit(out);
    if (!text) {
        out->vt = VT_NULL;
        return S_OK;
    }
    out->bstrVal = com::bstrFromUtf8(*text);
    if (!out->bstrVal) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    out->vt = VT_BSTR;
    return S_OK;
}

// The node a refChild VARIANT names; empty for VT_EMPTY / VT_NULL.
Node referenceNode(const VARIANT& ref) {
    const VARIANT* v = &ref;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    switch (v->vt) {
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_UNKNOWN:
            return v->punkVal ? nodeOf(v->punkVal) : Node();
        case VT_DISPATCH:
            return v->pdispVal ? nodeOf(v->pdispVal) : Node();
        default:
            throw Fault(E_INVALIDARG, "The reference child must be a node or empty.");
    }
}

}  // namespace

std::string variantText(const VARIANT& value) {
    com::Variant text;
    HRESULT hr = VariantChangeType(text.ptr(), &value, 0, VT_BSTR);
    if (FAILED(hr)) throw Fault(hr, "The value cannot be converted to text.");
    return utf8(text.get().bstrVal);
}

HRESULT nodeName(const Node& n, BSTR* out) {
    return putBstr(n.name(), out);
}

HRESULT nodeValue(const Node& n, VARIANT* out) {
    return putVariantText(n.value(), out);
}

HRESULT putNodeValue(const Node& n, const VARIANT& value) {
    n.tree()->setValue(n, variantText(value));
    return S_OK;
}

HRESULT nodeType(const Node& n, DOMNodeType* out) {
    requireOut(out);
    *out = static_cast<DOMNodeType>(n.type());
    return S_OK;
}

HRESULT relative(const Node& n, Relative which, IXMLDOMNode** out) {
    requireOut(out);
    switch (which) {
        case Relative::Parent:
            return wrapNode(n.parent(), out);
        case Relative::FirstChild:
            return wrapNode(n.firstChild(), out);
        case Relative::LastChild:
            return wrapNode(n.lastChild(), out);
        case Relative::PreviousSibling:
            return wrapNode(n.previousSibling(), out);
        case Relative::NextSibling:
            return wrapNode(n.nextSibling(), out);
    }
    return E_UNEXPECTED;
}

HRESULT childNodes(const Node& n, IXMLDOMNodeList** out) {
    requireOut(out);
    return makeChildList(n, out);
}

HRESULT attributes(const Node& n, IXMLDOMNamedNodeMap** out) {
    requireOut(out);
    *out = nullptr;
    if (n.type() != NodeType::Element) return S_FALSE;
    return makeAttributeMap(n, out);
}

HRESULT insertBefore(const Node& n, IXMLDOMNode* newChild, const VARIANT& refChild,
                     IXMLDOMNode** out) {
    if (out) *out = nullptr;
    Node child = nodeOf(newChild);
    n.tree()->insertBefore(n, child, referenceNode(refChild));
    return out ? wrapNode(child, out) : S_OK;
}

HRESULT removeChild(const Node& n, IXMLDOMNode* childNode, IXMLDOMNode** out) {
    if (out) *out = nullptr;
    Node child = nodeOf(childNode);
    n.tree()->removeChild(n, child);
    return out ? wrapNode(child, out) : S_OK;
}

HRESULT hasChildNodes(const Node& n, VARIANT_BOOL* out) {
    requireOut(out);
    bool has = bool(n.firstChild());
    *out = has ? VARIANT_TRUE : VARIANT_FALSE;
    return has ? S_OK : S_FALSE;
}

HRESULT text(const Node& n, BSTR* out) {
    return putBstr(n.text(), out);
}

HRESULT putText(const Node& n, BSTR text) {
    n.tree()->setText(n, utf8(text));
    return S_OK;
}

HRESULT typedValue(const Node& n, VARIANT* out) {
    // Without a schema every node's typed value is its text.
    NodeType t = n.type();
    if (t == NodeType::Document || t == NodeType::DocumentType || t == NodeType::DocumentFragment)
        return putVariantText(std::nullopt, out);
    return putVariantText(n.text(), out);
}

HRESULT markup(const Node& n, BSTR* out) {
    return putBstr(n.xml(), out);
}

HRESULT selectNodes(const Node& n, BSTR query, IXMLDOMNodeList** out) {
    requireOut(out);
    *out = nullptr;
    return makeNodeList(n.tree(), n.select(utf8(query)), out);
}

HRESULT selectSingleNode(const Node& n, BSTR query, IXMLDOMNode** out) {
    requireOut(out);
    *out = nullptr;
    return wrapNode(n.selectFirst(utf8(query)), out);
}

HRESULT getAttribute(const Node& element, BSTR name, VARIANT* out) {
    std::optional<std::string> value = element.attribute(utf8(name));
    putVariantText(value, out);
    return value ? S_OK : S_FALSE;
}

HRESULT setAttribute(const Node& element, BSTR name, const VARIANT& value) {
    element.tree()->setAttribute(element, utf8(name), variantText(value));
    return S_OK;
}

HRESULT removeAttribute(const Node& element, BSTR name) {
    return element.tree()->removeAttribute(element, utf8(name)) ? S_OK : S_FALSE;
}

HRESULT elementsByTagName(const Node& n, BSTR name, IXMLDOMNodeList** out) {
    requireOut(out);
    *out = nullptr;
    return makeNodeList(n.tree(), n.elementsByTagName(utf8(name)), out);
}

HRESULT dataLength(const Node& n, int32_t* out) {
    requireOut(out);
    com::Bstr text = com::Bstr::fromUtf8(n.text());
    *out = static_cast<int32_t>(text.length());
    return S_OK;
}

}  // namespace xml::dom
