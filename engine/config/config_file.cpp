// The reader interface's base; see config_file.h.
#include "config_file.h"

#include "com/activation.h"

namespace config {

ConfigFile::ConfigFile() {
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
}

ConfigFile::~ConfigFile() = default;

}  // namespace config
