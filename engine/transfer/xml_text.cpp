// LoadXmlText; see xml_text.h.
#include "xml_text.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "xml/classes.h"

namespace transfer {

// Parses the text with a fresh DOM document and hands back its root element; a failed load raises
// nothing and leaves the result null.
com::Ptr<IXMLDOMElement> LoadXmlText(std::u16string_view text) {
    auto document = com::create<IXMLDOMDocument>(xml::CLSID_DOMDocument);
    com::check(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::Ptr<IXMLDOMElement> root;
    // Both tests are needed: malformed text can return S_FALSE, which SUCCEEDED accepts.
    if (SUCCEEDED(document->loadXML(com::Bstr(text), &loaded)) && loaded == VARIANT_TRUE)
        document->get_documentElement(root.put());
    return root;
}

}  // namespace transfer
