// Node selection with XPath 1.0 from a context node. The queries the components write are
// plain paths ("name", "./name", ".//name", "//name", "/a/b/c", predicates on attributes);
// anything XPath 1.0 accepts works, but the result must be a node set. Namespace nodes in a
// result are left out: they are no DOM nodes.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "fault.h"
#include "libxml_text.h"
#include "tree.h"

namespace xml {
namespace {

struct XPathErrors {
    std::string first;
};

void onXPathError(void* data, xmlErrorPtr e) {
    auto* errors = static_cast<XPathErrors*>(data);
    if (errors->first.empty() && e && e->message) {
        errors->first = e->message;
        while (!errors->first.empty() && errors->first.back() == '\n') errors->first.pop_back();
    }
}

}  // namespace

std::vector<Node> Node::select(std::string_view xpath) const {
    std::string expr(xpath);
    XPathErrors errors;
    xmlXPathContextPtr ctx = xmlXPathNewContext(tree_->doc());
    if (!ctx) throw Fault(E_OUTOFMEMORY, "Out of memory.");
    ctx->node = node_;
    ctx->error = onXPathError;
    ctx->userData = &errors;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(detail::xs(expr), ctx);
    xmlXPathFreeContext(ctx);
    if (!result) {
        throw Fault(E_FAIL, "The query '" + expr + "' is not a valid expression" +
                                (errors.first.empty() ? "." : ": " + errors.first + "."));
    }
    if (result->type != XPATH_NODESET) {
        xmlXPathFreeObject(result);
        throw Fault(E_FAIL, "The query '" + expr + "' does not select nodes.");
    }
    std::vector<Node> out;
    if (xmlNodeSetPtr set = result->nodesetval) {
        out.reserve(static_cast<size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNode* n = set->nodeTab[i];
            if (n->type != XML_NAMESPACE_DECL) out.emplace_back(tree_, n);
        }
    }
    xmlXPathFreeObject(result);
    return out;
}

Node Node::selectFirst(std::string_view xpath) const {
    std::vector<Node> all = select(xpath);
    return all.empty() ? Node() : all.front();
}

}  // namespace xml
