// Node wrappers: one class per node kind, each answering its kind's interface (elements
// IXMLDOMElement, attributes IXMLDOMAttribute, text and CDATA IXMLDOMText, the rest
// IXMLDOMNode) and the library's private node access.
#include "com/object.h"
#include "dom_objects.h"
#include "node_impl.h"

namespace xml {
namespace {

template <class Impl>
class NodeObject : public com::Object<NodeObject<Impl>, Impl, INodeAccess> {
  public:
    explicit NodeObject(Node node) : node_(std::move(node)) {}
    Node domNode() override { return node_; }

  protected:
    ~NodeObject() = default;
    Node target() override { return node_; }

  private:
    const Node node_;
};

}  // namespace

Node nodeOf(IUnknown* object) {
    if (!object) throw Fault(E_INVALIDARG, "A node argument is null.");
    com::Ptr<INodeAccess> access;
    if (FAILED(object->QueryInterface(iidOf<INodeAccess>(), access.putVoid())))
        throw Fault(E_INVALIDARG, "The node argument does not come from this XML parser.");
    return access->domNode();
}

HRESULT wrapNode(const Node& node, IXMLDOMNode** out) {
    *out = nullptr;
    if (!node) return S_FALSE;
    switch (node.type()) {
        case NodeType::Element:
            return createAs<NodeObject<ElementImpl>>(out, node);
        case NodeType::Attribute:
            return createAs<NodeObject<AttributeImpl>>(out, node);
        case NodeType::Text:
        case NodeType::CData:
            return createAs<NodeObject<TextImpl>>(out, node);
        default:
            return createAs<NodeObject<NodeImpl<IXMLDOMNode>>>(out, node);
    }
}

}  // namespace xml
