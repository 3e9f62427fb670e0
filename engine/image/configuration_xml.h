// The XML documents of the image's configuration and of a format 4.5 file's compatibility
// header: made by class identifier, always loaded synchronously.
#pragma once

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "xml/dom.h"

namespace image {

// A new, empty document (asynchronous loading off; validation on parse when asked). A failure
// to make it is thrown as com::ComError.
com::Ptr<IXMLDOMDocument> NewXmlDocument(bool validate);

// Whether the text loaded into the document as well-formed XML.
bool LoadXmlText(IXMLDOMDocument* document, BSTR text);

// The document element of the text parsed into a new document; null when the text is no XML.
com::Ptr<IXMLDOMElement> ParsedXmlElement(BSTR text, bool validate);

// The name, the text and the markup of a node; a failure is thrown as com::ComError.
com::Bstr XmlNameOf(IXMLDOMNode* node);
com::Bstr XmlTextOf(IXMLDOMNode* node);
com::Bstr XmlMarkupOf(IXMLDOMNode* node);

// The element children of a node, in document order, walked through `visit`.
template <class Visit>
void ForEachChildElement(IXMLDOMNode* node, Visit&& visit) {
    com::Ptr<IXMLDOMNode> child;
    com::check(node->get_firstChild(child.put()));
    while (child) {
        DOMNodeType type = NODE_INVALID;
        com::check(child->get_nodeType(&type));
        if (type == NODE_ELEMENT) visit(child.get());
        com::Ptr<IXMLDOMNode> next;
        com::check(child->get_nextSibling(next.put()));
        child = next;
    }
}

}  // namespace image
