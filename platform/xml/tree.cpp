// Structural changes of a tree. Every node that leaves the document is parked, never freed,
// so that handles to it stay valid; the tree frees parked nodes when it goes away.
#include "tree.h"

#include <libxml/tree.h>

#include "fault.h"
#include "libxml_text.h"

namespace xml {
namespace {

using detail::qualifiedName;
using detail::xs;

// Attributes are left out although libxml2 hangs their text below them as children; that text is
// changed through replaceAttributeValue.
bool canHoldChildren(const xmlNode* n) {
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ||
           n->type == XML_DOCUMENT_FRAG_NODE;
}

// Elements, comments and processing instructions may stand at the top level of a document, while
// text, CDATA and entity references need a parent below it. Attributes, fragments and whole
// documents are refused as children.
bool canBeChild(const xmlNode* parent, const xmlNode* child) {
    switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            return parent->type != XML_DOCUMENT_NODE;
        default:
            return false;
    }
}

bool isAncestorOrSelf(const xmlNode* candidate, const xmlNode* n) {
    for (; n; n = n->parent)
        if (n == candidate) return true;
    return false;
}

bool hasValue(const xmlNode* n) {
    switch (n->type) {
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        default:
            return false;
    }
}

xmlAttr* findAttribute(xmlNode* element, std::string_view wanted) {
    for (xmlAttr* a = element->properties; a; a = a->next)
        if (qualifiedName(a->ns, a->name) == wanted) return a;
    return nullptr;
}

// An attribute's value is held by text children that no handle reaches, so they may be
// replaced outright. The text is taken as it is (no entity references are parsed).
void replaceAttributeValue(xmlAttr* a, const std::string& value) {
    // An attribute without a value has no children; xmlFreeNodeList accepts null, so that case
    // needs no test.
    xmlFreeNodeList(a->children);
    xmlNode* t = xmlNewDocText(a->doc, xs(value));
    // xmlNewDocText returns an unattached node, so the links in both directions are set by hand;
    // as the sole child it is both first and last.
    t->parent = reinterpret_cast<xmlNode*>(a);
    a->children = a->last = t;
}

std::string checkedName(std::string_view wanted) {
    std::string name(wanted);
    // Both validators return 0 for a good name, and passing either one is enough: "a:b:c" is no
    // qualified name but is still an XML name, while "1a" fails both.
    if (name.empty() || (xmlValidateQName(xs(name), 0) != 0 && xmlValidateName(xs(name), 0) != 0))
        throw Fault(E_FAIL, "The name '" + name + "' is not a valid XML name.");
    return name;
}

}  // namespace

// The tree must be held by a shared pointer from the start, because handle() relies on
// shared_from_this.
TreePtr Tree::adopt(_xmlDoc* doc, bool declared) {
    return TreePtr(new Tree(doc, declared));
}

TreePtr Tree::empty() {
    return adopt(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")), false);
}

// xmlFreeDoc reaches only what is linked into the document, so parked nodes are freed here, each
// with the subtree below it. A node must therefore never be both parked and linked.
Tree::~Tree() {
    // Parked nodes first: they take their names from the document's dictionary.
    for (xmlNode* n : detached_) xmlFreeNode(n);
    xmlFreeDoc(doc_);
}

Node Tree::document() {
    return handle(reinterpret_cast<xmlNode*>(doc_));
}

Node Tree::documentElement() {
    xmlNode* root = xmlDocGetRootElement(doc_);
    return root ? handle(root) : Node();
}

Node Tree::createElement(std::string_view wanted) {
    std::string name = checkedName(wanted);
    // With no namespace passed, a name such as "p:item" is stored whole as the node's name; the
    // prefix is not resolved.
    xmlNode* n = xmlNewDocNode(doc_, nullptr, xs(name), nullptr);
    if (!n) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    // Parking at once gives the node an owner even if the caller drops the handle without
    // inserting it.
    park(n);
    return handle(n);
}

Node Tree::createText(std::string_view text) {
    // Takes an explicit length because a string_view need not end in a zero byte.
    xmlNode* n = xmlNewDocTextLen(doc_, reinterpret_cast<const xmlChar*>(text.data()),
                                  static_cast<int>(text.size()));
    if (!n) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    park(n);
    return handle(n);
}

void Tree::checkOwn(const Node& n, const char* what) const {
    if (!n) throw Fault(E_INVALIDARG, std::string("The ") + what + " node is missing.");
    if (n.tree().get() != this)
        throw Fault(E_INVALIDARG,
                    std::string("The ") + what + " node belongs to another document.");
}

// All checks come before the first change, so a Fault leaves the tree as it was.
void Tree::insertBefore(const Node& parentNode, const Node& childNode, const Node& beforeNode) {
    checkOwn(parentNode, "parent");
    checkOwn(childNode, "new child");
    xmlNode* parent = parentNode.raw();
    xmlNode* child = childNode.raw();
    xmlNode* before = beforeNode ? beforeNode.raw() : nullptr;
    if (beforeNode) checkOwn(beforeNode, "reference");
    if (before && before->parent != parent)
        throw Fault(E_INVALIDARG, "The reference node is not a child of this node.");
    if (!canHoldChildren(parent) || !canBeChild(parent, child))
        throw Fault(E_FAIL, "This node cannot be inserted at this position.");
    // Starting the walk at the parent covers both the node itself and its descendants; linking in
    // either case would close a cycle.
    if (isAncestorOrSelf(child, parent))
        throw Fault(E_FAIL, "A node cannot be inserted under itself or its own descendant.");
    if (parent->type == XML_DOCUMENT_NODE && child->type == XML_ELEMENT_NODE) {
        xmlNode* root = xmlDocGetRootElement(doc_);
        // The present root may be moved, for example in front of a comment; only a second element
        // is refused.
        if (root && root != child)
            throw Fault(E_FAIL, "Only one top level element is allowed in an XML document.");
    }
    // Has to come before the unlinking: a node placed before itself would otherwise lose its
    // position and then be linked to itself.
    if (child == before) return;

    // A node without a parent is the top of a parked subtree and must leave the parked set, or the
    // destructor would free it twice. Unlinking comes before the neighbours are read below, since
    // it may change them.
    if (child->parent) {
        xmlUnlinkNode(child);
    } else {
        detached_.erase(child);
    }
    child->parent = parent;
    // With children A, B, C, moving C before B first leaves A, B; then C takes A as its
    // predecessor and B as its successor, giving A, C, B. The parent's last pointer stays right,
    // as the reference node still follows.
    if (before) {
        child->next = before;
        child->prev = before->prev;
        if (before->prev) {
            before->prev->next = child;
        } else {
            parent->children = child;
        }
        before->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last) {
            parent->last->next = child;
        } else {
            parent->children = child;
        }
        parent->last = child;
    }
}

void Tree::removeChild(const Node& parentNode, const Node& childNode) {
    checkOwn(parentNode, "parent");
    checkOwn(childNode, "old child");
    xmlNode* child = childNode.raw();
    // An attribute also has its element as parent but sits in a separate list, so the parent test
    // alone would let it through; removeAttribute handles those.
    if (child->parent != parentNode.raw() || child->type == XML_ATTRIBUTE_NODE)
        throw Fault(E_INVALIDARG, "The node to remove is not a child of this node.");
    // Unlinking clears the parent pointer, by which insertBefore later recognises the node as
    // parked.
    xmlUnlinkNode(child);
    park(child);
}

void Tree::setText(const Node& node, std::string_view text) {
    checkOwn(node, "target");
    xmlNode* n = node.raw();
    if (hasValue(n)) {
        setValue(node, text);
        return;
    }
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_FRAG_NODE)
        throw Fault(E_FAIL, "The text of this kind of node cannot be set.");
    // Unlinking moves the parent's first-child pointer on, so the loop ends when no child is left.
    // Children are parked because handles may still refer to them or to nodes below them.
    while (n->children) {
        xmlNode* c = n->children;
        xmlUnlinkNode(c);
        park(c);
    }
    // Empty text leaves the node without children instead of adding an empty text node.
    if (!text.empty()) insertBefore(node, createText(text), Node());
}

void Tree::setValue(const Node& node, std::string_view text) {
    checkOwn(node, "target");
    xmlNode* n = node.raw();
    if (!hasValue(n)) throw Fault(E_FAIL, "This kind of node has no value to set.");
    std::string value(text);
    if (n->type == XML_ATTRIBUTE_NODE) {
        replaceAttributeValue(reinterpret_cast<xmlAttr*>(n), value);
    } else {
        // For text, CDATA, comments and processing instructions libxml2 swaps the content string
        // in place, so the node and its handles stay.
        xmlNodeSetContent(n, xs(value));
    }
}

void Tree::setAttribute(const Node& element, std::string_view wanted, std::string_view value) {
    checkOwn(element, "element");
    xmlNode* el = element.raw();
    if (el->type != XML_ELEMENT_NODE) throw Fault(E_FAIL, "Only elements have attributes.");
    std::string name(wanted), text(value);
    // An existing attribute keeps its node and its place in the order; only its value changes. Its
    // name needs no check, since it matched one already there.
    if (xmlAttr* a = findAttribute(el, wanted)) {
        replaceAttributeValue(a, text);
        return;
    }
    checkedName(name);
    if (!xmlNewProp(el, xs(name), xs(text))) throw Fault(E_OUTOFMEMORY, "Out of memory.");
}

bool Tree::removeAttribute(const Node& element, std::string_view wanted) {
    checkOwn(element, "element");
    xmlNode* el = element.raw();
    if (el->type != XML_ELEMENT_NODE) throw Fault(E_FAIL, "Only elements have attributes.");
    xmlAttr* a = findAttribute(el, wanted);
    if (!a) return false;
    xmlNode* n = reinterpret_cast<xmlNode*>(a);
    xmlUnlinkNode(n);
    // The attribute is parked with its value, so a handle to it can still be read after the
    // removal.
    park(n);
    return true;
}

}  // namespace xml
