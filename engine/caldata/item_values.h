// What the addressable entity reads from a symbolic data item beyond its plain properties: a
// number of any integer VARIANT type, the item's dictionary attributes, and the failure that
// posts a diagnostic message before it is raised.
#pragma once

#include <cstdint>
#include <string>

#include "com/variant.h"
#include "symtree/symbolic_data.h"

namespace caldata {

// The value of an integer VARIANT (I1, I2, I4, UI1, UI2, UI4, INT, UINT) as a long; false for
// any other type.
bool numberOf(const VARIANT& v, int32_t* out);

// Whether the item's dictionary holds the key (asking never adds it).
bool hasAttribute(IQzSymbolicData* item, const char* key);
// The attribute's value; empty when absent.
com::Variant attribute(IQzSymbolicData* item, const char* key);
// The attribute as text; empty when absent or not convertible.
std::string attributeText(IQzSymbolicData* item, const char* key);
// An attribute's truth value; false when empty or not convertible.
bool truthOf(const com::Variant& value);

// Posts the diagnostic message `identifier` (severity error) with `posted`, then raises `hr`
// with `raised` against IQzCalAddressableEntity.
[[noreturn]] void postAndRaise(int32_t group, int32_t identifier, const char* signature,
                               const std::string& posted, HRESULT hr, const char* raised);

}  // namespace caldata
