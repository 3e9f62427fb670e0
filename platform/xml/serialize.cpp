// Markup of nodes and documents through libxml2's save context, never reformatted: no
// indentation or declaration is added to a node's markup, and characters outside ASCII are
// written as characters, not references.
#include "serialize.h"

#include <libxml/xmlsave.h>

#include "fault.h"
#include "libxml_text.h"

namespace xml {
namespace {

std::string dump(xmlNode* n, const char* encoding) {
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
