/*
 * Reads a constant item's value from the symbolic data on each call and hands it out as a newly
 * made text that the caller must free.
 */
#include "constant_entity.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "entity_messages.h"
#include "kernel/error_report.h"

namespace caldata {

HRESULT CConstantEntity::get_ScaledValue(BSTR* value) {
    std::lock_guard hold(entityLock_);
    traceMethod(entityLogger(), "CConstantEntity::get_ScaledValue", __FILE__, __LINE__);
    return kernel::guardMethod("CConstantEntity::get_ScaledValue", CLSID_QzCalConstant,
                               [&]() -> HRESULT {
        if (!value) return E_POINTER;
        *value = nullptr;
        // An entity without a node ends in the same error as one whose item is missing.
        com::Ptr<IQzSymbolicData> item = node() ? GetSymbolicData() : nullptr;
        if (!item)
            kernel::raiseError(E_FAIL, iidOf<IQzCalValueEntity>(),
                               "No constant value found for this entity.");
        com::Variant constant;
        com::check(item->get_NonAddressableData(constant.out()));
        // The user's locale shapes the text, so 1.5 may come out as "1,5". If the conversion
        // fails, the caller's pointer stays null.
        com::Variant text;
        com::check(VariantChangeTypeEx(text.out(), &constant.get(), LOCALE_USER_DEFAULT, 0,
                                       VT_BSTR));
        *value = com::Bstr::copyOf(text.get().bstrVal).detach();
        return S_OK;
    });
}

}  // namespace caldata
