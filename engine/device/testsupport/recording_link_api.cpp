/*
 * Simulates the link library in memory: a library call appends to one call log, takes its next
 * scripted status and, where that is 0, updates the links or mailbox maps. The test drives the
 * other side, pushing messages in with deliver() and finishing transmissions with complete(). Both
 * sides share the state under mutex_, and helpers ending in Locked expect the caller to hold it.
 * Callbacks run with the lock released so that they can call back in; callbacksUnderWay_ counts
 * them from before the release until after their return, which is what a destroy waits on.
 */
#include "device_testsupport/recording_link_api.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

namespace brastle::testing {
namespace {

// Writes lower case without prefix or padding, so 0xF9 gives "f9" and 0x00010001 gives "10001";
// expected texts in tests must match that. Taking a uint32_t also keeps bytes from being streamed
// as characters.
std::string hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// Type 0 passes everything; type 4 passes a header agreeing with the second buffer in every bit
// set in the first (header bytes 0-3).
bool passes(int32_t kind, const uint8_t* first, const uint8_t* second, uint32_t header) {
    if (kind == 0) return true;
    uint8_t bytes[4];
    // Relies on a little-endian host to put the source in byte 0: header 0x18EF21F9 splits into
    // F9, 21, EF, 18.
    std::memcpy(bytes, &header, 4);
    if (kind == 4) {
        for (int i = 0; i < 4; ++i) {
            // A zero mask byte ignores its position. With mask 00 00 FF 00 and second buffer 00 00
            // EF 00, only the PDU format is compared, and the header above passes.
            if ((bytes[i] & first[i]) != (second[i] & first[i])) return false;
        }
        return true;
    }
    // Kinds other than 0 and 4 fix the PDU format (1: EF, 2: EC, the rest: EB) and compare source
    // and PDU specific with the first two bytes of the first buffer; the second buffer plays no
    // part.
    const uint8_t format = kind == 1 ? 0xEF : kind == 2 ? 0xEC : 0xEB;
    return bytes[2] == format && bytes[0] == first[0] && bytes[1] == first[1];
}

}  // namespace

// Statuses are used first in, first out per name. The name must be spelled exactly as the method
// records it, such as "tmbCreate"; under another spelling the status is never taken.
void RecordingLinkApi::script(const std::string& name, wnxStatus status) {
    std::lock_guard lock(mutex_);
    scripts_[name].push_back(status);
}

// Returns a copy, so a test can walk the calls while other threads go on recording.
std::vector<RecordingLinkApi::Call> RecordingLinkApi::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingLinkApi::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Call& call : calls_) names.push_back(call.name);
    return names;
}

size_t RecordingLinkApi::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                              [&](const Call& c) { return c.name == name; }));
}

// Forgets the log only; scripted statuses, links and mailboxes stay as they are.
void RecordingLinkApi::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

wnxStatus RecordingLinkApi::nextLocked(const std::string& name) {
    auto found = scripts_.find(name);
    // A used-up script stays in the map as an empty queue, so both cases have to answer 0.
    if (found == scripts_.end() || found->second.empty()) return 0;
    const wnxStatus status = found->second.front();
    found->second.pop_front();
    return status;
}

void RecordingLinkApi::recordLocked(std::string name, std::string args,
                                    std::vector<uint8_t> data) {
    calls_.push_back(Call{std::move(name), std::move(args), std::move(data)});
}

wnxStatus RecordingLinkApi::simpleLocked(const std::string& name, uint32_t handle,
                                         std::string extra) {
    // Recorded before the status is taken, so calls scripted to fail show up in the log too.
    // Handles are written in decimal here: link 0x00010001 reads "handle=65537", whereas the
    // create calls write it in hex as "link=10001". `extra` brings its own leading space.
    recordLocked(name, "handle=" + std::to_string(handle) + extra);
    return nextLocked(name);
}

// Called once the callback was counted under way (when there is one).
void RecordingLinkApi::runCallback(wnxMailboxCallback callback, uint32_t mailbox,
                                   wnxStatus status, void* userData) {
    // Callers count only a callback that exists, so returning here leaves the count balanced.
    if (!callback) return;
    // Capturing by reference is sound because the thread is joined before this function returns. A
    // callback must not successfully destroy its own mailbox: the destroy would wait for a count
    // that drops only after the callback has returned.
    std::thread service([&] { callback(mailbox, status, userData); });
    service.join();
    {
        std::lock_guard lock(mutex_);
        // Lowered under the lock, so a waiting destroy cannot miss the change between testing its
        // condition and going to sleep.
        --callbacksUnderWay_[mailbox];
    }
    callbackEnded_.notify_all();
}

void RecordingLinkApi::waitForCallbacksLocked(std::unique_lock<std::mutex>& lock,
                                              uint32_t mailbox) {
    // The wait gives up the lock, which lets runCallback lower the count. A mailbox that never had
    // a callback gets a fresh entry of 0 and passes at once. One map serves both kinds of mailbox
    // because they draw their numbers from the same counter.
    callbackEnded_.wait(lock, [&] { return callbacksUnderWay_[mailbox] == 0; });
}

bool RecordingLinkApi::deliver(wnxRmbHandle mailbox, const Message& message, bool notify) {
    wnxMailboxCallback callback = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = receive_.find(mailbox);
        if (found == receive_.end()) return false;
        Mailbox& box = found->second;
        // A new mailbox starts in mode 0, so rmbSetMode has to succeed before anything is
        // accepted. Its filter kind starts at 0, which lets every header through.
        if (box.mode == 0 || !passes(box.filterKind, box.first, box.second, message.header)) {
            return false;
        }
        box.queue.push_back(message);
        callback = box.callback;
        userData = box.userData;
        // Counted in the same locked section as the lookup. If the lock were released first, a
        // destroy could slip in, see 0 and return while the callback was still to come.
        if (notify && callback) ++callbacksUnderWay_[mailbox];
    }
    if (notify) runCallback(callback, mailbox, 0, userData);
    return true;
}

// An unknown or already destroyed mailbox is ignored. Otherwise this follows deliver(): copy
// callback and user data and count under the lock, then run unlocked with the given status.
void RecordingLinkApi::complete(wnxTmbHandle mailbox, wnxStatus status) {
    wnxMailboxCallback callback = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = transmit_.find(mailbox);
        if (found == transmit_.end()) return;
        callback = found->second.callback;
        userData = found->second.userData;
        if (callback) ++callbacksUnderWay_[mailbox];
    }
    runCallback(callback, mailbox, status, userData);
}

// Answers -1 for an unknown mailbox, to tell it from one that exists in mode 0.
int32_t RecordingLinkApi::receiveMode(wnxRmbHandle mailbox) const {
    std::lock_guard lock(mutex_);
    auto found = receive_.find(mailbox);
    return found == receive_.end() ? -1 : found->second.mode;
}

// Gives 0 both for an empty queue and for an unknown mailbox.
size_t RecordingLinkApi::queued(wnxRmbHandle mailbox) const {
    std::lock_guard lock(mutex_);
    auto found = receive_.find(mailbox);
    return found == receive_.end() ? 0 : found->second.queue.size();
}

wnxStatus RecordingLinkApi::latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq,
                                       int32_t dlaType, uint16_t dlaChannel,
                                       int32_t linkProtocol, int32_t dlaBaud, int32_t pcBaud,
                                       wnxDeviceOptions* options, wnxDlaInfo*) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << "port=" << port << " irq=" << irq << " dla=" << dlaType << " channel=" << dlaChannel
         << " protocol=" << linkProtocol << " dlaBaud=" << dlaBaud << " pcBaud=" << pcBaud;
    if (options) {
        args << " source=" << hex(options->localAddress) << " flags=" << options->optionFlags;
    } else {
        args << " options=null";
    }
    recordLocked("latConnect", args.str());
    const wnxStatus status = nextLocked("latConnect");
    // A failed connect leaves *link untouched and uses up no handle, so the next success still
    // gets the number this one would have had.
    if (status == 0 && link) {
        *link = nextLink_;
        nextLink_ += 0x00010000;
    }
    return status;
}

// Only records and answers; mailboxes created on the link stay until they are destroyed
// themselves.
wnxStatus RecordingLinkApi::latDisconnect(LAT_HANDLE link) {
    std::lock_guard lock(mutex_);
    return simpleLocked("latDisconnect", link);
}

wnxStatus RecordingLinkApi::latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("latGetInfo", link);
    if (status == 0 && info) {
        *info = wnxDeviceInfoRecord{};
        info->dlaType = WNX_LINK_SIMULATOR;
        info->linkProtocol = WNX_J1939_11;
        // The public addresses are read at the time of the call, so a test can change them between
        // calls.
        info->localAddress = localAddress;
        info->remoteAddress = remoteAddress;
        info->linkHandle = link;
    }
    return status;
}

// The parameters are called local and remote so that they don't hide the members localAddress and
// remoteAddress they are filled from. The unnamed adapter flag is not written.
wnxStatus RecordingLinkApi::latGetAddress(LAT_HANDLE link, uint8_t* local, uint8_t* remote,
                                          uint16_t*, uint32_t* claimer) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("latGetAddress", link);
    if (status == 0) {
        *local = localAddress;
        *remote = remoteAddress;
        *claimer = 0x1234;
    }
    return status;
}

wnxStatus RecordingLinkApi::tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link,
                                      wnxMailboxCallback callback, void* userData,
                                      uint16_t messageCount, uint16_t messageSize,
                                      uint16_t notifyThreshold, int32_t priority) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << "link=" << hex(link) << " count=" << messageCount << " size=" << messageSize
         << " threshold=" << notifyThreshold << " priority=" << priority;
    recordLocked("tmbCreate", args.str());
    const wnxStatus status = nextLocked("tmbCreate");
    // On failure no mailbox exists, *mailbox keeps its value and no number is used up.
    if (status != 0) return status;
    *mailbox = nextMailbox_++;
    Mailbox& box = transmit_[*mailbox];
    box.callback = callback;
    box.userData = userData;
    return 0;
}

wnxStatus RecordingLinkApi::tmbDestroy(wnxTmbHandle mailbox) {
    // A unique_lock, because waiting for callbacks has to release the mutex for a while.
    std::unique_lock lock(mutex_);
    const wnxStatus status = simpleLocked("tmbDestroy", mailbox);
    // Erasing comes after the wait, so the entry outlives its last callback. With a scripted
    // failure neither happens and the mailbox stays usable.
    if (status == 0) waitForCallbacksLocked(lock, mailbox);
    if (status == 0) transmit_.erase(mailbox);
    return status;
}

// Enabling, like disabling, emptying, suspending and resuming below, changes no state: complete()
// runs the callback whatever was called before, so tests check these through the log.
wnxStatus RecordingLinkApi::tmbEnable(wnxTmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbEnable", mailbox);
}

wnxStatus RecordingLinkApi::tmbDisable(wnxTmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbDisable", mailbox);
}

wnxStatus RecordingLinkApi::tmbEmpty(wnxTmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbEmpty", mailbox);
}

wnxStatus RecordingLinkApi::tmbSuspendCallBack(wnxTmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbSuspendCallBack", mailbox);
}

wnxStatus RecordingLinkApi::tmbResumeCallBack(wnxTmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbResumeCallBack", mailbox);
}

wnxStatus RecordingLinkApi::tmbInsertMessage(wnxTmbHandle mailbox, const uint8_t* frame,
                                             const void* data, uint16_t length) {
    std::unique_lock lock(mutex_);
    std::ostringstream args;
    args << "handle=" << mailbox << " frame=";
    // Reads seven frame bytes, so `frame` must point to at least that many; they appear unpadded,
    // as in "f9 0 ef".
    for (int i = 0; i < 7; ++i) args << (i ? " " : "") << hex(frame[i]);
    args << " length=" << length;
    const auto* bytes = static_cast<const uint8_t*>(data);
    recordLocked("tmbInsertMessage", args.str(),
                 std::vector<uint8_t>(bytes, bytes + (bytes ? length : 0)));
    const wnxStatus status = nextLocked("tmbInsertMessage");
    // Copied while locked, then called after unlocking: an answer that calls deliver() takes the
    // same non-recursive mutex and would otherwise deadlock. It runs on a scripted failure as
    // well, and before the caller sees the status.
    const std::function<void()> answer = onInsert;
    lock.unlock();
    if (answer) answer();
    return status;
}

// Keeps giving the number of the newest receive mailbox even after that mailbox was destroyed.
wnxRmbHandle RecordingLinkApi::lastReceiveMailbox() const {
    std::lock_guard lock(mutex_);
    return lastReceive_;
}

wnxStatus RecordingLinkApi::tmbGetMessageCount(wnxTmbHandle mailbox, uint16_t* count) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("tmbGetMessageCount", mailbox);
    // Inserted messages go to the log and not to a queue, so a successful count is 0.
    if (status == 0) *count = 0;
    return status;
}

wnxStatus RecordingLinkApi::tmbSetTimeout(wnxTmbHandle mailbox, uint32_t ms) {
    std::lock_guard lock(mutex_);
    // With handle 1 and 500 ms the recorded text is "handle=1 ms=500".
    return simpleLocked("tmbSetTimeout", mailbox, " ms=" + std::to_string(ms));
}

wnxStatus RecordingLinkApi::tmbSetRetry(wnxTmbHandle mailbox, uint16_t retries) {
    std::lock_guard lock(mutex_);
    return simpleLocked("tmbSetRetry", mailbox, " retries=" + std::to_string(retries));
}

// Message count and size limits are only recorded; deliver() does not apply them. Numbers come
// from the counter shared with tmbCreate, so a transmit mailbox made first takes 1 and this one 2.
wnxStatus RecordingLinkApi::rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link,
                                      wnxMailboxCallback callback, void* userData,
                                      uint16_t messageCount, uint16_t minimumSize,
                                      uint16_t maximumSize, const wnxRmbOptions* options) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << "link=" << hex(link) << " count=" << messageCount << " min=" << minimumSize
         << " max=" << maximumSize << " stamps=" << (options ? options->firstFlag : 0);
    recordLocked("rmbCreate", args.str());
    const wnxStatus status = nextLocked("rmbCreate");
    if (status != 0) return status;
    *mailbox = nextMailbox_++;
    lastReceive_ = *mailbox;
    Mailbox& box = receive_[*mailbox];
    box.callback = callback;
    box.userData = userData;
    return 0;
}

wnxStatus RecordingLinkApi::rmbDestroy(wnxRmbHandle mailbox) {
    std::unique_lock lock(mutex_);
    const wnxStatus status = simpleLocked("rmbDestroy", mailbox);
    if (status == 0) waitForCallbacksLocked(lock, mailbox);
    // Messages still queued go with the mailbox.
    if (status == 0) receive_.erase(mailbox);
    return status;
}

wnxStatus RecordingLinkApi::rmbSetMode(wnxRmbHandle mailbox, int32_t mode) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("rmbSetMode", mailbox, " mode=" + std::to_string(mode));
    // The check keeps operator[] from creating a mailbox for an unknown handle; the scripted
    // status is returned either way.
    if (status == 0 && receive_.count(mailbox)) receive_[mailbox].mode = mode;
    return status;
}

wnxStatus RecordingLinkApi::rmbEmpty(wnxRmbHandle mailbox) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("rmbEmpty", mailbox);
    if (status == 0 && receive_.count(mailbox)) receive_[mailbox].queue.clear();
    return status;
}

wnxStatus RecordingLinkApi::rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("rmbGetMessageCount", mailbox);
    auto found = receive_.find(mailbox);
    // An unknown mailbox counts as empty instead of failing; on a scripted failure *count is not
    // written.
    if (status == 0) *count = found == receive_.end() ? 0 : uint16_t(found->second.queue.size());
    return status;
}

wnxStatus RecordingLinkApi::rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frame, void* data,
                                          uint16_t* length, uint32_t* timeStamp) {
    std::lock_guard lock(mutex_);
    const wnxStatus status = simpleLocked("rmbGetMessage", mailbox);
    // Returning before the queue is touched keeps the message for a later attempt.
    if (status != 0) return status;
    auto found = receive_.find(mailbox);
    // An unknown mailbox and an empty queue both answer 74, and none of the outputs are written.
    if (found == receive_.end() || found->second.queue.empty()) return 74;
    // Copied, since pop_front destroys the queued element.
    const Message message = found->second.queue.front();
    found->second.queue.pop_front();
    // The header fills the first four of the seven frame bytes, source first; the last three stay
    // 0.
    std::memset(frame, 0, 7);
    std::memcpy(frame, &message.header, 4);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (!message.data.empty()) std::memcpy(data, message.data.data(), message.data.size());
    *length = static_cast<uint16_t>(message.data.size());
    *timeStamp = message.timeStamp;
    return 0;
}

wnxStatus RecordingLinkApi::rmbSetFilter(wnxRmbHandle mailbox, int32_t filterKind,
                                         const uint8_t* first, const uint8_t* second) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << " kind=" << filterKind;
    for (const uint8_t* buffer : {first, second}) {
        args << " [";
        // A null buffer is written as "[]", which sets it apart from ten zero bytes.
        for (int i = 0; buffer && i < 10; ++i) args << (i ? " " : "") << hex(buffer[i]);
        args << "]";
    }
    const wnxStatus status = simpleLocked("rmbSetFilter", mailbox, args.str());
    auto found = receive_.find(mailbox);
    if (status == 0 && found != receive_.end()) {
        found->second.filterKind = filterKind;
        // A null buffer leaves the bytes of the previous filter in place, while the kind is
        // replaced regardless.
        if (first) std::memcpy(found->second.first, first, 10);
        if (second) std::memcpy(found->second.second, second, 10);
    }
    return status;
}

}  // namespace brastle::testing
