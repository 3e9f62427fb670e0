// The entry points of libambrel: the data server, the collection, set item and set request
// classes, a new object per creation. The entity classes are made only inside the library.
#include "com/module.h"

#include "ambrel.h"
#include "collection.h"
#include "set_item.h"
#include "set_request.h"

KAVO_COM_MODULE(com::creatable<caldata::CQzAmbrel>(), com::creatable<ambrel::CQzCollection>(),
                com::creatable<ambrel::CQzSetItem>(), com::creatable<ambrel::CQzSetRequest>());
