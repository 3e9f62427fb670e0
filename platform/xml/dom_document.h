// The DOM document object, registered under the identifiers the components create it by.
// It holds its current tree (replaced by each load; a failed load leaves an empty one), the
// last parse error and the load settings. Nodes handed out keep the tree they came from, so
// they stay usable after the document loads another text.
#pragma once

#include <mutex>

#include "com/registration.h"
#include "dom_objects.h"
#include "node_impl.h"
#include "xml/classes.h"

namespace xml {

class Input;

class DocumentObject : public com::Object<DocumentObject, NodeImpl<IXMLDOMDocument>, INodeAccess> {
  public:
    Node domNode() override { return target(); }

    HRESULT get_documentElement(IXMLDOMElement** element) override;
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override;
    HRESULT createTextNode(BSTR data, IXMLDOMText** text) override;
    HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) override;
    HRESULT load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
    HRESULT loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
    HRESULT save(VARIANT destination) override;
    HRESULT get_parseError(IXMLDOMParseError** errorObj) override;
    HRESULT get_async(VARIANT_BOOL* isAsync) override;
    HRESULT put_async(VARIANT_BOOL isAsync) override;
    HRESULT get_validateOnParse(VARIANT_BOOL* isValidating) override;
    HRESULT put_validateOnParse(VARIANT_BOOL isValidating) override;
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) override;
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL isPreserving) override;

  protected:
    DocumentObject() = default;
    ~DocumentObject() = default;
    Node target() override;

  private:
    TreePtr tree();
    HRESULT finishLoad(const Input& input, VARIANT_BOOL* isSuccessful);
    HRESULT flag(bool DocumentObject::*member, VARIANT_BOOL* out);
    HRESULT setFlag(bool DocumentObject::*member, VARIANT_BOOL value);

    std::mutex mutex_;  // guards the members below; never held while taking another lock
    TreePtr tree_ = Tree::empty();
    ParseError lastError_;
    bool async_ = true;
    bool validateOnParse_ = true;
    bool preserveWhiteSpace_ = false;
};

class DomDocument : public DocumentObject {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_DOMDocument, "Msxml2.DOMDocument",
                                              "Msxml2.DOMDocument", "XML DOM Document"};

  protected:
    ~DomDocument() = default;
};

class DomDocument30 : public DocumentObject {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_DOMDocument30, "Msxml2.DOMDocument.3.0",
                                              "Msxml2.DOMDocument.3.0", "XML DOM Document 3.0"};

  protected:
    ~DomDocument30() = default;
};

class FreeThreadedDomDocument : public DocumentObject {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_FreeThreadedDOMDocument, "Microsoft.FreeThreadedXMLDOM",
        "Microsoft.FreeThreadedXMLDOM", "Free Threaded XML DOM Document"};

  protected:
    ~FreeThreadedDomDocument() = default;
};

}  // namespace xml
