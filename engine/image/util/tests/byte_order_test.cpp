// ConvertByteOrder: when the bytes are kept and when they are reversed.
#include "util/byte_order.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(UtilByteOrder, KeepsOrReversesTheLowBytes) {
    struct Case {
        uint32_t value, size, valueOrder, mask, hostOrder, expected;
    } const cases[] = {
        {0x11223344, 4, kOrderMsb, 0, kOrderLsb, 0x44332211},
        {0x11223344, 3, kOrderMsb, 0, kOrderLsb, 0x00443322},
        {0x11223344, 3, kOrderLsb, 0, kOrderLsb, 0x00223344},  // low three bytes, top byte 0
        {0x00001234, 2, kOrderMsb, 0, kOrderLsb, 0x00003412},
        {0x000000AB, 1, kOrderMsb, 0, kOrderLsb, 0x000000AB},
        {0x11223344, 2, kOrderMsb, kOrderLsb, kOrderLsb, 0x00003344},  // the mask names the host
        {0x11223344, 2, kOrderLsb, kOrderMsb, kOrderLsb, 0x00004433},  // the mask overrides
        {0x11223344, 4, 0, 0, kOrderLsb, 0x44332211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " size " << c.size);
        EXPECT_EQ(ConvertByteOrder(c.value, c.size, c.valueOrder, c.mask, c.hostOrder), c.expected);
    }
}

TEST(UtilByteOrder, RefusesSizesOutsideOneToFour) {
    for (uint32_t size : {0u, 5u}) {
        try {
            ConvertByteOrder(1, size, kOrderMsb, 0, kOrderLsb);
            ADD_FAILURE() << size;
        } catch (const ByteCountError& error) {
            EXPECT_EQ(error.hresult(), E_INVALIDARG);
        }
    }
}

}  // namespace
}  // namespace util
