// Small calibration files of each level, written by the tests: the level 2.0 golden file and
// builders of level 3.8 and 4.5 files whose file checksum is computed here (withFileChecksum),
// not by the writer under test.
#pragma once

#include <string>
#include <vector>

#include "image_fixtures.h"

namespace image::test {

// The golden file: its checksum 0x23C0 stands byte-swapped in line 1.
inline const std::vector<std::string> kGolden = {":04C023FF0100000019", ":020000100102EB",
                                                 ":020100001234B7", ":00000001FF"};

inline const std::vector<std::string> kAscii = {"CalibrationVersion=01020304",
                                                "ModuleID=ECM",
                                                "ProductID=P100",
                                                "ModulePN=4711",
                                                "MarketID=EU",
                                                "InterfaceLevel=31",
                                                "CreationDate=071503",
                                                "StartBootLoaderVersion=01000000",
                                                "EndBootLoaderVersion=01090000",
                                                "EngineID=X15",
                                                "FuelSystemID=HPI",
                                                "ByteOrder=Motorola",
                                                "AddressLength=4",
                                                "MfpDataLink=J1939",
                                                "FileDescriptor=Test file"};
inline const std::string kCalHeader = ":020000100102EB";
// A data section after the headers: two bytes at 0100 and the end-of-file record.
inline const std::vector<std::string> kDataRecords = {":020100001234B7", ":00000001FF"};

// A file of level 3.8 with its file checksum: the ASCII header lines, then the records of
// the data section (master and calibration headers first).
inline std::string file38(const std::vector<std::string>& ascii,
                          const std::vector<std::string>& records, const char* eol = "\r\n") {
    std::vector<std::string> lines = {"[Header Records]"};
    lines.insert(lines.end(), ascii.begin(), ascii.end());
    lines.push_back("[Data Records]");
    lines.insert(lines.end(), records.begin(), records.end());
    return withFileChecksum(lines, eol);
}

inline std::vector<std::string> records(std::vector<std::string> front) {
    front.insert(front.end(), kDataRecords.begin(), kDataRecords.end());
    return front;
}

// The compatibility header over 17 lines.
inline const std::vector<std::string> kHeader45 = {
    "<compatibility_header>",
    "  <calibration_version>01.02.03.04</calibration_version>",
    "  <module_name>ECM</module_name>",
    "  <product_id>P100</product_id>",
    "  <module_part_number>4711</module_part_number>",
    "  <market_id>EU</market_id>",
    "  <interface_level>3.1.0.0</interface_level>",
    "  <creation_date>2003-07-15</creation_date>",
    "  <start_boot_loader_version>01.00.00.00</start_boot_loader_version>",
    "  <end_boot_loader_version>01.09.00.00</end_boot_loader_version>",
    "  <engine_id>X15</engine_id>",
    "  <fuel_system_id>HPI</fuel_system_id>",
    "  <byte_order>Motorola</byte_order>",
    "  <address_length>4</address_length>",
    "  <mfp_datalink>J1939</mfp_datalink>",
    "  <file_descriptor>Test file</file_descriptor>",
    "</compatibility_header>"};

inline std::string file45(const std::vector<std::string>& header,
                          const std::vector<std::string>& records, const char* eol = "\r\n") {
    std::vector<std::string> lines = header;
    lines.insert(lines.end(), records.begin(), records.end());
    return withFileChecksum(lines, eol);
}

inline std::string golden38() {
    return file38(kAscii, records({master(1, 0), kCalHeader}));
}
inline std::string golden45() {
    return file45(kHeader45, kDataRecords);
}

}  // namespace image::test
