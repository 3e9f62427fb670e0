// The helpers every part of the transfer service uses.
//
// convertModuleValue turns the low `size` bytes of a value read from a module into the host's
// byte order. The orders are those of tagQzByteOrder (ECM 0 = follow the module, MSB 1, LSB 2,
// Signed 4, which is ignored here). The value is kept as it is when the item's order shares a
// bit with the host order, or when the item names neither MSB nor LSB and the module's order
// is the host's; otherwise its low `size` bytes are reversed. Bytes above `size` come back 0.
// Callers pass the source server's order as the module order, the item's order, and LSB (2) as
// the host order. A size outside 1..4 throws util::ByteCountError (E_INVALIDARG, a plain
// error, not a COM error object): every caller passes 1 to 4.
//
// GetXmlNodeText reads the text of the first node at `path` below `node`: false (and `text`
// untouched) when the node, the path or the out text is missing or empty, when nothing matches
// or the match has no text. Only a failing selection is raised (com::ComError).
//
// SameIgnoringCase compares two texts ignoring the case of the ASCII letters (the job's words).
#pragma once

#include <cstdint>
#include <string_view>

#include "com/bstr.h"
#include "util/byte_order.h"
#include "xml/dom.h"

namespace transfer {

uint32_t convertModuleValue(uint32_t value, uint32_t size, uint32_t moduleOrder, uint32_t itemOrder,
                            uint32_t hostOrder);

bool GetXmlNodeText(IXMLDOMNode* node, std::u16string_view path, com::Bstr* text);

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace transfer
