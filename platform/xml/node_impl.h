// NodeImpl<I>: the members of IXMLDOMNode for any interface I derived from it, and the
// members of the element, attribute and text interfaces on top. Each member takes the tree
// lock of its node and runs the matching function of node_methods.h inside guarded(); a
// class provides its node through target().
#pragma once

#include <mutex>

#include "com_guard.h"
#include "node_methods.h"

namespace xml {

template <class I>
class NodeImpl : public I {
  public:
    using ImplementedInterface = I;

    HRESULT get_nodeName(BSTR* out) override {
        return call([&](const Node& n) { return dom::nodeName(n, out); });
    }
    HRESULT get_nodeValue(VARIANT* out) override {
        return call([&](const Node& n) { return dom::nodeValue(n, out); });
    }
    HRESULT put_nodeValue(VARIANT v) override {
        return call([&](const Node& n) { return dom::putNodeValue(n, v); });
    }
    HRESULT get_nodeType(DOMNodeType* out) override {
        return call([&](const Node& n) { return dom::nodeType(n, out); });
    }
    // The five navigation members differ only in the dom::Relative value they pass, so they share
    // near() below.
    HRESULT get_parentNode(IXMLDOMNode** out) override { return near(dom::Relative::Parent, out); }
    // The lock is held only while the list is made; it is released before the caller gets to use
    // the list.
    HRESULT get_childNodes(IXMLDOMNodeList** out) override {
        return call([&](const Node& n) { return dom::childNodes(n, out); });
    }
    HRESULT get_firstChild(IXMLDOMNode** out) override {
        return near(dom::Relative::FirstChild, out);
    }
    HRESULT get_lastChild(IXMLDOMNode** out) override {
        return near(dom::Relative::LastChild, out);
    }
    HRESULT get_previousSibling(IXMLDOMNode** out) override {
        return near(dom::Relative::PreviousSibling, out);
    }
    HRESULT get_nextSibling(IXMLDOMNode** out) override {
        return near(dom::Relative::NextSibling, out);
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** out) override {
        return call([&](const Node& n) { return dom::attributes(n, out); });
    }
    HRESULT insertBefore(IXMLDOMNode* child, VARIANT ref, IXMLDOMNode** out) override {
        return call([&](const Node& n) { return dom::insertBefore(n, child, ref, out); });
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override {
        return call([&](const Node& n) { return dom::removeChild(n, child, out); });
    }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** out) override {
        // A zeroed VARIANT has the type VT_EMPTY, which insertBefore takes as "no reference node",
        // so the child goes to the end.
        VARIANT none{};
        return call([&](const Node& n) { return dom::insertBefore(n, child, none, out); });
    }
    HRESULT hasChildNodes(VARIANT_BOOL* out) override {
        return call([&](const Node& n) { return dom::hasChildNodes(n, out); });
    }
    HRESULT get_text(BSTR* out) override {
        return call([&](const Node& n) { return dom::text(n, out); });
    }
    HRESULT put_text(BSTR text) override {
        return call([&](const Node& n) { return dom::putText(n, text); });
    }
    HRESULT get_nodeTypedValue(VARIANT* out) override {
        return call([&](const Node& n) { return dom::typedValue(n, out); });
    }
    HRESULT get_xml(BSTR* out) override {
        return call([&](const Node& n) { return dom::markup(n, out); });
    }
    HRESULT selectNodes(BSTR query, IXMLDOMNodeList** out) override {
        return call([&](const Node& n) { return dom::selectNodes(n, query, out); });
    }
    HRESULT selectSingleNode(BSTR query, IXMLDOMNode** out) override {
        return call([&](const Node& n) { return dom::selectSingleNode(n, query, out); });
    }

  protected:
    // Protected, so that nobody can delete an object through this base.
    ~NodeImpl() = default;
    // The node the members work on (for a document: the current tree's document node).
    virtual Node target() = 0;

    // Common path of the members here and in the classes below. A body should work on the node it
    // is handed through the dom functions and not call another member of this object, which would
    // take the same tree's lock a second time.
    template <class F>
    HRESULT call(F&& body) {
        return guarded(iidOf<I>(), [&]() -> HRESULT {
            // The node comes first because the lock belongs to its tree; target() itself therefore
            // runs without that lock. It is asked on each call and not stored, so a document that
            // has changed its tree is worked on in its current one. Being declared before the
            // lock, n also outlives it: the mutex is unlocked before this handle to the tree goes
            // away.
            Node n = target();
            std::lock_guard lock(n.tree()->mutex());
            return body(n);
        });
    }

  private:
    HRESULT near(dom::Relative which, IXMLDOMNode** out) {
        return call([&](const Node& n) { return dom::relative(n, which, out); });
    }
};

class ElementImpl : public NodeImpl<IXMLDOMElement> {
  public:
    // An element's tag name is its node name, prefix included, so both members use the same
    // function.
    HRESULT get_tagName(BSTR* out) override {
        return call([&](const Node& n) { return dom::nodeName(n, out); });
    }
    HRESULT getAttribute(BSTR name, VARIANT* out) override {
        return call([&](const Node& n) { return dom::getAttribute(n, name, out); });
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override {
        return call([&](const Node& n) { return dom::setAttribute(n, name, value); });
    }
    HRESULT removeAttribute(BSTR name) override {
        return call([&](const Node& n) { return dom::removeAttribute(n, name); });
    }
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** out) override {
        return call([&](const Node& n) { return dom::elementsByTagName(n, name, out); });
    }

  protected:
    ~ElementImpl() = default;
};

class AttributeImpl : public NodeImpl<IXMLDOMAttribute> {
  public:
    HRESULT get_name(BSTR* out) override {
        return call([&](const Node& n) { return dom::nodeName(n, out); });
    }
    // An attribute's value is its node value; get_value and put_value go the same way as
    // get_nodeValue and put_nodeValue and cannot drift apart from them.
    HRESULT get_value(VARIANT* out) override {
        return call([&](const Node& n) { return dom::nodeValue(n, out); });
    }
    HRESULT put_value(VARIANT v) override {
        return call([&](const Node& n) { return dom::putNodeValue(n, v); });
    }

  protected:
    ~AttributeImpl() = default;
};

// IXMLDOMText adds nothing to IXMLDOMCharacterData, so the three data members below complete both
// interfaces.
class TextImpl : public NodeImpl<IXMLDOMText> {
  public:
    // For a text node the data and the text are the same string, so reading and writing it share
    // the functions behind get_text and put_text.
    HRESULT get_data(BSTR* out) override {
        return call([&](const Node& n) { return dom::text(n, out); });
    }
    HRESULT put_data(BSTR data) override {
        return call([&](const Node& n) { return dom::putText(n, data); });
    }
    // The interface counts UTF-16 units while libxml2 stores UTF-8, so the stored byte count is
    // not the answer: U+00E9 takes two bytes but is one unit, U+1F600 takes four bytes and is two
    // units.
    HRESULT get_length(int32_t* out) override {
        return call([&](const Node& n) { return dom::dataLength(n, out); });
    }

  protected:
    ~TextImpl() = default;
};

}  // namespace xml
