// The data server's configuration as an entity reads it: a text search for three elements of
// the configuration text, not an XML parse, so that an entity sees exactly what the server was
// given, whether or not the server accepted it.
// - Wend_Level: the text between "Wend_Level>" and "</Wend_Level", blanks and tabs trimmed;
// - AllowValueClipping (false when absent) and AllowErrorOnOutOfRange (true when absent):
//   "true" or "false" in any case, otherwise whether the number the text starts with is not 0
//   (a word that is neither reads as 0).
#pragma once

#include <string>

namespace caldata {

struct EntityConfiguration {
    std::string wendLevel;
    bool allowValueClipping = false;
    bool allowErrorOnOutOfRange = true;
};

// The trimmed text between `name` + ">" and "</" + `name`; false when either is missing or
// nothing but blanks and tabs lies between them.
bool GetConfigurationValue(const std::string& xml, const std::string& name, std::string* value);

// The three values of `xml`; false (and `out` unchanged) when it has no Wend_Level value.
bool readEntityConfiguration(const std::string& xml, EntityConfiguration* out);

}  // namespace caldata
