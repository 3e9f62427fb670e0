// The filter collection: append, clear, read by index, enumerate a snapshot.
#include "filter_collection.h"

#include "method_shape.h"

namespace postlet {

HRESULT CFilters::Add(IQzFilter* filter) {
    return guardCall("CFilters::Add", classInfo.clsid, [&] {
        // Refusing null here keeps every stored entry a real filter, so `get_Item` and the
        // enumerator can hand entries on without testing them.
        if (!filter)
            kernel::raiseError(E_POINTER, iidOf<IQzFilters>(),
                               "The pointer supplied for the message filter was empty.");
        filters_.append(filter);
    });
}

HRESULT CFilters::Clear() {
    return guardCall("CFilters::Clear", classInfo.clsid, [&] { filters_.clear(); });
}

HRESULT CFilters::get_Count(int32_t* count) {
    return guardGet("CFilters::get_Count", classInfo.clsid, iidOf<IQzFilters>(), count,
                    [&] { *count = filters_.count(); });
}

HRESULT CFilters::get__NewEnum(IUnknown** enumerator) {
    return guardGet("CFilters::get__NewEnum", classInfo.clsid, iidOf<IQzFilters>(), enumerator,
                    [&] {
                        // The snapshot is taken once and converted completely before an enumerator
                        // exists. If a filter cannot be converted, the call fails as a whole
                        // instead of yielding a shorter list.
                        std::vector<com::Variant> values;
                        if (!dispatchValues(filters_.snapshot(), values))
                            kernel::raiseError(E_FAIL, iidOf<IQzFilters>(),
                                               "Failed to convert to a dispatch pointer.");
                        *enumerator = newEnumerator(std::move(values), iidOf<IQzFilters>());
                    });
}

HRESULT CFilters::get_Item(int32_t index, IQzFilter** filter) {
    return guardGet("CFilters::get_Item", classInfo.clsid, iidOf<IQzFilters>(), filter, [&] {
        com::Ptr<IQzFilter> found;
        // Range test and fetch are one call, so no `Clear` from another thread can fall between
        // them. With three filters, 1 to 3 succeed while 0 and 4 give E_INVALIDARG. `detach` then
        // passes the reference to the caller, who must release it.
        if (!filters_.at(index, found))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFilters>(), "The index is out of range.");
        *filter = found.detach();
    });
}

}  // namespace postlet
