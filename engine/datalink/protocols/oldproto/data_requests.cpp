#include "protocols/oldproto/data_requests.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "base/byte_order.h"
#include "base/clock.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"
#include "protocols/generic_proto_set.h"
#include "protocols/oldproto/access_state.h"
#include "protocols/oldproto/status_answer.h"

namespace datalink {

using namespace omfp;

namespace {

uint32_t readLe(const uint8_t* p, uint16_t bytes) {
    return bytes == 4 ? base::readLe32(p) : base::readLe16(p);
}

void putLe(uint8_t*& at, uint32_t value, uint16_t bytes) {
    for (uint16_t i = 0; i < bytes; ++i) *at++ = uint8_t(value >> (8 * i));
}

}  // namespace

// ---- ODEXRequest ----

ODEXRequest::ODEXRequest(GenericDevice* device, uint32_t key, uint32_t offset, uint32_t length,
                         int16_t wide, int16_t checksum, uint32_t timeout, uint16_t retries)
    : GenericRequest(device, timeout, retries, kMessageBuffer, 0),
      checksumFlag_(checksum),
      baseOffset_(offset),
      wide_(wide) {
    items_[0].key = key;
    items_[0].address = offset;
    items_[0].length = length;
}

void ODEXRequest::setDataPosition(MessageChain* chain, uint32_t chainOffset) {
    items_[0].chain = chain;
    items_[0].chainOffset = chainOffset;
}

bool ODEXRequest::isLong() const {
    const ODEXItem& first = items_[0];
    return first.length >= 16 || (wide_ && isAddressKey(first.key) && first.length >= 15);
}

uint16_t ODEXRequest::fieldBytes(const ODEXItem& item) const {
    return isAddressKey(item.key) && wide_ ? 4 : 2;
}

uint32_t ODEXRequest::messageSize() const {
    const bool longForm = isLong();
    uint32_t size = 2;
    for (uint16_t i = 0; i < itemCount_; ++i) {
        size += fieldBytes(items_[i]) + (longForm ? 1 : 0);
        if (carriesData()) size += items_[i].length;
    }
    if (longForm && checksumFlag_) size += 2;
    return size;
}

void ODEXRequest::readData(uint8_t* into, uint32_t length) const {
    const ODEXItem& first = items_[0];
    if (first.chain)
        first.chain->read(first.chain->first(), first.chainOffset, into, length);
    else
        std::memset(into, 0, length);
}

int16_t ODEXRequest::buildMessage() {
    // One length byte carries an item of the long form; the message must fit its buffer.
    if (items_[0].length > kLongItemLimit || messageSize() > bufferSize_) return 0;
    return GenericRequest::buildMessage();
}

uint8_t ODEXRequest::messageHead() {
    return kDataHead;
}

void ODEXRequest::appendMessage(uint8_t*& at) {
    const bool longForm = isLong();
    *at++ = uint8_t(opcode() | (longForm ? 0 : (items_[0].length & 0x0F)));
    const uint8_t* from = at;
    for (uint16_t i = 0; i < itemCount_; ++i) {
        const ODEXItem& item = items_[i];
        if (isAddressKey(item.key))
            putLe(at, wide_ ? item.address : (item.address & 0xFFFF), fieldBytes(item));
        else
            putLe(at, item.key & kItemMask, 2);
        if (longForm) *at++ = uint8_t(item.length);
        appendItemData(at, item);
    }
    if (longForm && checksumFlag_) appendChecksum(at, from);
}

void ODEXRequest::appendChecksum(uint8_t*& at, const uint8_t* from) {
    putLe(at, crcKermit(from, size_t(at - from)), 2);
}

int16_t ODEXRequest::offerMessage(const uint8_t* data, uint16_t length) {
    return takeStatusAnswer(*this, data, length, true);
}

uint32_t ODEXRequest::mergeLimit() const {
    return wide_ ? kMergeLimitWide : kMergeLimitNarrow;
}

bool ODEXRequest::mergeOverlap(const ODEXRequest& other) {
    ODEXItem& mine = items_[0];
    const ODEXItem& theirs = other.items_[0];
    if (mine.key == theirs.key && mine.address == theirs.address && mine.length == theirs.length)
        return true;
    if (mine.key != kKeyAbsolute || theirs.key != kKeyAbsolute) return false;
    const uint64_t myEnd = uint64_t(mine.address) + mine.length;
    if (theirs.address < mine.address || theirs.address > myEnd) return false;
    const uint64_t end = std::max<uint64_t>(myEnd, uint64_t(theirs.address) + theirs.length);
    if (end - mine.address > mergeLimit()) return false;
    mine.length = uint32_t(end - mine.address);
    return true;
}

bool ODEXRequest::joinContiguous(const ODEXRequest& other) {
    ODEXItem& mine = items_[0];
    const ODEXItem& theirs = other.items_[0];
    if (mine.key != kKeyAbsolute || theirs.key != kKeyAbsolute) return false;
    if (uint64_t(mine.address) + mine.length != theirs.address) return false;
    if (uint64_t(mine.length) + theirs.length > mergeLimit()) return false;
    mine.length += theirs.length;
    return true;
}

bool ODEXRequest::joinNear(const ODEXRequest& other) {
    ODEXItem& mine = items_[0];
    const ODEXItem& theirs = other.items_[0];
    if (mine.key != kKeyAbsolute || theirs.key != kKeyAbsolute) return false;
    if (theirs.address < mine.address ||
        uint64_t(theirs.address) > uint64_t(mine.address) + mine.length + 4)
        return false;
    const uint64_t end = std::max<uint64_t>(uint64_t(mine.address) + mine.length,
                                            uint64_t(theirs.address) + theirs.length);
    if (end - mine.address > mergeLimit()) return false;
    mine.length = uint32_t(end - mine.address);
    return true;
}

uint32_t ODEXRequest::packCapacity() const {
    const ODEXItem& first = items_[0];
    if (isItemAddressKey(first.key)) return wide_ ? 3 : 4;
    if (isAddressKey(first.key)) return kPackRoom / (first.length + (wide_ ? 4 : 2));
    return kPackRoom / (first.length + 2);
}

bool ODEXRequest::packItems(const ODEXRequest& other) {
    const ODEXItem& theirs = other.items_[0];
    if (theirs.length != items_[0].length || other.opcode() != opcode()) return false;
    if (itemCount_ >= packCapacity() || size_t(itemCount_) + other.itemCount_ > kMaxItems)
        return false;
    for (uint16_t i = 0; i < other.itemCount_; ++i) items_[itemCount_++] = other.items_[i];
    return true;
}

int16_t ODEXRequest::absorb(GenericRequest* request, uint32_t options) {
    auto* other = dynamic_cast<ODEXRequest*>(request);
    if (!other || other == this || typeid(*other) != typeid(*this)) return 0;
    if (other->wide_ != wide_ || other->checksumFlag_ != checksumFlag_) return 0;
    uint32_t mine = options, theirs = options;
    acceptMask(mine);
    other->acceptMask(theirs);
    const uint32_t mask = mine | theirs;
    const bool single = itemCount_ == 1 && other->itemCount_ == 1;
    bool merged = false;
    if (!(mask & kOptNoCombineIntoOneMessage)) {
        merged = !handsOn() && packItems(*other);
    } else if (!single) {
        merged = false;
    } else if (!(mask & kOptNoJoinNearReads) || !(mask & kOptNoJoinNearWrites)) {
        merged = mergeOverlap(*other) || joinContiguous(*other) || joinNear(*other);
    } else if (!(mask & kOptNoJoinContiguousReads) || !(mask & kOptNoJoinContiguousWrites)) {
        merged = mergeOverlap(*other) || joinContiguous(*other);
    } else if (!(mask & kOptNoCombineDuplicates)) {
        merged = mergeOverlap(*other);
    }
    if (!merged) return 0;
    takeOver(other);
    return 1;
}

void ODEXRequest::takeParentData(const uint8_t* data, uint16_t length, GenericRequest*) {
    if (!data || (length != 2 && length != 4)) return;
    const uint32_t address = readLe(data, length) + baseOffset_;
    items_[0].address = wide_ ? address : (address & 0xFFFF);
    buildMessage();
}

// ---- OReadRequest ----

uint8_t OReadRequest::opcode() const {
    if (isItemKey(key())) return kReadItem;
    if (isItemAddressKey(key())) return kReadItemAddress;
    return kReadAddress;
}

void OReadRequest::acceptMask(uint32_t& mask) const {
    mask |= ~uint32_t(0x431);
}

int16_t OReadRequest::offerMessage(const uint8_t* data, uint16_t length) {
    if (length < 1) return 0;
    if (data[0] == kStatusAnswer) return takeStatusAnswer(*this, data, length, false);
    if (data[0] != kReadAnswer) return 0;
    const int32_t status = parseAnswer(data, length);
    if (status < 0) return 0;
    finish(status);
    return 1;
}

int32_t OReadRequest::parseAnswer(const uint8_t* data, uint16_t length) {
    if (length <= 2 || messageLength_ < 2) return -1;
    const uint8_t op = data[1];
    if (uint8_t((op & 0xF0) + kAnswerOffset) != (buffer_[1] & 0xF0)) return -1;
    uint16_t keyBytes = 2;
    const bool byAddress = (op & 0xF0) == uint8_t(kReadAddress - kAnswerOffset);
    if (byAddress)
        keyBytes = wide_ ? 4 : 2;
    else if ((op & 0xF0) != uint8_t(kReadItem - kAnswerOffset) &&
             (op & 0xF0) != uint8_t(kReadItemAddress - kAnswerOffset))
        return -1;
    const uint8_t nibble = op & 0x0F;
    struct Copy {
        const ODEXItem* item;
        uint32_t from;
    };
    Copy copies[kMaxItems] = {};
    int32_t status = 0;
    uint32_t at = 2;
    for (uint16_t i = 0; i < itemCount_; ++i) {
        const ODEXItem& item = this->item(i);
        if (at + keyBytes > length) return -1;
        const uint32_t field = readLe(data + at, keyBytes);
        const uint32_t expected = byAddress ? (wide_ ? item.address : (item.address & 0xFFFF))
                                            : (item.key & kItemMask);
        if (field != expected) return -1;
        at += keyBytes;
        if (nibble != 0) {
            if (nibble != item.length || at + nibble > length) return -1;
            copies[i] = {&item, at};
            at += nibble;
        } else {
            if (at + 1 > length || data[at] != item.length) return -1;
            ++at;
            const uint32_t crcBytes = checksumFlag_ ? 2 : 0;
            if (at + item.length + crcBytes > length) return -1;
            copies[i] = {&item, at};
            if (checksumFlag_ &&
                crcKermit(data + 2, length - 4u) != base::readLe16(data + length - 2))
                status = wnx::kInvalidCrc;
            at += item.length + crcBytes;
        }
    }
    if (at != length) return -1;
    if (status == 0)
        for (uint16_t i = 0; i < itemCount_; ++i) {
            const ODEXItem& item = *copies[i].item;
            if (item.chain)
                item.chain->write(item.chain->first(), item.chainOffset, data + copies[i].from,
                                  item.length);
        }
    return status;
}

// ---- ORANRequest ----

ORANRequest::ORANRequest(GenericDevice* device, uint32_t key, uint32_t offset,
                         uint16_t addressBytes, int16_t wide, uint32_t timeout, uint16_t retries)
    : OReadRequest(device, key, offset, addressBytes, wide, 1, timeout, retries),
      addressBytes_(addressBytes == 4 ? 4 : 2) {
    if (!own_.valid() || !own_.addSegment(own_.first(), 0, address_, addressBytes_, 0)) valid_ = 0;
    setDataPosition(&own_, 0);
}

void ORANRequest::complete(int32_t status) {
    if (status == 0)
        for (SListNode* n = subRequests_; n && slistGet(n); n = slistNext(n))
            static_cast<GenericRequest*>(slistGet(n))->takeParentData(address_, addressBytes_, this);
    OReadRequest::complete(status);
}

// ---- ORACRequest ----

namespace {
uint32_t seedKey(const OldMfpAccessState* access, int16_t wide) {
    if (access && access->seedItem != -1) return uint32_t(access->seedItem);
    return wide ? kSeedItemWide : kSeedItemNarrow;
}
}  // namespace

ORACRequest::ORACRequest(GenericDevice* device, int16_t wide, OldMfpAccessState* access,
                         uint32_t timeout, uint16_t retries)
    : OReadRequest(device, seedKey(access, wide), 0, omfp::kSeedBytes, wide, 1, timeout, retries),
      access_(access) {
    if (!access_) valid_ = 0;
    if (access_ && access_->seedItem == -1) access_->seedItem = int32_t(key());
    if (!own_.valid() || !own_.addSegment(own_.first(), 0, seed_, omfp::kSeedBytes, 0)) valid_ = 0;
    setDataPosition(&own_, 0);
}

int16_t ORACRequest::buildMessage() {
    if (access_->seedItem == -1) access_->seedItem = int32_t(key());
    return OReadRequest::buildMessage();
}

void ORACRequest::queue(int16_t urgent) {
    arm();
    if (!access_->restricted || (access_->buffered && access_->seedIsFresh())) {
        // Nothing to send: the answer comes from here, on the next service pass, where the
        // dependents may be queued and library requests told.
        answerHere_ = 1;
        tmrStart(timer_, 0, kTimerOneShot);
        return;
    }
    fresh_ = 1;
    GenericRequest::queue(urgent);
}

void ORACRequest::onParentDone(int32_t status) {
    if (status != 0) {
        complete(status);
        return;
    }
    queue(1);
    if (GenericProcess* p = process()) p->signal();
}

void ORACRequest::onTimeout(int32_t status) {
    if (!answerHere_) {
        OReadRequest::onTimeout(status);
        return;
    }
    answerHere_ = 0;
    uint8_t bytes[omfp::kSeedBytes] = {};
    if (access_->restricted) std::memcpy(bytes, access_->seed, omfp::kSeedBytes);
    const ODEXItem& first = item(0);
    if (first.chain)
        first.chain->write(first.chain->first(), first.chainOffset, bytes, omfp::kSeedBytes);
    complete(wnx::kSuccess);
}

void ORACRequest::complete(int32_t status) {
    answerHere_ = 0;
    if (status == 0) {
        uint8_t bytes[omfp::kSeedBytes];
        readData(bytes, omfp::kSeedBytes);
        if (fresh_) {
            std::memcpy(access_->seed, bytes, omfp::kSeedBytes);
            access_->seedTime = base::tickCount();
            fresh_ = 0;
        }
        for (SListNode* n = subRequests_; n && slistGet(n); n = slistNext(n))
            static_cast<GenericRequest*>(slistGet(n))
                ->takeParentData(bytes, omfp::kSeedBytes, this);
    }
    OReadRequest::complete(status);
}

void ORACRequest::finish(int32_t status) {
    if (status == 0 && int32_t(key()) != access_->seedItem) access_->seedItem = int32_t(key());
    if (!wide_ && (status == wnx::kNotCompleted || status == wnx::kBadChecksum) &&
        retryCount_ <= kSeedItemRetries) {
        ++retryCount_;
        setKey(key() == kSeedItemNarrow ? kSeedItemWide : kSeedItemNarrow);
        if (!buildMessage()) {
            retryCount_ = 0;
            OReadRequest::finish(wnx::kNoMemory);
            return;
        }
        if (GenericProcess* p = process()) p->withdraw(this, 1);
        resetTries();
        GenericRequest::queue(1);
        return;
    }
    retryCount_ = 0;
    OReadRequest::finish(status);
}

// ---- OWriteRequest ----

uint8_t OWriteRequest::opcode() const {
    if (isItemKey(key())) return kWriteItem;
    if (isItemAddressKey(key())) return kWriteItemAddress;
    return kWriteAddress;
}

void OWriteRequest::acceptMask(uint32_t& mask) const {
    mask |= hasSubRequests() ? ~uint32_t(0) : ~uint32_t(0x4C1);
}

void OWriteRequest::appendItemData(uint8_t*& at, const ODEXItem& item) {
    if (item.chain)
        item.chain->read(item.chain->first(), item.chainOffset, at, item.length);
    else
        std::memset(at, 0, item.length);
    at += item.length;
}

// ---- OCRCRequest ----

OCRCRequest::OCRCRequest(GenericDevice* device, ODEXRequest* dataWrite, int16_t swap,
                         uint32_t timeout, uint16_t retries)
    : OWriteRequest(device, kChecksumItem, 0, 2, 0, 1, timeout, retries),
      dataWrite_(dataWrite),
      swap_(swap) {
    if (!dataWrite_) valid_ = 0;
}

void OCRCRequest::appendItemData(uint8_t*& at, const ODEXItem&) {
    uint8_t data[kLongItemLimit];
    const uint32_t length = std::min<uint32_t>(dataWrite_->length(), kLongItemLimit);
    dataWrite_->readData(data, length);
    uint16_t crc = crcKermit(data, length);
    if (swap_) crc = uint16_t((crc >> 8) | (crc << 8));
    putLe(at, crc, 2);
}

}  // namespace datalink
