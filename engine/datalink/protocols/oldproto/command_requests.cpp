#include "protocols/oldproto/command_requests.h"

#include <cstring>

#include "datalink/old_mfp_codes.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"
#include "protocols/generic_proto_set.h"
#include "protocols/oldproto/access_state.h"
#include "protocols/oldproto/status_answer.h"

namespace datalink {

using namespace omfp;

namespace {
// Head, response, command byte.
constexpr uint16_t kCommandMessage = 1 + kResponseBytes + 1;
}  // namespace

// ---- OCmdRequest ----

OCmdRequest::OCmdRequest(GenericDevice* device, int32_t command, uint8_t commandByte,
                         uint32_t timeout, uint16_t retries)
    : GenericRequest(device, timeout, retries, kCommandMessage, 0),
      command_(command),
      commandByte_(commandByte) {}

uint8_t OCmdRequest::messageHead() {
    return plainWhenUnrestricted(command_) ? kRestrictedHead : kCommandHead;
}

void OCmdRequest::appendMessage(uint8_t*& at) {
    if (plainWhenUnrestricted(command_)) {
        std::memset(at, 0, kResponseBytes);
        at += kResponseBytes;
    }
    *at++ = commandByte_;
}

int16_t OCmdRequest::offerMessage(const uint8_t* data, uint16_t length) {
    return takeStatusAnswer(*this, data, length, true);
}

int16_t OCmdRequest::absorb(GenericRequest* request, uint32_t options) {
    auto* other = dynamic_cast<OCmdRequest*>(request);
    if (!other || other == this || (options & kOptNoCombineDuplicates)) return 0;
    if (other->command_ != command_) return 0;
    // A restricted command joins only restricted ones, of the same width.
    auto* mine = dynamic_cast<ORestCmdRequest*>(this);
    auto* theirs = dynamic_cast<ORestCmdRequest*>(other);
    if ((mine == nullptr) != (theirs == nullptr)) return 0;
    if (mine && mine->isWide() != theirs->isWide()) return 0;
    takeOver(other);
    return 1;
}

// ---- ORestCmdRequest ----

ORestCmdRequest::ORestCmdRequest(GenericDevice* device, int32_t command, uint8_t commandByte,
                                 OldMfpAccessState* access, uint32_t timeout, uint16_t retries,
                                 int16_t wide, GenericRequest* dataRequest)
    : OCmdRequest(device, command, commandByte, timeout, retries),
      access_(access),
      wide_(wide),
      dataRequest_(dataRequest) {
    if (!access_) valid_ = 0;
}

uint8_t ORestCmdRequest::messageHead() {
    return kRestrictedHead;
}

void ORestCmdRequest::appendMessage(uint8_t*& at) {
    // The response goes in when the seed is there.
    std::memset(at, 0, kResponseBytes);
    at += kResponseBytes;
    *at++ = commandByte_;
}

void ORestCmdRequest::cancel(int32_t status) {
    aborting_ = 1;
    OCmdRequest::cancel(status);
    aborting_ = 0;
}

void ORestCmdRequest::takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) {
    seedSource_ = parent;
    uint8_t seed[omfp::kSeedBytes] = {};
    if (data) std::memcpy(seed, data, length < omfp::kSeedBytes ? length : omfp::kSeedBytes);
    if (buffer_ && bufferSize_ >= kCommandMessage) access_->respond(seed, buffer_ + 1);
}

void ORestCmdRequest::onTimeout(int32_t status) {
    finish(status);
}

bool ORestCmdRequest::runAgain(GenericRequest* request) {
    if (!request) return false;
    request->arm();
    request->resetTries();
    request->queue(1);
    if (GenericProcess* p = request->process()) p->signal();
    return true;
}

void ORestCmdRequest::finish(int32_t status) {
    // Out of the process first: a new attempt may queue this request again at once. It is not
    // armed here: armed after completing, an abort would complete its library request again;
    // a new attempt arms it when its seed comes.
    if (GenericProcess* p = process()) p->withdraw(this, 1);
    if (status == wnx::kBadChecksum) {
        access_->makeStale();
        ++tries_;
        if (tries_ >= retries_ || !runAgain(seedSource_)) {
            attempts_ = 0;
            complete(status);
        }
        return;
    }
    if (status != 0 && !aborting_) {
        access_->makeStale();
        access_->seedItem = -1;
        ++attempts_;
        if (attempts_ == 2) access_->switchKeyTable();
        if (attempts_ >= kRestrictedAttempts ||
            !runAgain(dataRequest_ ? dataRequest_ : seedSource_)) {
            attempts_ = 0;
            complete(status);
        }
        return;
    }
    attempts_ = 0;
    complete(status);
}

}  // namespace datalink
