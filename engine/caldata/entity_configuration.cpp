/*
 * Finds named values in configuration text by plain string search and gathers them in a local
 * struct, which replaces the caller's one only after the required value was found, so a failed
 * read changes nothing there.
 */
#include "entity_configuration.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace caldata {

namespace {

// "true" and "false" in any case, else the leading number is not 0.
bool flagOf(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::atol(lower.c_str()) != 0;
}

}  // namespace

bool GetConfigurationValue(const std::string& xml, const std::string& name, std::string* value) {
    const std::size_t open = xml.find(name + ">");
    const std::size_t close = xml.find("</" + name);
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::size_t from = open + name.size() + 1;
    // An opening tag with attributes does not contain name + ">", so the first search lands on the
    // closing tag and from ends up behind close. That case and an empty element both count as
    // missing.
    if (close <= from) return false;
    const std::string text = xml.substr(from, close - from);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    *value = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return true;
}

bool readEntityConfiguration(const std::string& xml, EntityConfiguration* out) {
    EntityConfiguration read;
    if (!GetConfigurationValue(xml, "Wend_Level", &read.wendLevel)) return false;
    std::string value;
    if (GetConfigurationValue(xml, "AllowValueClipping", &value))
        read.allowValueClipping = flagOf(value);
    if (GetConfigurationValue(xml, "AllowErrorOnOutOfRange", &value))
        read.allowErrorOnOutOfRange = flagOf(value);
    *out = std::move(read);
    return true;
}

}  // namespace caldata
