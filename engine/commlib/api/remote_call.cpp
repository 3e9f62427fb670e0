// Remote call messages, their sizes and trace texts, and the registry of call constructors.
#include "commlib/remote_call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The constructors registered by the library, in registration order.
struct RemoteCallRegistry {
    // Guards ctors; taken when a constructor registers, unregisters or is looked up.
    std::mutex lock;
    // Pointers only: the registry doesn't own the objects, and each one takes itself out in its
    // destructor.
    std::vector<const tvlFunctionCtor*> ctors;
};

// A local static is built on first use, so constructor objects in other source files can register
// whatever the order of static initialization. It is also complete before the first registering
// object is, and so is destroyed after it, which keeps the unregistering in the destructor valid.
RemoteCallRegistry& remoteCallRegistry() {
    static RemoteCallRegistry registry;
    return registry;
}

// Appends `text` to the trace buffer when it fits what remains.
void remoteCallAppend(char* buffer, uint16_t capacity, const std::string& text) {
    // The buffer must already hold a terminated string; both print methods write a zero at its
    // start first.
    const size_t used = std::strlen(buffer);
    // A piece goes in whole or not at all. With capacity 16 and 12 characters used, 3 more fit (12
    // + 3 + 1 = 16) but 4 don't. After a piece is dropped, a later shorter one may still be added.
    if (used + text.size() + 1 > capacity) return;
    std::memcpy(buffer + used, text.c_str(), text.size() + 1);
}

// Characters that can still be added, with the terminator set aside: capacity 16 with 12 used
// gives 3. The text must be shorter than the capacity, or the unsigned subtraction would wrap.
size_t remoteCallRemaining(const char* buffer, uint16_t capacity) {
    return capacity - std::strlen(buffer) - 1;
}

}  // namespace

tvlFunctionCtor::tvlFunctionCtor(uint16_t number, const char* name) : number_(number), name_(name) {
    RemoteCallRegistry& r = remoteCallRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The address is stored, so the object has to stay where it is until its destructor runs.
    r.ctors.push_back(this);
}

tvlFunctionCtor::~tvlFunctionCtor() {
    RemoteCallRegistry& r = remoteCallRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.ctors.erase(std::remove(r.ctors.begin(), r.ctors.end(), this), r.ctors.end());
}

// Searches in registration order, so the first of two entries with the same number wins. The lock
// ends with the search; the pointer stays good only while that constructor object lives.
const tvlFunctionCtor* tvlFunctionCtor::find(uint16_t number) {
    RemoteCallRegistry& r = remoteCallRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const tvlFunctionCtor* c : r.ctors)
        if (c->number() == number) return c;
    return nullptr;
}

TVLStatus tvlFunctionCall::setResult(const tvlReference& result, uint16_t printFormat) {
    // The clone still refers to the caller's variable, which must therefore outlive this call
    // object. Writing and reading a reply both go through it.
    result_ = result.clone();
    resultFormat_ = printFormat;
    return result_ ? TVL_NO_ERROR : TVL_MEM_ERR;
}

// The flags byte as sent: bit 1 says data follows in the request, bit 2 in the reply. An argument
// with nothing to refer to is sent as 0, so the reader expects no data after it.
uint8_t tvlFunctionCall::wireFlags(const tvlCallArgument& argument) {
    if (!argument.reference || argument.reference->type() == TVL_NONE) return 0;
    return argument.flags;
}

uint32_t tvlFunctionCall::requestSize() const {
    // The header takes 5 bytes and the sequence number 4 more. Each argument adds a flags byte,
    // plus its data if bit 1 is set. With a sequence, one 4-byte input and one output-only
    // argument, the size is 9 + (1 + 4) + 1 = 15.
    uint32_t size = noSequence_ ? 5 : 9;
    for (const tvlCallArgument& a : arguments_)
        size += 1 + ((a.flags & 1) && a.reference ? a.reference->byteSize() : 0);
    return size;
}

uint32_t tvlFunctionCall::replySize() const {
    // A reply carries no sequence number, so it starts from 5 bytes whatever noSequence_ says. The
    // result comes before the arguments and has no flags byte.
    uint32_t size = 5 + (result_ ? result_->byteSize() : 0);
    for (const tvlCallArgument& a : arguments_)
        size += 1 + ((a.flags & 2) && a.reference ? a.reference->byteSize() : 0);
    return size;
}

TVLStatus tvlFunctionCall::writeHeader(tvlByteStream& stream, uint8_t kind) const {
    // Kind is 0 for a request and 1 for a reply. The number goes low byte first: 0x0102 is sent as
    // 02 01.
    uint8_t header[5] = {kind, uint8_t(number_), uint8_t(number_ >> 8), headerA_, headerB_};
    return stream.transfer(header, 5);
}

TVLStatus tvlFunctionCall::writeRequest(tvlByteStream& stream) const {
    TVLStatus s = writeHeader(stream, 0);
    if (s == TVL_NO_ERROR && !noSequence_) {
        uint8_t seq[4] = {uint8_t(sequence_), uint8_t(sequence_ >> 8), uint8_t(sequence_ >> 16),
                          uint8_t(sequence_ >> 24)};
        s = stream.transfer(seq, 4);
    }
    for (const tvlCallArgument& a : arguments_) {
        // The first failure, including one from the header or the sequence, stops the writing and
        // is returned.
        if (s != TVL_NO_ERROR) break;
        uint8_t flags = wireFlags(a);
        s = stream.transfer(&flags, 1);
        if (s == TVL_NO_ERROR && (flags & 1)) s = a.reference->write(stream);
    }
    return s;
}

TVLStatus tvlFunctionCall::writeReply(tvlByteStream& stream) const {
    TVLStatus s = writeHeader(stream, 1);
    if (s == TVL_NO_ERROR && result_) s = result_->write(stream);
    for (const tvlCallArgument& a : arguments_) {
        if (s != TVL_NO_ERROR) break;
        uint8_t flags = wireFlags(a);
        s = stream.transfer(&flags, 1);
        if (s == TVL_NO_ERROR && (flags & 2)) s = a.reference->write(stream);
    }
    return s;
}

// The object must already have the same argument list and sequence setting as the writer, since
// neither is described in the message. A failure part way leaves the fields and arguments read so
// far changed.
TVLStatus tvlFunctionCall::readRequest(tvlByteStream& stream) {
    uint8_t header[5] = {};
    TVLStatus s = stream.transfer(header, 5);
    if (s != TVL_NO_ERROR) return s;
    // Checked before anything is stored, so a message of another kind or number leaves this call
    // as it was.
    if (header[0] != 0 || uint16_t(header[1] | (header[2] << 8)) != number_) return TVL_INV_CTX;
    headerA_ = header[3];
    headerB_ = header[4];
    if (!noSequence_) {
        uint8_t seq[4] = {};
        if ((s = stream.transfer(seq, 4)) != TVL_NO_ERROR) return s;
        sequence_ = uint32_t(seq[0]) | uint32_t(seq[1]) << 8 | uint32_t(seq[2]) << 16 |
                    uint32_t(seq[3]) << 24;
    }
    for (tvlCallArgument& a : arguments_) {
        // The sender's flags replace the local ones, and so decide which arguments a later
        // writeReply sends back.
        if ((s = stream.transfer(&a.flags, 1)) != TVL_NO_ERROR) return s;
        if (!(a.flags & 1)) continue;
        // Data is announced but there is nowhere to put it, and its length can't be known, so the
        // rest can't be read either.
        if (!a.reference) return TVL_INV_OBJ;
        if ((s = a.reference->read(stream)) != TVL_NO_ERROR) return s;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlFunctionCall::readReply(tvlByteStream& stream) {
    uint8_t header[5] = {};
    TVLStatus s = stream.transfer(header, 5);
    if (s != TVL_NO_ERROR) return s;
    // The reply must repeat the call number and both header bytes of this call, so readReply
    // relies on the values the request was sent with.
    if (header[0] != 1 || uint16_t(header[1] | (header[2] << 8)) != number_ ||
        header[3] != headerA_ || header[4] != headerB_)
        return TVL_INV_CTX;
    if (result_ && (s = result_->read(stream)) != TVL_NO_ERROR) return s;
    for (tvlCallArgument& a : arguments_) {
        // Kept in a local so that the argument's own flags survive the reply; printReply still
        // chooses by them.
        uint8_t flags = 0;
        if ((s = stream.transfer(&flags, 1)) != TVL_NO_ERROR) return s;
        if (!(flags & 2)) continue;
        if (!a.reference) return TVL_INV_OBJ;
        if ((s = a.reference->read(stream)) != TVL_NO_ERROR) return s;
    }
    return TVL_NO_ERROR;
}

void tvlFunctionCall::printRequest(char* buffer, uint16_t capacity) const {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    char piece[64];
    // The piece is 12 characters, as each header byte fills three digits, and the terminator makes
    // 13.
    if (capacity >= 13) {
        std::snprintf(piece, sizeof piece, "; %3lu ; %3lu ", (unsigned long)headerA_,
                      (unsigned long)headerB_);
        remoteCallAppend(buffer, capacity, piece);
    }
    // The piece is 13 characters, and one more place must be left after it. With 12 already used,
    // capacity 27 leaves 14 and prints it; capacity 26 leaves 13 and skips it.
    if (remoteCallRemaining(buffer, capacity) > 13) {
        std::snprintf(piece, sizeof piece, "; %08lX ; ", (unsigned long)sequence_);
        remoteCallAppend(buffer, capacity, piece);
    }
    const tvlFunctionCtor* ctor = tvlFunctionCtor::find(number_);
    remoteCallAppend(buffer, capacity, (ctor ? ctor->name() : std::string("<none>")) + "(");
    bool first = true;
    for (const tvlCallArgument& a : arguments_) {
        // The comma is written even for an argument without request data, so positions stay
        // visible: an output-only first argument gives "(,".
        if (!first) remoteCallAppend(buffer, capacity, ",");
        first = false;
        if (!(a.flags & 1)) continue;
        remoteCallAppend(buffer, capacity, a.name + "=");
        if (a.reference) {
            std::vector<char> data(capacity, '\0');
            a.reference->print(data.data(), capacity, a.printFormat);
            remoteCallAppend(buffer, capacity, data.data());
        }
    }
}

void tvlFunctionCall::printReply(char* buffer, uint16_t capacity) const {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    // Closes the parenthesis that printRequest leaves open, so the two texts read as one when
    // joined.
    remoteCallAppend(buffer, capacity, ")");
    std::vector<char> data(capacity, '\0');
    if (result_ && remoteCallRemaining(buffer, capacity) > 3) {
        result_->print(data.data(), capacity, resultFormat_);
        remoteCallAppend(buffer, capacity, std::string(" = ") + data.data());
    }
    for (const tvlCallArgument& a : arguments_) {
        if (!(a.flags & 2)) continue;
        // The buffer is shared by the result and all arguments, so it is emptied first; otherwise
        // an argument without a reference would repeat the previous text.
        data[0] = '\0';
        if (a.reference) a.reference->print(data.data(), capacity, a.printFormat);
        remoteCallAppend(buffer, capacity,
                         "\n                " + a.name + " = " + std::string(data.data()));
    }
}
