// What the bus tests of the simulated modules and of the engines above them make alike: a tool's
// device configuration on a PEAK net or an RP1210A vendor library, and a Wend 4.5 calibration
// data server. For tests and benchmarks: a failing step throws com::ComError with the thread's
// error information.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "image/harnix.h"
#include "symtree/symbolic_tree.h"

namespace ecmsim::testing {

// A J1939 device configuration of a tool at F9 talking to the module at `node` through
// `adapter` (the adapter's element under J1939).
inline std::string j1939DeviceConfiguration(const std::string& adapter, uint8_t node) {
    char destination[3];
    std::snprintf(destination, sizeof destination, "%02X", node);
    return "<wnxDeviceConfiguration><protocol><J1939>" + adapter +
           "</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
           "<destinationAddress>" +
           destination +
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

// The device configuration of a tool at F9 talking to the module at `node` on `net`.
inline std::string peakDeviceConfiguration(const std::string& net, uint8_t node) {
    return j1939DeviceConfiguration("<PeakSys><Net_Name>" + net + "</Net_Name></PeakSys>", node);
}

// The device configuration of a tool on the RP1210A vendor library `library`: on J1939 at F9
// talking to the module at `node`, the vendor carrying whole messages (no transport emulation);
// on J1708 with the old protocol's instruction protocol `instructionProtocol`.
inline std::string rp1210DeviceConfiguration(
    const std::string& library, bool j1939, uint8_t node,
    const char* instructionProtocol = "BRASTLE_MFPJ1708_16") {
    const std::string adapter = "<RP1210a><Dll_Name>" + library +
                                "</Dll_Name><ServiceID>1</ServiceID>"
                                "<WnxTransportLevel>0</WnxTransportLevel></RP1210a>";
    if (j1939) return j1939DeviceConfiguration(adapter, node);
    return "<wnxDeviceConfiguration><protocol><J1708>" + adapter + "</J1708><InstructionProtocol>" +
           instructionProtocol + "</InstructionProtocol></protocol></wnxDeviceConfiguration>";
}

// A data server of `level` ("Wend45", "Wend38") over `source` with `tree`, the module's order
// most significant first.
inline com::Ptr<IQzAmbrel> levelServer(IDispatch* source, IQzSymbolicTree* tree,
                                       const std::string& level) {
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    com::check(harnix->put_DataSource(source));
    auto made = com::create<IQzAmbrel>("Halvard.QzAmbrel");
    com::check(made->put_ByteOrder(tagQzByteOrder::MSB));
    com::check(made->put_Configuration(com::Bstr("<Wend_Level>" + level + "</Wend_Level>")));
    com::check(made->put_Harnix(harnix.get()));
    com::check(made->put_SymbolicTree(tree));
    return made;
}

// A Wend 4.5 data server over `source` with `tree`.
inline com::Ptr<IQzAmbrel> wend45Server(IDispatch* source, IQzSymbolicTree* tree) {
    return levelServer(source, tree, "Wend45");
}

}  // namespace ecmsim::testing
