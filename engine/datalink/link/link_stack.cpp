/*
 * Builds the shared protocol table on first use.
 */
#include "link/link_stack.h"

#include "link/j1708_usb_stack.h"
#include "link/j1939_stack.h"

namespace datalink {

LinkStackTable& linkStackTable() {
    // Position is the protocol number: J1939 0, J1708 2, USB 8.
    static LinkStackTable table({&kJ1939StackRow, nullptr, &kJ1708StackRow, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, &kUsbStackRow});
    return table;
}

}  // namespace datalink
