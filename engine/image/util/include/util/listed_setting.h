// Whether a name is one of a list kept as an INI setting: the value of `key` in `section` of
// the INI file `fileName` (found as win::IniFile finds it), names separated by commas, blanks
// or tabs. Names compare exactly, case included; a missing file, section or key lists nothing.
// Components keep their product lists this way, so that which modules play a role is
// configuration of the installation rather than code.
#pragma once

#include <string_view>

namespace util {

bool IsListedInSetting(std::string_view fileName, std::string_view section, std::string_view key,
                       std::string_view name);

}  // namespace util
