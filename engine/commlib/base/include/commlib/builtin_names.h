// The English names the library carries for the numbers its data files and enumerations use:
// value sets and their values, units, usages, units families, features, adapter types and
// protocol types. They answer wherever no language file does. Constant data; the lookups
// keep no state.
//
// A number outside a table gives the shared text "(invalid)". Sets 1 (module types), 64
// (module hardware identifications) and 79 (oil grades) carry product names that are not
// built in: their values are named by their numbers in decimal.
#pragma once

#include <cstdint>

namespace tvlBuiltinNames {

extern const char* const invalid;  // "(invalid)"

// Sets 0 to 95.
const char* setName(uint16_t set);
// The value's name in the set's list; a value of 0 or below names the first entry. A set
// without a list (set 0), a set above 95 and a value beyond the list give "(invalid)".
const char* setValueName(uint16_t set, int16_t value);
// Units 0 to 80: the abbreviation ("" for unit 0) and the full name.
const char* unitsAbbrev(uint16_t units);
const char* unitsName(uint16_t units);
const char* usageName(uint16_t usage);         // 0 to 16
const char* unitsFamilyName(uint16_t family);  // 0 to 25
const char* featureName(uint16_t feature);     // 0 to 5
// The enumerator name of an adapter type (0 to 9); null for 10 to 12, which have none.
const char* dlaTypeName(int32_t type);
// The enumerator name of a protocol type (0 to 7); null for 8, which has none.
const char* protTypeName(int32_t type);

// The names of the statuses 0 to 42, in order.
inline constexpr int kStatusNameCount = 43;
extern const char* const statusNames[kStatusNameCount];

}  // namespace tvlBuiltinNames
