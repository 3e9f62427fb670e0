// The entry points of libbrastle: its classes, a new object per creation.
#include "com/module.h"

#include "configuration_component.h"
#include "mfp_requests.h"
#include "receive_mailbox.h"
#include "request_object.h"
#include "transmit_mailbox.h"
#include "vorn_request_object.h"
#include "wnx_device.h"

// A class left out of this list still compiles but is not offered by these entry points. Each
// class is a template argument, so its header has to be included above.
KAVO_COM_MODULE(com::creatable<brastle::CRequest>(), com::creatable<brastle::CMfpReadRequest>(),
                com::creatable<brastle::CMfpWriteRequest>(),
                com::creatable<brastle::CMfpCommandRequest>(),
                com::creatable<brastle::CQzConfiguration>(), com::creatable<brastle::CWnxDevice>(),
                com::creatable<brastle::CReceiveMailbox>(),
                com::creatable<brastle::CTransmitMailbox>(),
                com::creatable<brastle::CVornRequest>());
