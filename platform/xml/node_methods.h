// The work of the DOM node members, one function per member, on a node whose tree lock the
// caller holds. NodeImpl (node_impl.h) binds them to the interfaces. Functions throw Fault.
#pragma once

#include "tree.h"
#include "xml/dom.h"

namespace xml::dom {

enum class Relative { Parent, FirstChild, LastChild, PreviousSibling, NextSibling };

HRESULT nodeName(const Node& n, BSTR* out);
HRESULT nodeValue(const Node& n, VARIANT* out);
HRESULT putNodeValue(const Node& n, const VARIANT& value);
HRESULT nodeType(const Node& n, DOMNodeType* out);
HRESULT relative(const Node& n, Relative which, IXMLDOMNode** out);
HRESULT childNodes(const Node& n, IXMLDOMNodeList** out);
HRESULT attributes(const Node& n, IXMLDOMNamedNodeMap** out);
HRESULT insertBefore(const Node& n, IXMLDOMNode* newChild, const VARIANT& refChild,
                     IXMLDOMNode** out);
HRESULT removeChild(const Node& n, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT hasChildNodes(const Node& n, VARIANT_BOOL* out);
HRESULT text(const Node& n, BSTR* out);
HRESULT putText(const Node& n, BSTR text);
HRESULT typedValue(const Node& n, VARIANT* out);
HRESULT markup(const Node& n, BSTR* out);
HRESULT selectNodes(const Node& n, BSTR query, IXMLDOMNodeList** out);
HRESULT selectSingleNode(const Node& n, BSTR query, IXMLDOMNode** out);

HRESULT getAttribute(const Node& element, BSTR name, VARIANT* out);
HRESULT setAttribute(const Node& element, BSTR name, const VARIANT& value);
HRESULT removeAttribute(const Node& element, BSTR name);
HRESULT elementsByTagName(const Node& n, BSTR name, IXMLDOMNodeList** out);
HRESULT dataLength(const Node& n, int32_t* out);

// A VARIANT's text as setAttribute and the value puts take it (VariantChangeType to VT_BSTR).
std::string variantText(const VARIANT& value);

}  // namespace xml::dom
