// Writing a tree back as markup: a node's text as the `xml` property gives it, and the bytes
// a document is saved as.
#pragma once

#include <string>

#include "tree.h"

namespace xml {

// The document as saved: the declaration when the loaded text had one (naming the encoding
// it declared), then the top-level nodes each followed by CR LF, encoded in the declared
// encoding (UTF-8 when none).
std::string documentBytes(Tree& tree);

}  // namespace xml
