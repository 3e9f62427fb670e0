// Numbers out of entities; see entity_values.h.
#include "entity_values.h"

#include <cmath>

#include "com/com_error.h"
#include "kernel/error_report.h"
#include "transfer/yorl_ids.h"

namespace transfer {

com::Ptr<IQzCalValueEntity> ArrayElementValue(IQzCalArrayEntity* array, const char* missingText) {
    com::Ptr<IQzTreeNode> element;
    auto node = com::Ptr<IQzCalArrayEntity>(array).as<IQzTreeNode>();
    if (node) node->get_FirstChild(element.put());
    com::Ptr<IQzCalValueEntity> value = element ? element.as<IQzCalValueEntity>() : nullptr;
    if (!value) kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", missingText);
    return value;
}

uint32_t WholeScaledValue(IQzCalValueEntity* value) {
    if (auto addressable = com::Ptr<IQzCalValueEntity>(value).as<IQzCalAddressableEntity>())
        com::check(addressable->ClearAddressCache(), addressable.get(),
                   iidOf<IQzCalAddressableEntity>());
    double scaled = 0;
    com::check(value->get_ScaledFloat(&scaled), value, iidOf<IQzCalValueEntity>());
    return uint32_t(int64_t(std::trunc(scaled)));
}

}  // namespace transfer
