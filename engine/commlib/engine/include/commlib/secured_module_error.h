// What setting up a secured module throws when one of its components cannot be made or its
// production configuration cannot be extracted; what() is the report's text. Failing calls of
// the components are thrown as com::ComError instead.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class tvlSecuredModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "<prefix>: Error (0x%.8x) : <what>" of a failed creation.
std::string tvlSecuredCreationText(const char* prefix, int32_t hr, const char* what);
