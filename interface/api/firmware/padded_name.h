// The firmware's names (applications, DPRAM channels) are eight characters: a longer name is
// cut, a shorter one padded with blanks.
#pragma once

#include <string>

namespace kavolib::firmware {

inline std::string padded(const std::string& name) {
    std::string out = name.substr(0, 8);
    out.resize(8, ' ');
    return out;
}

}  // namespace kavolib::firmware
