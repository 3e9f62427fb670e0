// The data structure's phase, location and definition documents.
#include "data_structure.h"

#include "vocabulary.h"

namespace metadata {

// Serves four text properties of a data structure through one path: each getter passes its cache
// field and a reader, and this helper runs the reader only while the cache is empty. The check,
// the read and the copy happen under cacheLock_, so concurrent first requests read once. The lock
// is not recursive, so a reader must not call these getters. A reader that throws leaves the cache
// empty, and the next request tries again.
template <class Read>
HRESULT CDataStructure::text(const kernel::CatchSite& site, const char* signature, BSTR* out,
                             com::Bstr& cache, Read&& read) {
    return recordMethod(site, signature, [&] {
        requireOut(out);
        std::lock_guard guard(cacheLock_);
        if (cache.empty()) cache = read();
        *out = cache.copy();
        return S_OK;
    });
}

// Runs with cacheLock_ held. The first matching record decides: for identifier B and records A, B,
// B, the loop returns at i = 1 and never reads the third.
com::Bstr CDataStructure::lookupDefinition(std::u16string_view child) {
    CDataProvider& provider = data();
    const com::Bstr identifier = readText(vocabulary::kDataStructureID);
    // Throws when the database has no such element at all; the null result below is only for
    // records that exist but do not match.
    com::Ptr<IQzCollection> definitions = provider.ExtractItem(vocabulary::kSupportedDataStructure);
    int32_t count = 0;
    com::check(definitions->get_Count(&count));
    for (int32_t i = 0; i < count; ++i) {
        com::Variant definition;
        com::check(definitions->get_Item(com::Variant(i).get(), definition.out()));
        com::Variant id = provider.GetValue(definition.get(), vocabulary::kDataStructureID, VT_BSTR);
        if (com::bstrView(id.get().bstrVal) != identifier.view()) continue;
        com::Variant text = provider.GetValue(definition.get(), child, VT_BSTR);
        // The copy outlives the variant, which frees its own string on return.
        return com::Bstr::copyOf(text.get().bstrVal);
    }
    return com::Bstr();
}

HRESULT CDataStructure::get_Phase(BSTR* bstrPhase) {
    return text("CDataStructure::get_Phase", "STDMETHODIMP CDataStructure::get_Phase(BSTR *bstrPhase)",
                bstrPhase, phase_, [&] { return readText(vocabulary::kPhase); });
}

HRESULT CDataStructure::get_Location(BSTR* bstrLocation) {
    return text("CDataStructure::get_Location",
                "STDMETHODIMP CDataStructure::get_Location(BSTR *bstrLocation)", bstrLocation,
                location_, [&] { return readText(vocabulary::kLocation); });
}

HRESULT CDataStructure::get_ParameterDefinition(BSTR* bstrParameterDefinition) {
    return text("CDataStructure::get_ParameterDefinition",
                "STDMETHODIMP CDataStructure::get_ParameterDefinition(BSTR "
                "*bstrParameterDefinition)",
                bstrParameterDefinition, parameterDefinition_,
                [&] { return lookupDefinition(vocabulary::kParameterDefinitionXML); });
}

HRESULT CDataStructure::get_BitMapping(BSTR* bstrBitMapping) {
    return text("CDataStructure::get_BitMapping",
                "STDMETHODIMP CDataStructure::get_BitMapping(BSTR *bstrBitMapping)",
                bstrBitMapping, bitMapping_,
                [&] { return lookupDefinition(vocabulary::kBitmappingXML); });
}

}  // namespace metadata
