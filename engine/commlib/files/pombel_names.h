// The language and array names the Pombel token file carries besides the library's built-in
// tables. A number outside a table gives "".
#pragma once

#include <cstdint>

namespace tvlPombelNames {

const char* languageName(uint16_t language);
const char* arrayName(uint16_t array);

}  // namespace tvlPombelNames
