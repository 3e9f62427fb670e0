// The product table.
#include "product_table.h"

#include "com/activation.h"

namespace metadata {

// Keeps product records in an ordered map that shares ownership with its callers: creation and
// lookup hand out counted pointers, and the listing walks the map in key order.
com::Ptr<CProductInfo> CProductTable::CreateProduct(std::u16string_view productId,
                                                    CKernelServiceClasses* classes) {
    CProductInfo* raw = nullptr;
    const HRESULT hr = CProductInfo::CreateInstance(&raw, classes);
    if (FAILED(hr)) throw com::ComError(hr);
    com::Ptr<CProductInfo> record(raw);
    // Replacing the entry releases the record the key held before.
    records_[std::u16string(productId)] = record;
    return record;
}

com::Ptr<CProductInfo> CProductTable::FindProduct(std::u16string_view productId) const {
    // The map is searched by std::u16string, hence the copy of the view. find adds no entry on a
    // miss, as operator[] would.
    const auto found = records_.find(std::u16string(productId));
    return found == records_.end() ? nullptr : found->second;
}

com::Ptr<IQzCollection> CProductTable::GetAllProducts() const {
    com::Ptr<IQzCollection> all;
    com::check(com::createInstance("Halvard.QzCollection", all));
    for (const auto& [key, record] : records_) {
        IDispatch* dispatch = static_cast<IQzProductInfo*>(record.get());
        com::check(all->Add(com::Variant(dispatch).get()));
    }
    return all;
}

void CProductTable::ReleaseAll() {
    // Releasing one by one fixes the key order, which clear() alone does not promise.
    for (auto& [key, record] : records_) record.reset();
    records_.clear();
}

}  // namespace metadata
