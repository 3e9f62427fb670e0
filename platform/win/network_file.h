// network.ini of the install root (win/network_services.h describes it): its adapter sections
// read into records, and the writes the services make.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/ini_file.h"
#include "win/network_services.h"

namespace win::netfile {

IniFile file();
// Whether the install root holds network.ini: the services then record instead of reaching
// NetworkManager.
bool present();

struct AdapterSection {
    std::string name;  // "Adapter<n>"
    NetworkAdapter adapter;
};
std::vector<AdapterSection> adapterSections();
std::optional<AdapterSection> sectionOfIndex(int32_t index);
std::optional<AdapterSection> sectionOfGuid(std::string_view guid);

uint32_t appendAdapter(const NetworkAdapter& adapter);
// Replaces the section's Profile1..n keys by these names.
uint32_t writeProfiles(const std::string& section, const std::vector<std::string>& profiles);

// "00:11:22:33:44:55".
std::string macText(const std::array<uint8_t, 6>& mac);

}  // namespace win::netfile
