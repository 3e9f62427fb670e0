#include "link/link_stack.h"

namespace datalink {

LinkStackTable& linkStackTable() {
    // The J1939, J1708 and USB rows are filled by their stacks.
    static LinkStackTable table;
    return table;
}

}  // namespace datalink
