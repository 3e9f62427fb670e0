// CProductTable: the metadata component's product records, keyed by product identifier.
//
// Contract
// - Keys are ordered by their UTF-16 code units compared as unsigned numbers, a key before
//   every longer key it begins; letter case counts. The table holds one reference per record.
// - CreateProduct makes a new record (CProductInfo::CreateInstance) under the key, releasing
//   a record the key held before, and gives the caller a reference of its own; a record that
//   cannot be made is raised with the creator's HRESULT and the table stays as it was.
// - FindProduct gives the record under exactly that key (a new reference), or null.
// - GetAllProducts gives a new "Halvard.QzCollection" with every record's IDispatch
//   (VT_DISPATCH), in key order.
// - ReleaseAll releases every record in key order and empties the table; records that a
//   client holds live on.
// - No lock: the component fills the table while it is built and otherwise calls it only
//   under its method lock.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "product_info.h"

namespace metadata {

class CProductTable {
  public:
    CProductTable() = default;
    ~CProductTable() { ReleaseAll(); }
    CProductTable(const CProductTable&) = delete;
    CProductTable& operator=(const CProductTable&) = delete;

    // `classes` (may be null) makes the record's kernel services; see CKernelServiceClasses.
    com::Ptr<CProductInfo> CreateProduct(std::u16string_view productId,
                                         CKernelServiceClasses* classes = nullptr);
    com::Ptr<CProductInfo> FindProduct(std::u16string_view productId) const;
    com::Ptr<IQzCollection> GetAllProducts() const;
    void ReleaseAll();
    bool empty() const { return records_.empty(); }
    void swap(CProductTable& other) noexcept { records_.swap(other.records_); }

  private:
    // std::u16string compares char16_t as unsigned numbers, a prefix first.
    std::map<std::u16string, com::Ptr<CProductInfo>> records_;
};

}  // namespace metadata
