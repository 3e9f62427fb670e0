// The image's XML documents; see configuration_xml.h.
#include "configuration_xml.h"

#include "com/activation.h"
#include "com/com_error.h"
#include "xml/classes.h"

namespace image {

// Makes XML documents and reads names, text and markup from their nodes. Making a document or
// reading a node throws on failure, while text that does not parse is an ordinary result, given as
// false or null.
com::Ptr<IXMLDOMDocument> NewXmlDocument(bool validate) {
    com::Ptr<IXMLDOMDocument> document;
    com::check(com::createInstance(xml::CLSID_DOMDocument, document));
    com::check(document->put_async(VARIANT_FALSE));
    if (validate) com::check(document->put_validateOnParse(VARIANT_TRUE));
    return document;
}

bool LoadXmlText(IXMLDOMDocument* document, BSTR text) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML can return S_FALSE for malformed text, which SUCCEEDED accepts, so the loaded flag
    // has to be tested too.
    return SUCCEEDED(document->loadXML(text, &loaded)) && loaded == VARIANT_TRUE;
}

com::Ptr<IXMLDOMElement> ParsedXmlElement(BSTR text, bool validate) {
    com::Ptr<IXMLDOMDocument> document = NewXmlDocument(validate);
    com::Ptr<IXMLDOMElement> root;
    if (!LoadXmlText(document.get(), text) || FAILED(document->get_documentElement(root.put())))
        return nullptr;
    // The local document pointer is released on return, so the tree lives on through the element's
    // reference.
    return root;
}

com::Bstr XmlNameOf(IXMLDOMNode* node) {
    com::Bstr name;
    com::check(node->get_nodeName(name.out()));
    return name;
}

com::Bstr XmlTextOf(IXMLDOMNode* node) {
    com::Bstr text;
    com::check(node->get_text(text.out()));
    return text;
}

com::Bstr XmlMarkupOf(IXMLDOMNode* node) {
    com::Bstr markup;
    com::check(node->get_xml(markup.out()));
    return markup;
}

}  // namespace image
