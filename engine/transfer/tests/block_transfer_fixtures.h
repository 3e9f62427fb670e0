// What the block layout and block transfer tests share: the components a calibration built in
// memory needs and such a calibration, with the jobs of each family (calibration_builder.h).
#pragma once

#include "calibration_builder.h"
#include "transfer_fixtures.h"

namespace transfer::test {

class TransferBlockTest : public TransferTest, public CalibrationBuilder {
  protected:
    TransferBlockTest()
        : TransferTest({"libarbolt.so", "libquenfold.so", "libscrivel.so", "libharnix.so",
                        "liblumbrix.so", "libbrastle.so", "libmoduledouble.so"}) {
        freshCalibration();
    }
};

}  // namespace transfer::test
