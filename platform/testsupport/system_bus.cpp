/*
 * Points DBUS_SYSTEM_BUS_ADDRESS at another bus while the scope lives. The destructor restores the
 * old value, or removes the variable if it was unset, which differs from empty.
 */
#include "testsupport/system_bus.h"

#include <cstdlib>

namespace testsupport {
namespace {

constexpr const char* kAddressVariable = "DBUS_SYSTEM_BUS_ADDRESS";

}  // namespace

SystemBusScope::SystemBusScope(const std::string& address) {
    if (const char* value = std::getenv(kAddressVariable)) previous_ = value;
    ::setenv(kAddressVariable, address.c_str(), 1);
}

SystemBusScope::~SystemBusScope() {
    if (previous_)
        ::setenv(kAddressVariable, previous_->c_str(), 1);
    else
        ::unsetenv(kAddressVariable);
}

}  // namespace testsupport
