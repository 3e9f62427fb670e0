// The entry points of libgaffel: one class, a new object per creation.
#include "com/module.h"

#include "error_message_set.h"

KAVO_COM_MODULE(com::creatable<gaffel::CErrorMessageSet>());
