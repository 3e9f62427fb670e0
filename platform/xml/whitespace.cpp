#include "whitespace.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <optional>

namespace xml {
namespace {

bool isBlank(xmlChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!isBlank(*s)) return false;
    return true;
}
bool isBlank(const xmlChar* s, int length) {
    for (int i = 0; i < length; ++i)
        if (!isBlank(s[i])) return false;
    return true;
}

// Whether the element may carry xml:space: one of its own attributes says so, or a DTD may
// give it as a default. Asking libxml2 for the value copies it, and almost no element has one.
bool maySetSpace(xmlNode* element) {
    if (element->doc && (element->doc->intSubset || element->doc->extSubset)) return true;
    for (xmlAttr* a = element->properties; a; a = a->next)
        if (a->ns && xmlStrEqual(a->name, BAD_CAST "space") &&
            xmlStrEqual(a->ns->href, XML_XML_NAMESPACE))
            return true;
    return false;
}

// What the element's own xml:space says for its content: keep white space (true), drop it
// (false), or nothing (another value, or none).
std::optional<bool> spaceOf(xmlNode* element) {
    if (!maySetSpace(element)) return std::nullopt;
    xmlChar* space = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE);
    if (!space) return std::nullopt;
    const bool preserve = xmlStrEqual(space, BAD_CAST "preserve");
    const bool reset = xmlStrEqual(space, BAD_CAST "default");
    xmlFree(space);
    if (preserve || reset) return preserve;
    return std::nullopt;
}

// The xml:space setting an element sets for its content, or `inherited` when it sets none.
bool preserves(xmlNode* element, bool inherited) {
    return spaceOf(element).value_or(inherited);
}

// The setting in force in the element: the nearest one on the way up that sets one decides,
// as the top-down walk of drop does.
bool preservedIn(xmlNode* element) {
    for (xmlNode* e = element; e && e->type == XML_ELEMENT_NODE; e = e->parent)
        if (const std::optional<bool> space = spaceOf(e)) return *space;
    return false;
}

void drop(xmlNode* parent, bool preserve) {
    xmlNode* c = parent->children;
    while (c) {
        xmlNode* next = c->next;
        if (c->type == XML_ELEMENT_NODE) {
            drop(c, preserves(c, preserve));
        } else if (c->type == XML_TEXT_NODE && !preserve && isBlank(c->content)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
}

}  // namespace

void dropBlankText(_xmlDoc* doc) {
    for (xmlNode* c = doc->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) drop(c, preserves(c, false));
}

bool BlankTextFilter::appliesTo(const _xmlDoc* doc) {
    return doc && !doc->intSubset && !doc->extSubset;
}

void BlankTextFilter::characters(_xmlParserCtxt* ctxt, const unsigned char* text, int length) {
    xmlNode* parent = ctxt->node;
    xmlNode* last = parent ? parent->last : nullptr;
    if (holding_) {
        // More white space for the held run, or the text it starts.
        if (parent == parent_ && last == after_) {
            if (isBlank(text, length)) {
                held_.append(reinterpret_cast<const char*>(text), std::size_t(length));
                return;
            }
            xmlSAX2Characters(ctxt, reinterpret_cast<const xmlChar*>(held_.data()),
                              int(held_.size()));
            held_.clear();
            holding_ = false;
            xmlSAX2Characters(ctxt, text, length);
            return;
        }
        // Its place has moved on (an element, a comment ... came in between): it was a node
        // of white space alone.
        held_.clear();
        holding_ = false;
    }
    // Text that goes on in the node the builder just made is that node's, whatever it holds.
    const bool continues = last && last->type == XML_TEXT_NODE && last->name == xmlStringText;
    if (!parent || continues || !appliesTo(ctxt->myDoc) || !isBlank(text, length) ||
        preservedIn(parent)) {
        xmlSAX2Characters(ctxt, text, length);
        return;
    }
    held_.assign(reinterpret_cast<const char*>(text), std::size_t(length));
    holding_ = true;
    parent_ = parent;
    after_ = last;
}

}  // namespace xml
