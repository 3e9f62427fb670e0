// What the request-engine tests on J1708 devices share: devices opened with the library's MID
// and the ECU's MID, the messages the library sent (MID first) and messages from the ECU.
#pragma once

#include "req_engine_fixture.h"

namespace datalink::tests {

inline constexpr uint8_t kLocalMid = 0xAC;
inline constexpr uint8_t kEcuMid = 0x80;
inline constexpr int kJ1708Entry = 0;
inline constexpr int kJ1587Entry = 5;

class J1708DeviceTest : public ReqEngineDeviceTest {
  protected:
    WNX_DEVICE openJ1708(uint8_t priority = 6, int32_t port = 1, int32_t dlaType = 3) {
        wnxDeviceOptions options{};
        EXPECT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, dlaType, &options), 0);
        options.j1708.priority = priority;
        WNX_DEVICE device = 0;
        EXPECT_EQ(open(&device, WNX_J1708, kLocalMid, kEcuMid, &options, port, dlaType), 0);
        return device;
    }
    // The messages the library sent, MID first.
    std::vector<Bytes> messages() {
        std::vector<Bytes> out;
        for (const loopbus::Frame& f : sent()) {
            Bytes m{f.address[1]};
            m.insert(m.end(), f.data.begin(), f.data.end());
            out.push_back(m);
        }
        return out;
    }
    void fromEcu(const Bytes& afterMid) { inject({6, kEcuMid, 0, 0, 0, 0, 0}, afterMid); }
    static Bytes message(uint8_t pid, size_t length) {
        Bytes m{kLocalMid, pid};
        for (size_t i = 2; i < length; ++i) m.push_back(uint8_t(i));
        return m;
    }
};

}  // namespace datalink::tests
