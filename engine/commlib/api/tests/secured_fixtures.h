// What the tests of secured modules share: production configuration archives as the tests
// write them (zip files whose entries are encrypted with a password, a format 4.5
// configuration file of the test's parameters stamped with its checksum) and the components a
// secured module is made of, registered in the test's install root.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/components.h"
#include "util/text_checksum.h"

namespace commlib_api_test {

inline constexpr char kArchivePassword[] = "&VERMOL-Pkt?Assemblage Record Unit:";

// `file` holding `entries` (name, contents), each encrypted with `password`.
inline void writeArchive(const std::filesystem::path& file,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& password = kArchivePassword) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, contents] : entries) {
        zip_source_t* source = zip_source_buffer(z, contents.data(), contents.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name;
        ASSERT_EQ(zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, password.c_str()),
                  0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// One unsigned integer parameter of a configuration file.
struct PcfgParameter {
    std::string name;
    uint32_t id;
    uint32_t length;
};

// A format 4.5 configuration file of the parameters, its checksum stamped.
inline std::string configFile45(const std::vector<PcfgParameter>& parameters) {
    std::string body;
    for (const PcfgParameter& p : parameters)
        body += "  <parameter name=\"" + p.name + "\"><id>" + std::to_string(p.id) +
                "</id><data_type type=\"Integer\"><data_length>" + std::to_string(p.length) +
                "</data_length><sign>U</sign></data_type></parameter>\n";
    std::string text =
        "<?xml version=\"1.0\"?>\n<file crc=\"0000\" version=\"4.5.7\" description=\"Test\">\n" +
        body +
        "  <compatibility_header><calibration_version>CAL-1</calibration_version>"
        "<module_name>ECM</module_name><product_id>P1</product_id>"
        "<interface_level>45</interface_level><byte_order>MSB</byte_order>"
        "</compatibility_header>\n</file>\n";
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", util::TextChecksum16(0, text.c_str(), 0, 1));
    text.replace(text.find("crc=\"0000\"") + 5, 4, digits);
    return text;
}

// The calibration data server with what it builds on, the compression component, and the
// module double's Vorn request.
inline void registerSecuredModuleComponents() {
    for (const char* library : {"libambrel.so", "libarbolt.so", "libquenfold.so", "libscrivel.so",
                                "libmetadata.so", "libpostlet.so", "libspoorlog.so", "libgaffel.so",
                                "libkavo_xml.so", "libharnix.so", "liblumbrix.so", "libbrastle.so",
                                "libmoduledouble.so", "libsqueezel.so", "libkavo_zip.so"})
        ASSERT_EQ(testsupport::registerComponent(library), S_OK) << library;
}

}  // namespace commlib_api_test
