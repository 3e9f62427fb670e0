// What the bus tests of the simulated modules and of the engines above them make alike: a tool's
// device configuration on a PEAK net, and a Wend 4.5 calibration data server. For test sources
// only (it checks with GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "image/harnix.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/thread_error.h"

namespace ecmsim::testing {

// The device configuration of a tool at F9 talking to the module at `node` on `net`.
inline std::string peakDeviceConfiguration(const std::string& net, uint8_t node) {
    char destination[3];
    std::snprintf(destination, sizeof destination, "%02X", node);
    return "<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>" + net +
           "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
           "<sourceAddress>F9</sourceAddress><destinationAddress>" +
           destination +
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

// A Wend 4.5 data server over `source` with `tree`, the module's order most significant first.
inline com::Ptr<IQzAmbrel> wend45Server(IDispatch* source, IQzSymbolicTree* tree) {
    const auto errorText = [] { return testsupport::takeThreadError().description; };
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    EXPECT_EQ(harnix->put_DataSource(source), S_OK) << errorText();
    auto made = com::create<IQzAmbrel>("Halvard.QzAmbrel");
    EXPECT_EQ(made->put_ByteOrder(tagQzByteOrder::MSB), S_OK);
    EXPECT_EQ(made->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
    EXPECT_EQ(made->put_Harnix(harnix.get()), S_OK);
    EXPECT_EQ(made->put_SymbolicTree(tree), S_OK);
    return made;
}

}  // namespace ecmsim::testing
