// What the data-link tests share: the library started on the clock driver, and the service
// held by the test thread so that it runs the service passes itself.
#pragma once

#include <gtest/gtest.h>

#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "kernel/os_lock.h"
#include "kernel/service.h"

namespace datalink::tests {

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(library.started()); }

    testing::ClockDriver clock;
    testing::LibraryScope library;
};

// The service running while the test thread holds channel 2: the service thread waits for the
// channel, and the test runs the passes (as a blocking wnxProcessSet does).
class ServicePasses {
  public:
    ServicePasses() {
        EXPECT_EQ(svcAcquire(), 0);
        EXPECT_EQ(osLock(kChannelApi), kLockTaken);
    }
    ~ServicePasses() {
        osUnlock(kChannelApi);
        svcRelease();
    }
    ServicePasses(const ServicePasses&) = delete;
    ServicePasses& operator=(const ServicePasses&) = delete;

    void pass(uint16_t housekeeping = 0) { svcPass(housekeeping); }
};

}  // namespace datalink::tests
