// CDataProvider: the only code that touches the parsed product database. The component loads
// one provider and hands it to every record it makes; records keep the element they stand for
// (an "item": a VT_DISPATCH VARIANT holding an XML node) and ask the provider for child elements
// and values on demand.
//
// Contract
// - A name is an element name looked up among the direct children of a node, exactly as
//   written (case included); "the root" is the loaded document's element, whatever its name.
// - Collections are new "Halvard.QzCollection" objects; those handed out are never empty.
// - Failures are thrown as com::ComError with an error chain (kernel/error_report.h) whose
//   source interface is IQzMetaData:
//     E_FAIL "The requested information is not available with Metadata": no child of the
//       name, an index past the matches, an empty text;
//     E_FAIL "Invalid Pointer.": an item that holds no XML node, a missing child in GetValue,
//       FindItem or the child forms of GetValues;
//     E_POINTER "Invalid Pointer.": a null collection given to GetValues, GetChildValues or
//       FindItem;
//     E_FAIL "Failed to load the Product Information XML!": Load of a text that is neither a
//       document nor a readable local file.
//   Before "not available" goes out, the provider posts diagnostic message 1 under group -1,
//   asynchronously, with the function "CXmlDataProvider::ExtractItem" (one item; parameter
//   "ParameterName" = the name asked for), "CXmlDataProvider::ExtractItem()" (all items) or
//   "CXmlDataProvider::GetValue()" (a value; an empty parameter collection for both).
// - Values: VT_I4 reads the text as C's atol does (leading white space, a sign, the digits up
//   to the first other character, kept to their low 32 bits; no digits give 0); VT_BOOL is
//   VARIANT_TRUE exactly when that number is not 0; any other type gives the text as VT_BSTR.
// - Lifetime: a provider counts its holders under one process-wide lock. Create makes a new
//   provider held once (every load gets a provider of its own, whatever other providers are
//   still held); AddRefProvider and ReleaseProvider count up and down, and the release that
//   reaches 0 destroys the provider. Items and collections handed out keep their document
//   alive on their own.
// - After Load the document is only read: any number of threads may call a loaded provider.
#pragma once

#include <cstdint>
#include <string_view>

#include "caldata/collection.h"
#include "com/automation.h"
#include "com/ptr.h"
#include "com/variant.h"

namespace metadata {

class CDataProvider {
  public:
    CDataProvider(const CDataProvider&) = delete;
    CDataProvider& operator=(const CDataProvider&) = delete;

    // The index-th (from 0) child of the root named `name`.
    virtual com::Variant ExtractItem(std::u16string_view name, int32_t index) = 0;
    // Every child of the root named `name`, in document order.
    virtual com::Ptr<IQzCollection> ExtractItem(std::u16string_view name) = 0;
    // The same below the item's element.
    virtual com::Variant ExtractItem(const VARIANT& item, std::u16string_view name,
                                     int32_t index) = 0;
    virtual com::Ptr<IQzCollection> ExtractItem(const VARIANT& item, std::u16string_view name) = 0;
    // The text of the item's own element, converted to `type`.
    virtual com::Variant GetValue(const VARIANT& item, VARTYPE type) = 0;
    // The text of the item's first child named `name`, converted to `type`.
    virtual com::Variant GetValue(const VARIANT& item, std::u16string_view name, VARTYPE type) = 0;
    // The child nodes of the item's element (white-space-only text does not count).
    virtual int32_t GetChildCount(const VARIANT& item) = 0;
    // Each item's own text (VT_BSTR), in order; the first failing item stops it.
    virtual com::Ptr<IQzCollection> GetValues(IQzCollection* items) = 0;
    // Each item's child `name` text (VT_BSTR), in order.
    virtual com::Ptr<IQzCollection> GetChildValues(IQzCollection* items,
                                                   std::u16string_view name) = 0;
    // The first item whose child `name`, read in the key's type, equals the key (same type and
    // value; texts case included); VT_EMPTY when none does.
    virtual com::Variant FindItem(IQzCollection* items, std::u16string_view name,
                                  const VARIANT& key) = 0;
    // Parses `text` as a document, or else reads the local file it names; a provider is
    // loaded once. The BSTR form reads the caller's string in place (a database is megabytes).
    virtual void Load(BSTR text) = 0;
    void Load(std::u16string_view text);

    // A new provider with one holder.
    static CDataProvider* Create();
    // Counts one holder more or less; the release that leaves none destroys the provider.
    // Both give the new count (0 for a null provider).
    static int32_t AddRefProvider(CDataProvider* provider);
    static int32_t ReleaseProvider(CDataProvider* provider);

  protected:
    CDataProvider() = default;
    // Only ReleaseProvider destroys a provider.
    virtual ~CDataProvider() = default;

  private:
    int32_t holders_ = 0;  // guarded by the process-wide provider lock
};

}  // namespace metadata
