// The text forms of values and types are read by the value parser of the data-file readers,
// which is not part of the library yet: until it is, parsing reads nothing and answers
// TVL_NOT_SUPPORTED. The parser replaces this file.
#include "commlib/type_size.h"
#include "commlib/value.h"

TVLStatus tvlValue::parse(const char* text, const char** end) {
    if (end != nullptr) *end = text;
    return TVL_NOT_SUPPORTED;
}

TVLStatus tvlTypeSize::parse(const char* text, const char** end) {
    if (end != nullptr) *end = text;
    return TVL_NOT_SUPPORTED;
}
