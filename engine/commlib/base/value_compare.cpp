// Comparing values in the type they meet in, and the emptiness test behind !, && and ||.
#include <cstring>

#include "commlib/ref_count.h"
#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

template <class T>
short sign(const T& a, const T& b) {
    // Uses only <, so a NaN on either side gives 0.
    return a < b ? -1 : b < a ? 1 : 0;
}

// Byte strings: the common prefix decides; then the longer one is greater when it has a
// non-zero byte beyond the other's end (trailing zero bytes do not count).
short compareBytes(const unsigned char* a, uint16_t aSize, const unsigned char* b, uint16_t bSize) {
    // Bytes compare unsigned. {2} is greater than {1, 9} by its first byte; {1, 2} equals {1, 2,
    // 0, 0} but is less than {1, 2, 0, 5}.
    const uint16_t common = aSize < bSize ? aSize : bSize;
    for (uint16_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    for (uint16_t i = common; i < aSize; ++i)
        if (a[i] != 0) return 1;
    for (uint16_t i = common; i < bSize; ++i)
        if (b[i] != 0) return -1;
    return 0;
}

}  // namespace

short tvlValue::compare(const tvlValue& a, const tvlValue& b) {
    const TVLDataType t = a.type_.commonType(b.type_).type;
    // Values without a common type answer 1 in either order, so here 1 means only "not equal".
    // Pointers meet only pointers.
    if (t < TVL_ANY32 || t > TVL_POINTER) return 1;
    switch (t) {
        case TVL_ULONG:
        case TVL_ANY32: {
            unsigned long x, y;
            a.getValue(x);
            b.getValue(y);
            return sign(x, y);
        }
        case TVL_POINTER:
            // Compared as integers, because < on unrelated pointers has no guaranteed order.
            return sign(reinterpret_cast<uintptr_t>(a.asPointer()),
                        reinterpret_cast<uintptr_t>(b.asPointer()));
        case TVL_FLOAT:
        case TVL_DOUBLE:
            // TVL_LONG against TVL_ULONG also lands here, as the two meet in TVL_DOUBLE, so -1 is
            // correctly less than 4000000000.
            return sign(a.asDouble(0), b.asDouble(0));
        case TVL_TEXT: {
            // Keeps both buffers locked while strcmp runs. It stops at the first zero byte, so the
            // declared sizes play no part.
            BufferGuard guard(a, b);
            const int c = std::strcmp(a.asText(), b.asText());
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case TVL_BINARY: {
            BufferGuard guard(a, b);
            // Stands in for a missing buffer with size 0, which therefore equals any byte string
            // of zeros.
            static const unsigned char kNone[1] = {0};
            const unsigned char* x = a.asBinary();
            const unsigned char* y = b.asBinary();
            return compareBytes(x ? x : kNone, x ? a.type_.size : 0, y ? y : kNone,
                                y ? b.type_.size : 0);
        }
        case TVL_ABSTIME:
            // Absolute times are not ordered: even a value against itself gives 1.
            return 1;
        case TVL_RELTIME:
            return sign(a.asRelTime().totalMilliseconds(), b.asRelTime().totalMilliseconds());
        default: {
            // The remaining integer types, signed ones and the narrower unsigned ones, all fit a
            // long.
            long x, y;
            a.getValue(x);
            b.getValue(y);
            return sign(x, y);
        }
    }
}

short tvlValue::operator!() const {
    const TVLDataType t = type_.type;
    // Types outside the range count as empty, and so does a missing buffer below.
    if (t < TVL_ANY32 || t > TVL_POINTER) return 1;
    BufferGuard guard(*this);
    const unsigned char* data = asBinary();
    if (data == nullptr) return 1;
    switch (t) {
        case TVL_FLOAT:
        case TVL_DOUBLE:
            // -0.0 counts as empty, a NaN does not.
            return asDouble(0) == 0.0;
        case TVL_TEXT:
            return data[0] == '\0';
        case TVL_BINARY:
            // A byte string of size 0 skips the loop and is empty.
            for (uint16_t i = 0; i < type_.size; ++i)
                if (data[i] != 0) return 0;
            return 1;
        case TVL_ABSTIME:
            return 1;
        case TVL_RELTIME: {
            const tvlRelTime r = asRelTime();
            return r.seconds == 0 && r.milliseconds == 0;
        }
        case TVL_POINTER:
            return asPointer() == nullptr;
        default:
            // Only integer types reach this case, so the width is 1, 2 or 4.
            return loadLe(data, integerWidth(t)) == 0;
    }
}
