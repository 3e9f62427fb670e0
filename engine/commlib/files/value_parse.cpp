// The text forms of values and types, read by the value parser.
#include "commlib/parsers.h"
#include "commlib/ref_count.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

TVLStatus tvlValue::parse(const char* text, const char** end) {
    if (!usesBuffer()) return tvlValueParse(this, text, end);
    // The buffer stays locked while the parser writes it; a copy holds it alive, since the
    // first write gives this value a private copy and drops its share of this one.
    const tvlValue keep(*this);
    const tvlAllocRef* buffer = keep.buffer();
    if (buffer == nullptr) return tvlValueParse(this, text, end);
    tvlLock lock(*buffer);
    return tvlValueParse(this, text, end);
}

TVLStatus tvlTypeSize::parse(const char* text, const char** end) {
    return tvlTypeSizeParse(this, text, end);
}
