// Test equipment of the operators that steer evaluation: a byte memory read through a test
// operator that behaves as a device read (a fresh read at every prepare, optionally answered
// only after a device cycle, each read counted), and a run that plays the executor's cycles
// of one position until no expression waits.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "value_ops_fixture.h"

namespace ops_test {

inline constexpr int32_t kPeekKind = 206;
inline constexpr uint8_t kPeekCode = 38;  // unassigned by the table
inline constexpr int32_t kStatusKind = 207;
inline constexpr uint8_t kStatusCode = 67;  // unassigned by the table

// The bytes PEEK reads and the reads per address.
struct Memory {
    std::vector<uint8_t> bytes;
    std::map<uint16_t, int> reads;
    bool deviceLike = false;  // answer only after one announcing and one device cycle
};
Memory& memory();

// PEEK(address): the byte at the address, read again after every prepare.
inline std::string peek(uint16_t address) {
    return tvldata::operatorRecord(kPeekCode, 0, 0, {address});
}
// STATUS[P]: fails with status P; P = 0 gives the value 1 (UCHAR).
inline std::string status(TVLStatus s) {
    return tvldata::operatorRecord(kStatusCode, tvldata::kEncParam2, uint32_t(s), {});
}

// The executor's cycles at one position: prepare, then an announcing cycle and the device
// cycle wanted, until the expression no longer waits.
class Cycles : public tvlEvalContext {
  public:
    uint32_t pass() const override { return pass_; }
    void raiseDeviceClasses(uint32_t classes) override { wanted_ = std::max(wanted_, classes); }
    short testAndSetVisited(uint16_t id) override { return short(!visited_.insert(id).second); }
    void clearVisited() override { visited_.clear(); }

    TVLStatus read(tvlMARBELElem& root) {
        clearVisited();
        root.prepare(*this, 1);
        wanted_ = 0;
        cycles = 0;
        TVLStatus s = TVL_NO_ERROR;
        do {
            pass_ = wanted_;
            wanted_ = 0;
            clearVisited();
            s = root.evaluate(*this);
            ++cycles;
        } while (s == TVL_COMP_INC && cycles < 1000);
        return s;
    }
    int cycles = 0;

  private:
    uint32_t pass_ = 0;
    uint32_t wanted_ = 0;
    std::set<uint16_t> visited_;
};

// An expression loaded from records, kept for a test.
struct Loaded {
    explicit Loaded(const std::vector<std::string>& records, uint16_t root = 1) : x(records) {
        e = x.load(root, &status);
    }
    ~Loaded() {
        if (e != nullptr) e->release(0);
    }
    tvlMARBELElem* at(uint16_t id) { return x.store().find(id); }

    Expression x;
    TVLStatus status = TVL_NO_ERROR;
    tvlMARBELElem* e = nullptr;
};

}  // namespace ops_test
