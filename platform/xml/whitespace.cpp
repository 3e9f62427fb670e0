#include "whitespace.h"

#include <libxml/tree.h>

namespace xml {
namespace {

bool isBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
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

// The xml:space setting an element sets for its content, or `inherited` when it sets none.
bool preserves(xmlNode* element, bool inherited) {
    if (!maySetSpace(element)) return inherited;
    xmlChar* space = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE);
    if (!space) return inherited;
    bool preserve = xmlStrEqual(space, BAD_CAST "preserve");
    bool reset = xmlStrEqual(space, BAD_CAST "default");
    xmlFree(space);
    return preserve ? true : (reset ? false : inherited);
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

}  // namespace xml
