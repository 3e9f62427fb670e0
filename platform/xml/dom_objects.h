// The component objects of the DOM, as the rest of the library makes them: node wrappers by
// node kind, lists, attribute maps and parse errors. A node wrapper is a new object on each
// call that hands a node out; it holds the node's tree alive.
//
// Lock order: a document object's own lock (its current tree and settings) is taken alone
// and never held while another lock is taken; a tree's lock is held for the whole of a node
// method.
#pragma once

#include <vector>

#include "com/object.h"
#include "com/ptr.h"
#include "parser.h"
#include "tree.h"
#include "xml/dom.h"

namespace xml {

// How the library finds the tree node behind an interface pointer it is given. Only this
// library's own node objects answer it; their identifier is private to the library.
struct INodeAccess : IUnknown {
    virtual Node domNode() = 0;

  protected:
    ~INodeAccess() = default;
};

// The node behind `object`; Fault E_INVALIDARG when it is null or not one of ours.
Node nodeOf(IUnknown* object);

// A wrapper answering the interfaces of the node's kind (S_FALSE and null for no node).
HRESULT wrapNode(const Node& node, IXMLDOMNode** out);
template <class I>
HRESULT wrapNodeAs(const Node& node, I** out) {
    *out = nullptr;
    com::Ptr<IXMLDOMNode> wrapped;
    HRESULT hr = wrapNode(node, wrapped.put());
    if (hr != S_OK) return hr;
    return wrapped->QueryInterface(iidOf<I>(), reinterpret_cast<void**>(out));
}

// Makes a T and hands out its interface I.
template <class T, class I, class... Args>
HRESULT createAs(I** out, Args&&... args) {
    com::Ptr<T> object;
    HRESULT hr = com::create(object, std::forward<Args>(args)...);
    if (FAILED(hr)) return hr;
    return object->QueryInterface(iidOf<I>(), reinterpret_cast<void**>(out));
}

// The children of `parent`, as they are whenever the list is read.
HRESULT makeChildList(const Node& parent, IXMLDOMNodeList** out);
// A fixed list of nodes of `tree`.
HRESULT makeNodeList(TreePtr tree, std::vector<Node> nodes, IXMLDOMNodeList** out);
HRESULT makeAttributeMap(const Node& element, IXMLDOMNamedNodeMap** out);
HRESULT makeParseError(const ParseError& error, IXMLDOMParseError** out);

}  // namespace xml

KAVO_DECLARE_IID(xml::INodeAccess, "6E1B0C52-3F0A-4C8E-9A51-2B7D4C0E91A4");
