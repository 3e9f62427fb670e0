// The state of the interface API stand-in the unit tests load in place of libkavolib.so: what
// its exports were called with, what they answer, and the communication trace items they hand
// out. The test binds FakeKavolibState from the same loaded file the client uses.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake_kavolib {

struct Call {
    std::string name;
    std::vector<uint8_t> data;  // telegram parameter, ECU telegram or ECU parameters
    int32_t value = 0;          // a length, key value or handle
};

// One answer of KavoComTrcGetItem.
struct TraceAnswer {
    int16_t result = 0;
    int32_t ctStatus = 0;
    std::vector<uint8_t> item;  // empty: no item
};

struct State {
    std::mutex lock;
    std::vector<Call> calls;
    std::map<std::string, int16_t> failures;  // export name -> its result instead of 0
    bool initialised = false;                 // KavoAdmInit made
    bool activated = false;
    int32_t contexts = 0;    // bound by KavoInit, not yet ended
    uint32_t busyPolls = 1;  // status-1 answers before each program ends
    uint32_t busyLeft = 0;
    int16_t programError = 0;  // non-zero: programs end with status 2 and this
    int32_t kl30kl15 = 7;
    std::deque<TraceAnswer> trace;  // handed out in order; then status 4
    std::deque<std::vector<uint8_t>> handedOut;

    void clear() {
        calls.clear();
        failures.clear();
        initialised = activated = false;
        contexts = 0;
        busyPolls = 1;
        busyLeft = 0;
        programError = 0;
        kl30kl15 = 7;
        trace.clear();
        handedOut.clear();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.name);
        return out;
    }
};

}  // namespace fake_kavolib

using FakeKavolibStateFn = fake_kavolib::State* (*)();
