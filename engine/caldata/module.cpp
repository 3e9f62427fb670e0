// The entry points of libambrel: the collection class, a new object per creation.
#include "collection.h"
#include "com/module.h"

KAVO_COM_MODULE(com::creatable<ambrel::CQzCollection>());
