// Reading a tree through Node handles: kinds, names, values, text and navigation. The view
// hides what libxml2 keeps beside the DOM: an attribute's own text children, namespace
// declarations and entity declarations are not nodes here.
#include <libxml/tree.h>

#include <cstring>

#include "libxml_text.h"
#include "tree.h"

namespace xml {
namespace {

using detail::qualifiedName;
using detail::str;

bool isAttribute(const xmlNode* n) {
    return n->type == XML_ATTRIBUTE_NODE;
}

// libxml2 keeps an attribute's value in child text nodes, as xmlAttr has no content field, so the
// pieces are joined here. Reading content through the cast pointer would read past what xmlAttr
// shares with xmlNode.
std::string contentOf(const xmlNode* n) {
    if (isAttribute(n)) {
        std::string out;
        for (const xmlNode* c = n->children; c; c = c->next)
            if (c->content) out += str(c->content);
        return out;
    }
    return n->content ? str(n->content) : "";
}

// Walks in document order and skips comments and processing instructions: <a>x<b>y</b><!--z--></a>
// gives "xy". The recursion goes as deep as the elements are nested.
void appendText(const xmlNode* n, std::string& out) {
    for (const xmlNode* c = n->children; c; c = c->next) {
        switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (c->content) out += str(c->content);
                break;
            case XML_ELEMENT_NODE:
            case XML_ENTITY_REF_NODE:
                appendText(c, out);
                break;
            default:
                break;
        }
    }
}

// Children that the DOM shows: libxml2 lists entity declarations under the DTD, which the
// document-type node does not expose as children here.
bool hasDomChildren(const xmlNode* n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            return true;
        // For these kinds firstChild, lastChild and children find nothing, and text() falls back
        // to the node's own value.
        default:
            return false;
    }
}

// An element is added before its descendants are searched, which gives document order. The
// starting node itself is not tested, and the search goes on below a match, so nested elements of
// the same name are found too.
void collectByName(const xmlNode* n, std::string_view name, const TreePtr& tree,
                   std::vector<Node>& out) {
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (name == "*" || qualifiedName(c->ns, c->name) == name) out.emplace_back(tree, c);
        collectByName(c, name, tree, out);
    }
}

}  // namespace

NodeType Node::type() const {
    switch (node_->type) {
        case XML_ELEMENT_NODE:
            return NodeType::Element;
        case XML_ATTRIBUTE_NODE:
            return NodeType::Attribute;
        case XML_TEXT_NODE:
            return NodeType::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeType::CData;
        case XML_ENTITY_REF_NODE:
            return NodeType::EntityReference;
        case XML_ENTITY_DECL:
        case XML_ENTITY_NODE:
            return NodeType::Entity;
        case XML_PI_NODE:
            return NodeType::ProcessingInstruction;
        case XML_COMMENT_NODE:
            return NodeType::Comment;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return NodeType::Document;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE:
            return NodeType::DocumentType;
        case XML_DOCUMENT_FRAG_NODE:
            return NodeType::DocumentFragment;
        case XML_NOTATION_NODE:
            return NodeType::Notation;
        // Kinds with no DOM number of their own, such as libxml2's XInclude markers, end up here.
        default:
            return NodeType::Element;
    }
}

std::string Node::name() const {
    switch (node_->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            return qualifiedName(node_->ns, node_->name);
        case XML_TEXT_NODE:
            return "#text";
        case XML_CDATA_SECTION_NODE:
            return "#cdata-section";
        case XML_COMMENT_NODE:
            return "#comment";
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return "#document";
        case XML_DOCUMENT_FRAG_NODE:
            return "#document-fragment";
        // Here the name is libxml2's own: the target of a processing instruction, or the name of a
        // document type or entity.
        default:
            return node_->name ? str(node_->name) : "";
    }
}

// No value and an empty value differ: an element gives nullopt, an empty comment gives "".
std::optional<std::string> Node::value() const {
    switch (node_->type) {
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return contentOf(node_);
        default:
            return std::nullopt;
    }
}

// Elements, documents and fragments gather the text below them. Other kinds give their own value,
// or "" when they have none, as a document type does.
std::string Node::text() const {
    if (!hasDomChildren(node_)) return value().value_or("");
    std::string out;
    appendText(node_, out);
    return out;
}

// Empty for the document and for a detached node. The root element's parent is the document node,
// since libxml2 links the two.
Node Node::parent() const {
    if (!node_->parent) return {};
    // An attribute's parent in the DOM is none; libxml2 links it to its element.
    if (isAttribute(node_)) return {};
    return Node(tree_, node_->parent);
}

// The kind is tested first because an attribute's children pointer is set too, but leads to the
// text nodes of its value.
Node Node::firstChild() const {
    return hasDomChildren(node_) && node_->children ? Node(tree_, node_->children) : Node();
}

Node Node::lastChild() const {
    return hasDomChildren(node_) && node_->last ? Node(tree_, node_->last) : Node();
}

// libxml2 chains the attributes of an element through prev and next; the DOM gives attributes no
// siblings, so that chain is not followed.
Node Node::previousSibling() const {
    if (isAttribute(node_) || !node_->prev) return {};
    return Node(tree_, node_->prev);
}

Node Node::nextSibling() const {
    if (isAttribute(node_) || !node_->next) return {};
    return Node(tree_, node_->next);
}

// A snapshot: nodes added to the tree later do not appear in the returned vector.
std::vector<Node> Node::children() const {
    std::vector<Node> out;
    if (hasDomChildren(node_))
        for (xmlNode* c = node_->children; c; c = c->next) out.emplace_back(tree_, c);
    return out;
}

std::vector<Node> Node::attributes() const {
    std::vector<Node> out;
    // The kind must be tested before properties is read: documents and attributes are other
    // structs behind the same pointer and have no such field.
    if (node_->type != XML_ELEMENT_NODE) return out;
    // The cast works because xmlAttr starts with the same fields as xmlNode, type among them,
    // which tells the two apart later. Namespace declarations are kept in a separate list, nsDef,
    // and so do not show up.
    for (xmlAttr* a = node_->properties; a; a = a->next)
        out.emplace_back(tree_, reinterpret_cast<xmlNode*>(a));
    return out;
}

// Compares the name as written, prefix included, and not the namespace URI: p:id is found as
// "p:id" but not as "id".
Node Node::attributeNode(std::string_view wanted) const {
    if (node_->type != XML_ELEMENT_NODE) return {};
    for (xmlAttr* a = node_->properties; a; a = a->next)
        if (qualifiedName(a->ns, a->name) == wanted)
            return Node(tree_, reinterpret_cast<xmlNode*>(a));
    return {};
}

// A missing attribute gives nullopt, one that is present but empty gives "".
std::optional<std::string> Node::attribute(std::string_view wanted) const {
    Node a = attributeNode(wanted);
    if (!a) return std::nullopt;
    return contentOf(a.node_);
}

// The node itself is never in the result: for "a", the outer element of <a><b/><a/></a> gives only
// the inner one. Called on the document, the search includes the root element.
std::vector<Node> Node::elementsByTagName(std::string_view name) const {
    std::vector<Node> out;
    if (hasDomChildren(node_)) collectByName(node_, name, tree_, out);
    return out;
}

}  // namespace xml
