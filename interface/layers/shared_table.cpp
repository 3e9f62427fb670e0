// Field-by-field access to the shared connection table.
#include "layers/shared_table.h"

#include "base/byte_order.h"

namespace layers {

uint32_t SharedTableView::version() const {
    return base::readLe32(base_);
}
uint32_t SharedTableView::count() const {
    return base::readLe32(base_ + 4);
}

void SharedTableView::initialise(uint32_t count) {
    base::writeLe32(base_, kSharedTableVersion);
    base::writeLe32(base_ + 4, count);
    for (uint32_t i = 0; i < count; ++i) clearEntry(i);
}

SharedEntry SharedTableView::entry(uint32_t index) const {
    const uint8_t* p = at(index);
    SharedEntry e;
    e.type = base::readLe16(p);
    e.address = base::readLe32(p + 4);
    e.owner = base::readLe32(p + 8);
    e.requester = base::readLe32(p + 12);
    e.requestState = base::readLe32(p + 16);
    e.requestNumber = base::readLe32(p + 20);
    return e;
}

void SharedTableView::setEntry(uint32_t index, const SharedEntry& e) {
    uint8_t* p = at(index);
    base::writeLe16(p, e.type);
    base::writeLe16(p + 2, 0);
    base::writeLe32(p + 4, e.address);
    base::writeLe32(p + 8, e.owner);
    base::writeLe32(p + 12, e.requester);
    base::writeLe32(p + 16, e.requestState);
    base::writeLe32(p + 20, e.requestNumber);
}

void SharedTableView::resetRequest(uint32_t index) {
    uint8_t* p = at(index);
    base::writeLe32(p + 12, 0);
    base::writeLe32(p + 16, kRequestIdle);
    base::writeLe32(p + 20, 0);
}

}  // namespace layers
