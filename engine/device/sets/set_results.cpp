// The set item look-up and the whole-set result helper; see set_results.h.
#include "sets/set_results.h"

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"

namespace brastle {

// Finds set items by position and stamps one result on a whole set. SetResultOfAllItems fetches
// its items through SetItemAt, which returns null for an object of the wrong kind and throws for a
// failing collection call. The loop passes over both cases.
com::Ptr<IQzSetItem> SetItemAt(IQzCollection* items, int32_t location) {
    com::Variant item;
    com::check(items->get_Item(com::Variant(location).get(), item.out()));
    IUnknown* object = nullptr;
    if (item.vt() == VT_DISPATCH) object = item.get().pdispVal;
    if (item.vt() == VT_UNKNOWN) object = item.get().punkVal;
    if (!object) return nullptr;
    return com::Ptr<IUnknown>(object).as<IQzSetItem>();
}

void SetResultOfAllItems(IQzSetRequest* set, HRESULT result) noexcept {
    try {
        com::Ptr<IQzCollection> items;
        if (!set || FAILED(set->get_Requests(items.put())) || !items) return;
        int32_t count = 0;
        if (FAILED(items->get_Count(&count))) return;
        // Only the severity bit counts: 0x800402F3 gives "Fail", while 0x000402F0 gives "Success".
        const com::Bstr text(FAILED(result) ? u"Fail" : u"Success");
        for (int32_t location = 0; location < count; ++location) {
            com::Ptr<IQzSetItem> item;
            // Caught per item, so that one failing location does not keep the later ones from
            // being marked.
            try {
                item = SetItemAt(items.get(), location);
            } catch (const com::ComError&) {
                continue;
            }
            if (!item) continue;
            item->put_Result(result);
            item->put_ResultText(text.get());
        }
    } catch (...) {
        // The set's own failure is what the caller reports.
    }
}

}  // namespace brastle
