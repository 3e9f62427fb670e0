// libmoduledouble: the module double's Vorn request and the device a test serves, for tests
// that register them in their own install root (never the build tree's).
#include "com/module.h"

#include "served_device.h"
#include "vorn_request.h"

KAVO_COM_MODULE(com::creatable<moduledouble::CVornRequestDouble>(),
                com::ClassEntry{&moduledouble::kServedDeviceClass,
                                &moduledouble::ServedDeviceFactory::instance});
