// Node lists (children, live; selections, fixed) and an element's attribute map (live). The
// nextNode cursor is each object's own.
#include <atomic>
#include <mutex>

#include "com/bstr.h"
#include "com/object.h"
#include "com_guard.h"
#include "dom_objects.h"

namespace xml {
namespace {

// What a list shows: computed under the tree lock at each read.
class NodeSequence {
  public:
    // A fixed list: its nodes are those given here, whatever later happens to the tree.
    NodeSequence(TreePtr tree, std::vector<Node> fixed)
        : tree_(std::move(tree)), fixed_(std::move(fixed)) {}
    // A live list over the owner's attributes or its children, as the flag says.
    NodeSequence(Node owner, bool attributes)
        : tree_(owner.tree()), owner_(std::move(owner)), attributes_(attributes), live_(true) {}

    // Runs body on the current nodes and returns its result. The tree's lock is held until body
    // ends, so the nodes cannot change between being counted and being wrapped; body must
    // therefore not lock the tree again.
    template <class F>
    HRESULT read(F&& body) {
        // Without a tree there is no lock to take, and only the fixed nodes can be shown.
        if (!tree_) return body(fixed_);
        std::lock_guard lock(tree_->mutex());
        if (!live_) return body(fixed_);
        // A live list is collected anew on each read, so a loop over item() rebuilds it for each
        // index.
        std::vector<Node> now = attributes_ ? owner_.attributes() : owner_.children();
        return body(now);
    }

    HRESULT item(int32_t index, IXMLDOMNode** out) {
        requireOut(out);
        *out = nullptr;
        return read([&](const std::vector<Node>& nodes) {
            // The sign is tested first because a negative index cast to size_t would become a huge
            // number. Out of range is S_FALSE with a null result, not a failure.
            if (index < 0 || size_t(index) >= nodes.size()) return S_FALSE;
            return wrapNode(nodes[size_t(index)], out);
        });
    }
    HRESULT length(int32_t* out) {
        requireOut(out);
        return read([&](const std::vector<Node>& nodes) {
            *out = static_cast<int32_t>(nodes.size());
            return S_OK;
        });
    }
    // Hands out the node at the cursor and moves on, or answers S_FALSE with null at the end.
    HRESULT next(IXMLDOMNode** out) {
        requireOut(out);
        *out = nullptr;
        return read([&](const std::vector<Node>& nodes) {
            size_t at = cursor_.fetch_add(1);
            if (at >= nodes.size()) {
                // Pulls the cursor back to the end so that repeated calls do not push it further.
                // With two children, the third call sees 2, answers S_FALSE and leaves 2; if a
                // child is then appended, the next call returns it.
                cursor_.store(nodes.size());
                return S_FALSE;
            }
            return wrapNode(nodes[at], out);
        });
    }
    void reset() { cursor_.store(0); }
    // Looks the attribute up on the owner directly, without collecting the list. It needs an owner
    // and its tree, so it is for sequences built from an element; no match, as an empty node,
    // gives S_FALSE.
    HRESULT named(BSTR name, IXMLDOMNode** out) {
        requireOut(out);
        *out = nullptr;
        std::lock_guard lock(tree_->mutex());
        return wrapNode(owner_.attributeNode(com::bstrToUtf8(name)), out);
    }

  private:
    // Must stay declared before owner_: members are initialized in this order, and the live
    // constructor reads owner.tree() before moving owner away.
    TreePtr tree_;
    Node owner_;
    std::vector<Node> fixed_;
    bool attributes_ = false;
    bool live_ = false;
    // Atomic because reset() writes it without taking the tree's lock.
    std::atomic<size_t> cursor_{0};
};

class NodeList : public com::Object<NodeList, IXMLDOMNodeList> {
  public:
    // Forwards to either NodeSequence constructor, so one class serves both child lists and fixed
    // selections.
    template <class... Args>
    explicit NodeList(Args&&... args) : nodes_(std::forward<Args>(args)...) {}

    HRESULT get_item(int32_t index, IXMLDOMNode** out) override {
        return guarded(iidOf<IXMLDOMNodeList>(), [&] { return nodes_.item(index, out); });
    }
    HRESULT get_length(int32_t* out) override {
        return guarded(iidOf<IXMLDOMNodeList>(), [&] { return nodes_.length(out); });
    }
    HRESULT nextNode(IXMLDOMNode** out) override {
        return guarded(iidOf<IXMLDOMNodeList>(), [&] { return nodes_.next(out); });
    }
    HRESULT reset() override {
        // Needs no guard, as storing the cursor cannot throw.
        nodes_.reset();
        return S_OK;
    }

  protected:
    ~NodeList() = default;

  private:
    NodeSequence nodes_;
};

class AttributeMap : public com::Object<AttributeMap, IXMLDOMNamedNodeMap> {
  public:
    // The true selects the element's attributes rather than its children.
    explicit AttributeMap(Node element) : nodes_(std::move(element), true) {}

    HRESULT getNamedItem(BSTR name, IXMLDOMNode** out) override {
        return guarded(iidOf<IXMLDOMNamedNodeMap>(), [&] { return nodes_.named(name, out); });
    }
    HRESULT get_item(int32_t index, IXMLDOMNode** out) override {
        return guarded(iidOf<IXMLDOMNamedNodeMap>(), [&] { return nodes_.item(index, out); });
    }
    HRESULT get_length(int32_t* out) override {
        return guarded(iidOf<IXMLDOMNamedNodeMap>(), [&] { return nodes_.length(out); });
    }
    HRESULT nextNode(IXMLDOMNode** out) override {
        return guarded(iidOf<IXMLDOMNamedNodeMap>(), [&] { return nodes_.next(out); });
    }
    HRESULT reset() override {
        nodes_.reset();
        return S_OK;
    }

  protected:
    ~AttributeMap() = default;

  private:
    NodeSequence nodes_;
};

}  // namespace

HRESULT makeChildList(const Node& parent, IXMLDOMNodeList** out) {
    // The false selects children; the parent is copied into the list, which also keeps the pointer
    // to its tree.
    return createAs<NodeList>(out, parent, false);
}

HRESULT makeNodeList(TreePtr tree, std::vector<Node> nodes, IXMLDOMNodeList** out) {
    // Both arguments are moved through to the list, which takes them over.
    return createAs<NodeList>(out, std::move(tree), std::move(nodes));
}

HRESULT makeAttributeMap(const Node& element, IXMLDOMNamedNodeMap** out) {
    return createAs<AttributeMap>(out, element);
}

}  // namespace xml
