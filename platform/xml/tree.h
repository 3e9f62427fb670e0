// A document tree over libxml2, and handles to the nodes in it.
//
// A Tree owns one libxml2 document and every node that was ever part of it. Nodes that are
// removed from the document, or created but not yet inserted, are parked on the tree and
// freed only when the tree goes away, so a Node handle stays valid for as long as it lives:
// handles keep their tree alive through a shared pointer. Structural changes go through Tree,
// whose linking never frees or merges nodes (libxml2's own xmlAddChild may free a text node
// it merges, which would leave a handle dangling).
//
// The tree is not locked by itself: callers that share it between threads hold mutex()
// around each operation (the component layer does that for every method).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace xml {

// Node kinds with the numbers the DOM interfaces report.
enum class NodeType : int32_t {
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    Entity = 6,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
    DocumentFragment = 11,
    Notation = 12,
};

class Tree;
using TreePtr = std::shared_ptr<Tree>;

// A handle to one node (or the document itself) of a tree. Empty handles test false.
class Node {
  public:
    Node() = default;
    Node(TreePtr tree, _xmlNode* node) : tree_(std::move(tree)), node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }
    const TreePtr& tree() const { return tree_; }
    _xmlNode* raw() const { return node_; }

    NodeType type() const;
    // "#text", "#document", "#cdata-section", "#comment", or the qualified name.
    std::string name() const;
    // Value of attributes, text, CDATA, comments and processing instructions; none for the
    // node kinds that have no value (elements, the document).
    std::optional<std::string> value() const;
    // The text of the node and its descendants in document order (text and CDATA only).
    std::string text() const;
    // The node's markup (the document's: declaration and top-level nodes, each line ended
    // by CR LF). Nothing is added: no indentation, no declaration for a node.
    std::string xml() const;

    Node parent() const;
    Node firstChild() const;
    Node lastChild() const;
    Node previousSibling() const;
    Node nextSibling() const;
    std::vector<Node> children() const;

    // Attributes of an element in document order (namespace declarations excluded).
    std::vector<Node> attributes() const;
    Node attributeNode(std::string_view qualifiedName) const;
    std::optional<std::string> attribute(std::string_view qualifiedName) const;

    // Descendant elements with the qualified name ("*": all), document order.
    std::vector<Node> elementsByTagName(std::string_view name) const;
    // XPath 1.0 from this node. Throws Fault for an invalid expression or a result that is
    // not a node set.
    std::vector<Node> select(std::string_view xpath) const;
    Node selectFirst(std::string_view xpath) const;

  private:
    TreePtr tree_;
    _xmlNode* node_ = nullptr;
};

class Tree : public std::enable_shared_from_this<Tree> {
  public:
    // Takes ownership of a parsed document; `declared` tells whether its text began with an
    // XML declaration, which the document's markup then repeats.
    static TreePtr adopt(_xmlDoc* doc, bool declared);
    static TreePtr empty();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    _xmlDoc* doc() const { return doc_; }
    bool declared() const { return declared_; }
    std::mutex& mutex() { return mutex_; }

    Node document();
    Node documentElement();
    Node handle(_xmlNode* n) { return Node(shared_from_this(), n); }

    // New nodes belong to the tree and are parked until inserted. Throws Fault for a name
    // that is not an XML name.
    Node createElement(std::string_view qualifiedName);
    Node createText(std::string_view text);

    // Inserts `child` under `parent` before `before` (append when empty); a child that sits
    // elsewhere moves. Throws Fault for a node of another tree, a node kind that cannot go
    // there, a second document element, or a move under the node's own descendant.
    void insertBefore(const Node& parent, const Node& child, const Node& before);
    // Detaches `child` from `parent`; Fault when it is not its child.
    void removeChild(const Node& parent, const Node& child);
    // Text put: an element's (or fragment's) children give way to one text node; a text-like
    // node or attribute gets the text as its value. Fault for the other kinds.
    void setText(const Node& node, std::string_view text);
    // Value put: for nodes that have a value only.
    void setValue(const Node& node, std::string_view text);
    void setAttribute(const Node& element, std::string_view qualifiedName, std::string_view value);
    // False when there was no such attribute.
    bool removeAttribute(const Node& element, std::string_view qualifiedName);

  private:
    Tree(_xmlDoc* doc, bool declared) : doc_(doc), declared_(declared) {}
    void park(_xmlNode* n) { detached_.insert(n); }
    void checkOwn(const Node& n, const char* what) const;

    _xmlDoc* doc_;
    bool declared_;
    std::unordered_set<_xmlNode*> detached_;
    std::mutex mutex_;
};

}  // namespace xml
