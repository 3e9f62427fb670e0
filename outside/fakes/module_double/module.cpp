// libmoduledouble: the module double's Vorn request, for tests that register it in their own
// install root (never the build tree's).
#include "com/module.h"

#include "vorn_request.h"

KAVO_COM_MODULE(com::creatable<moduledouble::CVornRequestDouble>());
