// Numbers out of entities; see entity_values.h.
#include "entity_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "com/com_error.h"
#include "kernel/error_report.h"
#include "transfer/yorl_ids.h"

namespace transfer {

// Turns entities and text into whole numbers for other transfer code. An array's first child is
// fetched as a value entity, and a value's scaled float is then cut to an integer; the text parser
// stands apart and touches no entity. Nothing is remembered between calls.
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
    // Going through int64_t lets a negative number wrap in a defined way: -1.5 is cut to -1 and
    // returned as 0xFFFFFFFF.
    return uint32_t(int64_t(std::trunc(scaled)));
}

int32_t LeadingDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    // Holding the value at 2147483648 on each round keeps a long digit string from overflowing,
    // yet still lets "-2147483648" through; the same digits without a sign are clamped to
    // 2147483647 at the end.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'),
                                  int64_t(std::numeric_limits<int32_t>::max()) + 1);
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace transfer
