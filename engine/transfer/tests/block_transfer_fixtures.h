// What the block layout and block transfer tests share: the components a calibration built in
// memory needs, such a calibration, and jobs of each family.
#pragma once

#include <string>

#include "calibration_builder.h"
#include "com/bstr.h"
#include "transfer_fixtures.h"

namespace transfer::test {

// A job of the family named by `wend` (a WendVersion word) for `product`, with `rest` inside.
inline std::u16string blockJob(const std::string& wend, const std::string& product = "TQM",
                               const std::string& rest = "") {
    return com::Bstr("<YORL><ProductID>" + product + "</ProductID><WendVersion>" + wend +
                     "</WendVersion>" + rest + "</YORL>")
        .str();
}

class TransferBlockTest : public TransferTest, public CalibrationBuilder {
  protected:
    TransferBlockTest()
        : TransferTest({"libarbolt.so", "libquenfold.so", "libscrivel.so", "libharnix.so",
                        "liblumbrix.so", "libbrastle.so", "libmoduledouble.so"}) {
        freshCalibration();
    }
};

}  // namespace transfer::test
