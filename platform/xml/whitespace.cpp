#include "whitespace.h"

#include <libxml/tree.h>

#include <cstring>

namespace xml {
namespace {

bool isBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!std::strchr(" \t\r\n", *s)) return false;
    return true;
}

// The xml:space setting an element sets for its content, or `inherited` when it sets none.
bool preserves(xmlNode* element, bool inherited) {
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
