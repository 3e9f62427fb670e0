// The entry points of libyorl: the transfer service "Halvard.QzYorl".
#include "com/module.h"

#include "qz_yorl.h"

KAVO_COM_MODULE(com::creatable<transfer::CQzYorl>());
