// CXmlDataProvider: the data provider over the platform's XML DOM (see data_provider.h for the
// contract). It keeps the loaded document's element, which keeps the document alive.
#pragma once

#include "com/ptr.h"
#include "data_provider.h"
#include "xml/dom.h"

namespace metadata {

class CXmlDataProvider final : public CDataProvider {
  public:
    CXmlDataProvider() = default;

    // The ExtractItem overloads without an item start at the loaded root and need a prior Load;
    // those with an item start at that node. An index asks for one child, its absence for a
    // collection of all.
    com::Variant ExtractItem(std::u16string_view name, int32_t index) override;
    com::Ptr<IQzCollection> ExtractItem(std::u16string_view name) override;
    com::Variant ExtractItem(const VARIANT& item, std::u16string_view name, int32_t index) override;
    com::Ptr<IQzCollection> ExtractItem(const VARIANT& item, std::u16string_view name) override;
    com::Variant GetValue(const VARIANT& item, VARTYPE type) override;
    com::Variant GetValue(const VARIANT& item, std::u16string_view name, VARTYPE type) override;
    int32_t GetChildCount(const VARIANT& item) override;
    com::Ptr<IQzCollection> GetValues(IQzCollection* items) override;
    com::Ptr<IQzCollection> GetChildValues(IQzCollection* items, std::u16string_view name) override;
    com::Variant FindItem(IQzCollection* items, std::u16string_view name,
                          const VARIANT& key) override;
    using CDataProvider::Load;
    // Declaring this overload would hide the base class's other Load functions, hence the
    // using-declaration above.
    void Load(BSTR text) override;

  private:
    // Private, so outside code can neither delete a provider directly nor place one on the stack.
    ~CXmlDataProvider() override = default;

    com::Variant oneChild(IXMLDOMNode* node, std::u16string_view name, int32_t index);
    com::Ptr<IQzCollection> allChildren(IXMLDOMNode* node, std::u16string_view name);
    com::Variant valueOf(IXMLDOMNode* element, VARTYPE type);
    com::Ptr<IXMLDOMNode> rootNode() const;

    // Empty until the first successful Load; a later failed Load leaves it unchanged.
    com::Ptr<IXMLDOMNode> root_;
};

}  // namespace metadata
