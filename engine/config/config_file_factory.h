// ConfigFileFactory: picks the reader of a configuration file from the first lines of its text.
//
// The scan reads line by line (each line also trimmed of white space) and stops at the first
// rule that decides:
//   - while no '[' line has been seen, a line holding "?xml" anywhere: format 4.5;
//   - a trimmed line that starts with '[': format 3.8 so far (the scan goes on);
//   - key '=' value with both parts non-empty: the key (trimmed) "InterfaceLevel" ends the scan
//     with its value read as a decimal number (leading blanks allowed; no number keeps the
//     level); any other key goes on;
//   - two comma-separated fields, both non-empty: the level found so far (2.0, or 3.8 after a
//     '[' line);
//   - the end of the text: the level found so far.
// The level starts at 20. The stream is then rewound, so the reader sees every line again.
// Levels 20, 38 and 45 have readers; any other level fails with E_INVALIDARG "Current version
// does not support this Wend". Errors leave with the hop "ConfigFileFactory::create".
#pragma once

#include <cstdint>
#include <memory>

#include "com/ptr.h"
#include "com/stream.h"
#include "config_file.h"
#include "kernel/logger.h"

namespace config {

class ConfigFileFactory {
  public:
    ConfigFileFactory();
    virtual ~ConfigFileFactory();
    ConfigFileFactory(const ConfigFileFactory&) = delete;
    ConfigFileFactory& operator=(const ConfigFileFactory&) = delete;

    // A new reader of the stream's format in `reader` (whatever it held is replaced); S_OK.
    HRESULT create(IStream* stream, std::unique_ptr<ConfigFile>& reader);

    // The format level the first lines of the stream name (the scan above, without the
    // rewind).
    static int32_t scanLevel(IStream* stream);

  private:
    com::Ptr<IQzLog> logger_;
};

}  // namespace config
