// Test support of the adapter driver tests: the library on the clock driver with its service
// running, the handle records a test opens (released at its end: receivers, then clients, then
// adapters), and a recorder of send completions.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "adapters/hal.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "kernel/service.h"

namespace datalink::tests {

class AdapterFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(svcAcquire(), 0); }
    void TearDown() override {
        releaseHandles();
        svcRelease();
    }
    void releaseHandles() {
        for (HalReceiver* r : receivers) halDestroyReceiver(r);
        receivers.clear();
        for (HalClient* c : clients) halCloseClient(c);
        clients.clear();
        if (adapter) halDisconnect(adapter);
        adapter = nullptr;
        for (HalAdapter* a : adapters) halDisconnect(a);
        adapters.clear();
    }

    testing::ClockDriver clock;
    testing::LibraryScope library;
    wnxDeviceOptions options{};
    wnxDlaInfo info{};
    HalAdapter* adapter = nullptr;
    std::vector<HalAdapter*> adapters;  // tests with more than one
    std::vector<HalClient*> clients;
    std::vector<HalReceiver*> receivers;
};

// Send completions, given as the send's user data with `record` as its callback.
class Completions {
  public:
    static void record(void* self, int32_t status) {
        auto* c = static_cast<Completions*>(self);
        std::lock_guard lock(c->mutex_);
        c->statuses_.push_back(status);
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return statuses_.size();
    }
    std::vector<int32_t> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

  private:
    std::mutex mutex_;
    std::vector<int32_t> statuses_;
};

}  // namespace datalink::tests
