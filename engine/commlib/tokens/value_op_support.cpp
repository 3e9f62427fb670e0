// The value operators' shared stores and byte helpers.
#include "value_op_support.h"

#include <algorithm>

namespace commlib_ops {

TVLStatus tvlCopyBytes(const tvlValue& v, tvlWorkBuffer& out) {
    // A failed heap allocation leaves data() null, so this test has to come before the copy.
    if (!out.ok()) return TVL_MEM_ERR;
    // The count passed is 16 bits wide: without the cap, a buffer of 65536 bytes would be cast to
    // a count of 0.
    return v.getValue(out.data(), uint16_t(std::min<size_t>(out.size(), 0xFFFF)));
}

uint32_t tvlLoadLittleEndian(const unsigned char* bytes, size_t count) {
    uint32_t v = 0;
    // Starts at the last byte, the most significant: 0x22, 0x33 gives 0x33, then 0x3322. Beyond
    // four bytes, the higher ones are shifted out; a count of 0 gives 0.
    for (size_t i = count; i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

tvlValue tvlNumberAs(const tvlValue& v, TVLDataType type) {
    switch (type) {
        case TVL_UCHAR:
            return tvlValue(v.asUint8());
        case TVL_CHAR:
            return tvlValue(v.asInt8());
        case TVL_USHORT:
            return tvlValue(v.asUint16());
        case TVL_SHORT:
            return tvlValue(v.asInt16());
        case TVL_ULONG:
            return tvlValue(v.asUint32());
        case TVL_LONG:
            return tvlValue(v.asInt32());
        case TVL_FLOAT:
            return tvlValue(v.asFloat(0));
        case TVL_DOUBLE:
            return tvlValue(v.asDouble(0));
        default:
            return tvlValue();
    }
}

TVLStatus tvlStoreResult(tvlMARBELElem& e, const tvlValue& v) {
    const tvlTypeSize declared = e.value().getRawType();
    // A LONG 300 bound for a UCHAR element becomes 44, its low byte.
    if (declared.isNumeric() && v.getRawType() != declared) {
        tvlValue converted = tvlNumberAs(v, declared.type);
        // The conversion builds a new value from the number alone, so the read status is carried
        // over separately before the store.
        converted.setReadStatus(v.getReadStatus());
        return e.setValue(converted);
    }
    return e.setValue(v);
}

}  // namespace commlib_ops
