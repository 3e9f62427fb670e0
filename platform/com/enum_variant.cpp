// IEnumVARIANT over a snapshot of variants.
#include "com/enum_variant.h"

#include "enum_snapshot.h"

namespace com {
namespace {

struct VariantItems {
    using Interface = IEnumVARIANT;
    using Out = VARIANT;
    using Kept = Variant;
    // The slot in the caller's array may hold arbitrary bytes, so VariantInit first makes it
    // VT_EMPTY and copyTo does not meet a stale type tag or pointer.
    static HRESULT copyOut(const Variant& item, VARIANT& out) {
        VariantInit(&out);
        return item.copyTo(&out);
    }
};

}  // namespace

Ptr<IEnumVARIANT> makeEnumVariant(std::vector<Variant> items, IUnknown* owner) {
    Ptr<IEnumVARIANT> out;
    detail::SnapshotEnum<VariantItems>::make(std::move(items), out.put(), owner);
    return out;
}

}  // namespace com
