// What the transfer tests on a bus share: the bus rig (bus_rig.h) as a test fixture, with the
// messages the service posts recorded.
#pragma once

#include <gtest/gtest.h>

#include "bus_rig.h"
#include "kernel_testsupport/message_recorder.h"
#include "transfer_fixtures.h"

namespace transfer::test {

class TransferBusTest : public ::testing::Test, public TransferBusRig {
  protected:
    ~TransferBusTest() override {
        // The device closes while the recorder still takes what it posts.
        if (device) device->Close();
        device = nullptr;
    }

    kernel::testsupport::MessageRecorder recorder;
};

}  // namespace transfer::test
