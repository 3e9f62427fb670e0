// The load configuration file: a commented header with the package, firmware and protocols
// versions and titles, then the application, configuration and protocol lists as element rows.
// Lines end in CR LF, as the interface API's reader and the tools that show the file expect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "package_records.h"

namespace ostrel {

struct PackageHeader {
    std::string version;  // at most 31
    std::string title;    // at most 71
};

// The whole file as text (CR LF line ends).
std::string loadConfigurationText(const PackageHeader& package, const FirmwareInclude& firmware,
                                  const ProtocolsInclude& protocols, const ElementLists& lists);

// Creates (replacing) the file; false when it cannot be written.
bool writeLoadConfiguration(const std::filesystem::path& path, const PackageHeader& package,
                            const FirmwareInclude& firmware, const ProtocolsInclude& protocols,
                            const ElementLists& lists);

}  // namespace ostrel
