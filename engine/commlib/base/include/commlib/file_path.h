// tvlFilePath: a file path split into its directory and file name, and the file name into
// its base name and extension. Either slash separates; the directory keeps its last slash.
// The extension is what follows the file name's last dot, so ".pombel" has an empty base
// name and the extension "pombel", and "c.d.e" has the base name "c.d".
#pragma once

#include <cstdint>

#include "commlib/tvl_string.h"

class tvlFilePath {
  public:
    explicit tvlFilePath(const tvlString& path);

    // The text after the last slash (the whole path without one).
    tvlString fileName() const { return fileName_; }
    // The text up to and including the last slash; empty without one.
    tvlString directory() const { return directory_; }
    // The file name after its last dot; empty when it has no dot.
    tvlString extension() const;
    // The file name before its last dot; the whole file name when it has no dot.
    tvlString baseName() const;

  private:
    tvlString fileName_;
    tvlString directory_;
    uint16_t extensionPosition_ = tvlString::npos;  // index after the last dot
};
