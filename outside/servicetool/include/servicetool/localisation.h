// The service tool's localisation as an installed tool leaves it for the download component:
// the English XML resource with every string the component shows, and the registry values
// that name the resource and the tool's language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace servicetool {

// The download component's class identifier, under which the tool registers its add-in.
inline constexpr char kDownloadAddInId[] = "D0981E64-275F-11D4-98C7-0004ACAE1471";

// The numbers of the strings the English resource holds, ascending.
std::vector<uint32_t> resourceStringNumbers();
// The English text of string `number`, empty when the resource has none.
std::string englishText(uint32_t number);
// The English resource: a RESOURCE element with Tag "1001" holding one STRING per number.
std::string englishResource();
// Writes englishResource() as folder/Dl_EN.xml and returns its path.
std::filesystem::path writeEnglishResource(const std::filesystem::path& folder);
// The registry values of an installed tool (machine hive): the add-in's XMLResource and
// FriendlyName, with and without braces around the class identifier, and the system-wide
// LanguageExt. Returns an ERROR_* number.
uint32_t installLocalisation(const std::filesystem::path& xmlResource,
                             std::string_view languageExt);

}  // namespace servicetool
