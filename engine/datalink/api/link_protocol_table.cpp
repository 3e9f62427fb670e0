#include "api/link_protocol_table.h"

#include "link/j1708_device_link.h"
#include "link/j1939_device_link.h"
#include "link/usb_device_link.h"

namespace datalink {

LinkProtocolTable& linkProtocolTable() {
    // The J1939, J1708 and USB rows come with the link machinery.
    static LinkProtocolTable table({j1939LinkProtocolRow(), nullptr, j1708LinkProtocolRow(),
                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                    usbLinkProtocolRow()});
    return table;
}

}  // namespace datalink
