/*
 * Writes a block into ECU memory in chunks that pass through a buffer of the ECU. A first chain of
 * embedded requests reads the buffer's address and size and, for a key that is not absolute, the
 * item's address. A second chain then runs once per chunk: target and word count, seed, prepare
 * command, data into the buffer, another seed, commit command. Both chains end in onParentDone(),
 * where `state_` selects the next step: 1 while the parameters are read, 2 while chunks remain, 3
 * when the last chunk is under way, 0 when idle.
 */
#include "protocols/oldproto/secure_write.h"

#include <algorithm>
#include <new>

#include "base/byte_order.h"
#include "datalink/old_mfp_codes.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"
#include "protocols/oldproto/command_requests.h"
#include "protocols/oldproto/data_requests.h"

namespace datalink {

using namespace omfp;

namespace {
// Where the parameters lie in the parameter block.
constexpr uint32_t kBufferAddressAt = 0;
constexpr uint32_t kBufferSizeAt = 2;
// The slots at 0 and 2 are filled by reads from the ECU; chunkStep() fills this one and the next
// before each chunk.
constexpr uint32_t kTargetAt = 4;
constexpr uint32_t kWordCountAt = 6;
}  // namespace

// Creates every embedded request up front, so chunks only reuse them. A failure clears `valid_`,
// and such an object may only be destroyed: queue(), resetTries() and cancel() use the embedded
// requests without testing for null.
OSecureWriteRequest::OSecureWriteRequest(GenericDevice* device, uint32_t key, int16_t pointerItem,
                                         uint32_t offset, uint32_t length, const uint8_t* source,
                                         OldMfpAccessState* access, int16_t checksum,
                                         uint32_t timeout, uint16_t retries)
    : GenericRequest(device, timeout, retries, 1, 0),
      length_(length),
      requested_(length),
      offset_(offset),
      key_(key) {
    auto read = [&](uint32_t item, uint32_t at) {
        auto* r =
            new (std::nothrow) OReadRequest(device, item, 0, 2, 0, checksum, timeout, retries);
        if (r) r->setDataPosition(&parameterChain_, at);
        return r;
    };
    auto write = [&](uint32_t item, uint32_t at) {
        auto* w =
            new (std::nothrow) OWriteRequest(device, item, 0, 2, 0, checksum, timeout, retries);
        if (w) w->setDataPosition(&parameterChain_, at);
        return w;
    };
    bufferAddressRead_ = read(kSecureBufferAddressItem, kBufferAddressAt);
    bufferSizeRead_ = read(kSecureBufferSizeItem, kBufferSizeAt);
    targetWrite_ = write(kSecureTargetItem, kTargetAt);
    wordCountWrite_ = write(kSecureWordCountItem, kWordCountAt);
    chunkWrite_ =
        new (std::nothrow) OWriteRequest(device, kKeyAbsolute, 0, 0, 0, checksum, timeout, retries);
    if (chunkWrite_) chunkWrite_->setDataPosition(&dataChain_, 0);
    const CommandInfo* prepare = findCommand(kPrepareCommand);
    const CommandInfo* commit = findCommand(kCommitCommand);
    firstSeed_ = new (std::nothrow) ORACRequest(device, 0, access, timeout, retries);
    prepareCommand_ = new (std::nothrow) ORestCmdRequest(device, kPrepareCommand, prepare->byte,
                                                         access, timeout, retries, 0, nullptr);
    secondSeed_ = new (std::nothrow) ORACRequest(device, 0, access, timeout, retries);
    commitCommand_ = new (std::nothrow)
        ORestCmdRequest(device, kCommitCommand, commit->byte, access, timeout, retries, 0, nullptr);
    // The resolver supplies the base address: with `pointerItem` it reads the item's data as the
    // address, otherwise the address of the item itself.
    if (key_ != kKeyAbsolute) {
        const uint32_t item = key_ & kItemMask;
        resolver_ = new (std::nothrow) ORANRequest(
            device, pointerItem ? item : kKeyItemAddress + item, 0, 2, 0, timeout, retries);
    }

    bool ok =
        parameterChain_.valid() && dataChain_.valid() &&
        parameterChain_.addSegment(parameterChain_.first(), 0, parameters_, sizeof parameters_,
                                   0) &&
        (length == 0 || (source && length <= 0xFFFF &&
                         dataChain_.addSegment(dataChain_.first(), 0, const_cast<uint8_t*>(source),
                                               uint16_t(length), 1)));
    forEachEmbedded([&](GenericRequest* r) {
        if (!r || !r->isValid()) ok = false;
    });
    if ((key_ != kKeyAbsolute) && !resolver_) ok = false;
    // Linked only when every pointer is known to be set. This write is the last dependent of both
    // chains, which is how their end comes back to it.
    if (ok) {
        ok =
            bufferAddressRead_->addSubRequest(bufferSizeRead_) &&
            (resolver_ ? bufferSizeRead_->addSubRequest(resolver_) && resolver_->addSubRequest(this)
                       : bufferSizeRead_->addSubRequest(this)) &&
            targetWrite_->addSubRequest(wordCountWrite_) &&
            wordCountWrite_->addSubRequest(firstSeed_) &&
            firstSeed_->addSubRequest(prepareCommand_) &&
            prepareCommand_->addSubRequest(chunkWrite_) &&
            chunkWrite_->addSubRequest(secondSeed_) && secondSeed_->addSubRequest(commitCommand_) &&
            commitCommand_->addSubRequest(this);
    }
    if (!ok) valid_ = 0;
}

OSecureWriteRequest::~OSecureWriteRequest() {
    forEachEmbedded([](GenericRequest* r) { delete r; });
}

// Also passes null pointers to the callback, which is how the constructor notices failed
// allocations. The resolver is visited only when the key calls for one.
template <class F>
void OSecureWriteRequest::forEachEmbedded(F f) {
    GenericRequest* all[] = {bufferAddressRead_, bufferSizeRead_, targetWrite_,
                             wordCountWrite_,    firstSeed_,      prepareCommand_,
                             chunkWrite_,        secondSeed_,     commitCommand_};
    for (GenericRequest* r : all) f(r);
    if (key_ != kKeyAbsolute) f(resolver_);
}

void OSecureWriteRequest::resetTries() {
    GenericRequest::resetTries();
    forEachEmbedded([](GenericRequest* r) {
        r->resetTries();
        r->buildMessage();
    });
    state_ = 0;
    written_ = 0;
    // An earlier run may have cut the length at the highest address, so the requested one is
    // restored.
    length_ = requested_;
}

void OSecureWriteRequest::queue(int16_t urgent) {
    arm();
    if (length_ == 0) {
        // Nothing to write: done on the next service pass, where the library request may be told.
        endHere_ = 1;
        tmrStart(timer_, 0, kTimerOneShot);
        return;
    }
    state_ = 1;
    bufferAddressRead_->queue(urgent);
}

void OSecureWriteRequest::onTimeout(int32_t) {
    // Only the empty write ends through the timer. The flag is cleared before completing, so it
    // cannot complete a second time here.
    if (!endHere_) return;
    endHere_ = 0;
    complete(wnx::kSuccess);
}

void OSecureWriteRequest::cancel(int32_t status) {
    if (endHere_) {
        endHere_ = 0;
        complete(status);
        return;
    }
    if (state_ == 0) return;
    // The running embedded request ends its chain, and the chain ends this write.
    forEachEmbedded([&](GenericRequest* r) { r->cancel(status); });
    // Cancelling an embedded request may already have ended this write through onParentDone(),
    // which sets the state to 0; without the test it would complete twice.
    if (state_ != 0) end(status);
}

void OSecureWriteRequest::end(int32_t status) {
    state_ = 0;
    complete(status);
}

// Receives the resolver's answer, which must arrive before onParentDone() uses it in state 1.
// Fewer than 2 bytes leave the address unchanged.
void OSecureWriteRequest::takeParentData(const uint8_t* data, uint16_t length, GenericRequest*) {
    if (data && length >= 2) itemAddress_ = base::readLe16(data);
}

void OSecureWriteRequest::onParentDone(int32_t status) {
    // Ends of chain requests that arrive after this write has finished are ignored.
    if (state_ == 0) return;
    if (status != 0) {
        end(status);
        return;
    }
    switch (state_) {
        case 1: {
            state_ = 2;
            bufferAddress_ = base::readLe16(parameters_ + kBufferAddressAt);
            bufferSize_ = base::readLe16(parameters_ + kBufferSizeAt);
            if (key_ == kKeyAbsolute) itemAddress_ = 0;
            target_ = uint16_t(itemAddress_ + offset_);
            if (target_ > kSecureHighestAddress) {
                end(wnx::kInvalidWriteMethod);
                return;
            }
            // Both limits keep the write below the highest address: with the target 10 bytes under
            // it and 16 bytes requested, `length_` becomes 10.
            if (uint32_t(target_) + bufferSize_ > kSecureHighestAddress)
                bufferSize_ = uint16_t(kSecureHighestAddress - target_);
            if (uint32_t(target_) + length_ > kSecureHighestAddress)
                length_ = kSecureHighestAddress - target_;
            written_ = 0;
            if (length_ == 0) {
                end(wnx::kSuccess);
                return;
            }
            chunkStep();
            return;
        }
        case 2:
            chunkStep();
            return;
        default:
            end(wnx::kSuccess);
            return;
    }
}

// Sends one chunk. The ECU is given a count in words, so the target address and the buffer address
// must be both even or both odd; if they differ, the target starts one byte earlier and the data
// one byte later in the buffer. For start 0x1235, buffer 0x8000 and 5 bytes, `lead` is 1: target
// 0x1234, data at 0x8001, (5 + 1 + 1) / 2 = 3 words.
void OSecureWriteRequest::chunkStep() {
    const auto start = uint16_t(target_ + written_);
    const uint16_t lead = ((start ^ bufferAddress_) & 1) ? 1 : 0;
    // One byte before address 0 would wrap to 0xFFFF.
    if (lead && start == 0) {
        end(wnx::kInvalidProtocolAddress);
        return;
    }
    // The comparison keeps a buffer size of 0 with a lead of 1 from wrapping to a huge unsigned
    // value.
    const uint32_t room =
        std::min<uint32_t>(bufferSize_ > lead ? bufferSize_ - lead : 0, kLongItemLimit);
    if (room == 0) {
        // The ECU's buffer takes nothing: no chunk would ever move.
        end(wnx::kNotCompleted);
        return;
    }
    const uint32_t chunk = std::min<uint32_t>(room, length_ - written_);
    const auto address = uint16_t(start - lead);
    const auto words = uint16_t((chunk + lead + 1) / 2);
    base::writeLe16(parameters_ + kTargetAt, address);
    base::writeLe16(parameters_ + kWordCountAt, words);
    // The messages are built again because the two slots have just changed.
    targetWrite_->buildMessage();
    wordCountWrite_->buildMessage();
    uint8_t into[2];
    base::writeLe16(into, uint16_t(bufferAddress_ + lead));
    chunkWrite_->setDataPosition(&dataChain_, written_);
    chunkWrite_->setLength(chunk);
    // Hands the chunk write its address the way a preceding address read would.
    chunkWrite_->takeParentData(into, 2, this);
    // Counts bytes handed over, not confirmed. With 10 bytes and room for 4, the chunks are 4, 4
    // and 2, and the state turns 3 while the third has yet to run.
    written_ += chunk;
    if (written_ >= length_) state_ = 3;
    // The same requests serve every chunk, so each chunk starts with fresh retries.
    for (GenericRequest* r :
         {static_cast<GenericRequest*>(targetWrite_), static_cast<GenericRequest*>(wordCountWrite_),
          static_cast<GenericRequest*>(firstSeed_), static_cast<GenericRequest*>(prepareCommand_),
          static_cast<GenericRequest*>(chunkWrite_), static_cast<GenericRequest*>(secondSeed_),
          static_cast<GenericRequest*>(commitCommand_)})
        r->resetTries();
    targetWrite_->queue(1);
    if (GenericProcess* p = targetWrite_->process()) p->signal();
}

}  // namespace datalink
