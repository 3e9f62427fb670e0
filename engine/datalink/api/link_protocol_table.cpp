#include "api/link_protocol_table.h"

namespace datalink {

LinkProtocolTable& linkProtocolTable() {
    // The J1939, J1708 and USB rows are filled by the link machinery.
    static LinkProtocolTable table;
    return table;
}

}  // namespace datalink
