// Markup of nodes and documents through libxml2's save context, never reformatted: no
// indentation or declaration is added to a node's markup, and characters outside ASCII are
// written as characters, not references.
#include "serialize.h"

#include <libxml/xmlsave.h>

#include <utility>
#include <vector>

#include "fault.h"
#include "libxml_text.h"

namespace xml {
namespace {

std::string dumpAsItStands(xmlNode* n, const char* encoding);

// A namespace URI as markup writes it between quotes.
std::string escapedUri(const char* uri) {
    std::string out;
    for (const char* c = uri; *c; ++c) {
        switch (*c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += *c;
        }
    }
    return out;
}

bool needsEscape(const xmlChar* uri) {
    return uri && escapedUri(detail::str(uri)) != detail::str(uri);
}

// libxml2 (2.9 among others) writes a namespace declaration's URI between quotes as it stands,
// so a URI holding '&' or '<' makes markup that no parser loads. Asked once of the library in
// use, by saving such a declaration.
bool writesNamespaceUrisRaw() {
    static const bool raw = [] {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "r", nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNewNs(root, BAD_CAST "a&b", BAD_CAST "p");
        const bool isRaw = dumpAsItStands(root, "UTF-8").find("\"a&b\"") != std::string::npos;
        xmlFreeDoc(doc);
        return isRaw;
    }();
    return raw;
}

// Swaps the escaped form of each namespace URI below `top` that needs one in for the time of a
// dump, and puts the URIs back when it ends (the caller holds the tree's lock meanwhile).
class EscapedNamespaceUris {
  public:
    explicit EscapedNamespaceUris(xmlNode* top) {
        if (!writesNamespaceUrisRaw()) return;
        for (xmlNode* n = top; n;) {
            if (n->type == XML_ELEMENT_NODE)
                for (xmlNs* ns = n->nsDef; ns; ns = ns->next)
                    if (needsEscape(ns->href)) {
                        swapped_.push_back({ns, ns->href});
                        ns->href = xmlStrdup(BAD_CAST escapedUri(detail::str(ns->href)).c_str());
                    }
            // Depth first, without recursion: documents nest deeper than a stack allows.
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            while (n != top && !n->next) n = n->parent;
            n = n == top ? nullptr : n->next;
        }
    }
    ~EscapedNamespaceUris() {
        for (const auto& [ns, original] : swapped_) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = original;
        }
    }
    EscapedNamespaceUris(const EscapedNamespaceUris&) = delete;
    EscapedNamespaceUris& operator=(const EscapedNamespaceUris&) = delete;

  private:
    std::vector<std::pair<xmlNs*, const xmlChar*>> swapped_;
};

std::string dump(xmlNode* n, const char* encoding) {
    EscapedNamespaceUris escaped(n);
    return dumpAsItStands(n, encoding);
}

std::string dumpAsItStands(xmlNode* n, const char* encoding) {
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, encoding, XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (!ctxt) {
        xmlBufferFree(buf);
        throw Fault(E_FAIL, std::string("Cannot write the encoding ") + encoding + ".");
    }
    xmlSaveTree(ctxt, n);
    xmlSaveClose(ctxt);
    std::string out(detail::str(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    // An attribute is written as it stands in its element, after a space.
    if (n->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

std::string declaration(const xmlDoc* doc, const char* encoding) {
    std::string out = "<?xml version=\"1.0\"";
    if (encoding) out += std::string(" encoding=\"") + encoding + "\"";
    if (doc->standalone == 1) out += " standalone=\"yes\"";
    if (doc->standalone == 0) out += " standalone=\"no\"";
    return out + "?>\r\n";
}

std::string documentMarkup(Tree& tree, const char* declaredEncoding, const char* encoding) {
    std::string out;
    if (tree.declared()) out = declaration(tree.doc(), declaredEncoding);
    for (xmlNode* c = tree.doc()->children; c; c = c->next) {
        out += dump(c, encoding);
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string Node::xml() const {
    if (node_->type == XML_DOCUMENT_NODE) return documentMarkup(*tree_, nullptr, "UTF-8");
    return dump(node_, "UTF-8");
}

std::string documentBytes(Tree& tree) {
    const char* declared = detail::str(tree.doc()->encoding);
    // A two-byte encoding would need the declaration itself converted: such documents are
    // saved as UTF-8, which needs no encoding named.
    if (declared && (xmlStrcasestr(tree.doc()->encoding, BAD_CAST "16") ||
                     xmlStrcasestr(tree.doc()->encoding, BAD_CAST "UCS")))
        declared = nullptr;
    return documentMarkup(tree, declared, declared ? declared : "UTF-8");
}

}  // namespace xml
