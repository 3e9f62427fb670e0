// The entry points of libambrel: the collection, set item and set request classes, a new
// object per creation.
#include "com/module.h"

#include "collection.h"
#include "set_item.h"
#include "set_request.h"

KAVO_COM_MODULE(com::creatable<ambrel::CQzCollection>(), com::creatable<ambrel::CQzSetItem>(),
                com::creatable<ambrel::CQzSetRequest>());
