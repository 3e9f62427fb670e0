// The heavy-duty module through the tool's real device control, as its tests and those of the
// models built on it drive it: writes as the calibrators make them, commands, the node's log.
#pragma once

#include <string>
#include <vector>

#include "bus_fixture.h"
#include "ecmsim/heavy_duty.h"
#include "util/crc_kermit.h"

namespace ecmsim::testing {

inline constexpr char kHeavyDutyPassword[] = "K7x2Q9";

// A module's bytes followed by their CRC, high byte first.
inline Bytes closedModule(Bytes bytes) {
    const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
    bytes.push_back(uint8_t(crc >> 8));
    bytes.push_back(uint8_t(crc));
    return bytes;
}

class EcmsimHeavyDutyBus : public BusTest {
  protected:
    explicit EcmsimHeavyDutyBus(const NodeOptions& options = {}) : BusTest(options) {}

    // Writes as the calibrators make them, with write method 1.
    void write(int32_t name, const Bytes& bytes) { writeAs(MFP_WRITE_DATA_BY_NTN, name, bytes); }
    void writeAt(uint32_t address, const Bytes& bytes) {
        writeAs(MFP_WRITE_DATA_BY_ADDR, int32_t(address), bytes);
    }
    void writeAs(tagMfpWriteTypeEnum type, int32_t target, const Bytes& bytes) {
        auto request = BusTest::write(type, target, 0, bytes);
        request.as<IQzMfpWriteRequest>()->put_WriteMethod(MFP_WRITE_DEVELOP_MEM);
        ASSERT_EQ(process(request.get()), S_OK) << errorText();
    }
    void run(tagMfpCommandEnum number) {
        ASSERT_EQ(process(command(number).get()), S_OK) << errorText();
    }
    std::vector<std::string> operations() {
        return binding_->withNode([](EcmNode& n) { return n.log().operations; });
    }
    Bytes idWord() {
        return binding_->withNode(
            [](EcmNode& n) { return n.model().memory(heavyDutyName(0xB), 2); });
    }
};

inline NodeOptions heavyDutyJ1708() {
    NodeOptions options;
    options.link = moduledouble::Link::J1708;
    options.oldMfp.password = kHeavyDutyPassword;
    return options;
}

class EcmsimHeavyDutyJ1708Bus : public EcmsimHeavyDutyBus {
  protected:
    EcmsimHeavyDutyJ1708Bus() : EcmsimHeavyDutyBus(heavyDutyJ1708()) {}
};

}  // namespace ecmsim::testing
