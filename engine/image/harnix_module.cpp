// The entry points of libharnix: the data access and its binary-image request, a new object
// per creation.
#include "com/module.h"

#include "bin_image_request.h"
#include "zvel_harnix.h"

KAVO_COM_MODULE(com::creatable<image::CZvelHarnix>(),
                com::creatable<image::CQzBinImageRequest>());
