// What tells one plug-in built on the frame from another: its name, which names its module
// ("GORVIN" -> "GORVIN.DLL", libgorvin.so), its files ("GORVIN.log", "GORVIN.trc") and their
// headers, and the class name of its value stack in messages ("CPluginInterface" gives
// "Exception (CPluginInterface::push): Stack is not empty").
#pragma once

#include <string>

namespace frame {

struct PluginNames {
    std::string name;
    std::string className = "CPluginInterface";

    std::string moduleName() const { return name + ".DLL"; }
};

}  // namespace frame
