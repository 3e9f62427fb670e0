// A text of the shared C heap (made by Corrimet or Hollen) that frees itself.
#pragma once

#include <cstdlib>
#include <memory>

namespace hollen {

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

}  // namespace hollen
