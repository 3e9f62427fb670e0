/*
 * Builds one message per call from trace items with a small state machine. assembleMessage creates
 * a fresh Assembly, whose run loop fetches an item, judges the trace status, checks the item's
 * size, asks transition whether the event fits the current state, and then copies its bytes into
 * the block. The state is not kept between calls, so a message must be finished within the call
 * that began it. Failures go through errorBlock, which fills the block and also records the cause
 * in the shared ClientCore.
 */
#include "message_assembler.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/clock.h"
#include "error_table.h"

namespace kestrum {
namespace {

// The eight message part events lie next to each other, and run tests for them as the range
// kSentWhole to kReceivedLast. Keep them together when adding an event.
enum Event : uint8_t {
    kEventNone = 0,
    kEventOverrun = 2,
    kSentWhole = 208,
    kSentFirst = 209,
    kSentFurther = 210,
    kSentLast = 211,
    kReceivedWhole = 212,
    kReceivedFirst = 213,
    kReceivedFurther = 214,
    kReceivedLast = 215,
    kEventHardwareStatus = 216,
    kEventDebugText = 240,
    kEventNone2 = 241,
};

// One byte event, four bytes time stamp and one byte data length.
constexpr size_t kItemHeader = 6;
constexpr uint32_t kInactivePauseMs = 10;

// Answer of the table for one event: whether it may come in the current state, and the state that
// follows. The next state means nothing when allowed is false.
struct Transition {
    bool allowed;
    int32_t next;  // -1: the message is complete
};

// The assembly table for the message parts and the debug text.
Transition transition(uint8_t event, int32_t state) {
    // Sent and received parts never mix in one message. For example 213, 214, 215 goes from idle
    // to state 4, to state 5, to complete, while 213 followed by 211 is refused because state 4 is
    // not a sending state.
    const bool idle = state == kStateIdle;
    const bool sending = state == kStateSentFirstPart || state == kStateSentConsecutivePart;
    const bool receiving =
        state == kStateReceivedFirstPart || state == kStateReceivedConsecutivePart;
    switch (event) {
        case kSentWhole:
            return {idle, -1};
        case kSentFirst:
            return {idle, kStateSentFirstPart};
        case kSentFurther:
            return {sending, kStateSentConsecutivePart};
        case kSentLast:
            return {sending, -1};
        case kReceivedWhole:
            return {idle, -1};
        case kReceivedFirst:
            return {idle, kStateReceivedFirstPart};
        case kReceivedFurther:
            return {receiving, kStateReceivedConsecutivePart};
        case kReceivedLast:
            return {receiving, -1};
        case kEventDebugText:
            // Debug text is accepted only between messages and leaves the state idle; in the
            // middle of a message it is a state error.
            return {idle, kStateIdle};
        default:
            return {false, state};
    }
}

const char* stateLine(int32_t state) {
    switch (state) {
        case kStateIdle:
            return "current_state=STATE_IDLE\n";
        case kStateSentFirstPart:
            return "current_state=STATE_SENT_FIRST_PART\n";
        case kStateSentConsecutivePart:
            return "current_state=STATE_SENT_CONSECUTIVE_PART\n";
        case kStateReceivedFirstPart:
            return "current_state=STATE_RECEIVED_FIRST_PART\n";
        case kStateReceivedConsecutivePart:
            return "current_state=STATE_RECEIVED_CONSECUTIVE_PART\n";
        default:
            return nullptr;
    }
}

class Assembly {
  public:
    Assembly(MessageBlock& block, ClientCore& core) : block_(block), core_(core) {}

    int16_t run(const GetItem& getItem);

  private:
    // The caller of assembleMessage gets only kRxQueueCorrupt; the underlying interface API error
    // is kept in adminError. Length 0 makes any bytes already assembled invalid.
    int16_t errorBlock(int16_t apiError) {
        core_.adminError.store(apiError);
        block_.kind = MessageBlock::kErrorKind;
        block_.code = kRxQueueCorrupt;
        block_.length = 0;
        return kRxQueueCorrupt;
    }
    void traceState() {
        if (const char* line = stateLine(state_))
            trace().writeLine(kLevelError, line);
        else
            trace().tracePrintf(kLevelError, "current_state=(%d) unknown state\n", state_);
    }
    // The error is printed as a fixed 0 because this is reached only after the call itself
    // succeeded.
    void traceItemLine(int32_t ctStatus, uint16_t length, uint8_t event) {
        trace().tracePrintf(kLevelError,
                            "KavoComTrcGetItem error=%d ctStatus=%d itemLength=%d event=0x%x \n", 0,
                            ctStatus, length, event);
    }
    int16_t stateError(int32_t ctStatus, uint16_t length, uint8_t event) {
        trace().writeLine(kLevelError, "---- Falscher state----\n");
        traceState();
        traceItemLine(ctStatus, length, event);
        return errorBlock(kApiErrorTrace);
    }
    layers::TraceWriter& trace() { return core_.traces.korb; }

    MessageBlock& block_;
    ClientCore& core_;
    // Idle at the start of each call, since every call has its own Assembly.
    int32_t state_ = kStateIdle;
};

int16_t Assembly::run(const GetItem& getItem) {
    block_.clear();
    // Both flags are checked before each item, so clearing either one also ends a wait in the
    // middle of a message.
    while (core_.connected.load() && core_.run.load()) {
        // Preset for a call that fails without writing its outputs: 0 is kComTrcReady, so the
        // result check below catches the failure.
        int32_t ctStatus = 0;
        uint8_t* item = nullptr;
        uint16_t length = 0;
        const int16_t result = getItem(&ctStatus, &item, &length);
        // The status comes first: the API answers an ended trace (2) and a trace error (1) with
        // a failed call as well, and an ended trace must not end the reader: a trace that is
        // activated again (a network interface's window closed and opened again) goes on.
        if (ctStatus == kComTrcEmpty) {
            // In the middle of a message the trace is asked again at once. Returning here would
            // lose the parts collected so far, because the state ends with this call.
            if (state_ != kStateIdle) continue;
            base::sleepMs(1);
            return 0;
        }
        if (ctStatus == kComTrcInactive) {
            trace().writeLine(kLevelDetail, "---- Trace beendet ctStatus==COMTRC_INACTIVE ----\n");
            block_.clear();
            // The reader asks again at once; the pause keeps it from spinning while it waits.
            base::sleepMs(kInactivePauseMs);
            return 0;
        }
        if (ctStatus != kComTrcReady) {
            trace().tracePrintf(kLevelError, "KavoComTrcGetItem ctStatus=%d\n", ctStatus);
            return errorBlock(kApiErrorTrace);
        }
        if (result != 0) {
            trace().tracePrintf(kLevelError, "KavoComTrcGetItem ret=%d\n", result);
            return errorBlock(result);
        }
        // Ready but without an item counts as nothing to read; a message already begun is dropped.
        if (!item) {
            block_.clear();
            return 0;
        }
        // An item must hold its own header and the data its length byte announces, whether
        // the data are message bytes or a debug text.
        const bool carriesData =
            (item[0] >= kSentWhole && item[0] <= kReceivedLast) || item[0] == kEventDebugText;
        // The order matters: the length byte at offset 5 is read only once the item is known to
        // have at least 6 bytes. With n = 8 an item must be at least 14 bytes long; a longer one
        // passes, and the surplus is ignored.
        if (length > kMaxItemLength || length < kItemHeader ||
            (carriesData && kItemHeader + item[5] > length)) {
            trace().writeLine(kLevelError, "---- Item mit falsche länge bekommen ----\n");
            return errorBlock(kApiErrorTrace);
        }
        const uint8_t event = item[0];
        if (event == kEventNone || event == kEventNone2 || event == kEventHardwareStatus) continue;
        if (event == kEventOverrun) {
            trace().writeLine(kLevelError, "----E_OVERRUN----\n");
            continue;
        }
        const Transition t = transition(event, state_);
        const bool listed =
            (event >= kSentWhole && event <= kReceivedLast) || event == kEventDebugText;
        // An unknown event is ignored between messages. Within a message it is traced and then
        // ends as a state error, because transition allows no unlisted event.
        if (!listed && state_ == kStateIdle) continue;
        if (!listed)
            trace().writeLine(kLevelError,
                              "---- Kein J1939 event bekommen, habe aber eins erwartet----\n");
        if (!t.allowed) return stateError(ctStatus, length, event);

        const uint8_t n = item[5];
        const uint8_t* data = item + kItemHeader;
        if (event == kEventDebugText) {
            if (core_.traces.debug.enabled(kLevelDetail)) {
                // The text is taken by its length, not up to a terminating zero.
                std::string line(reinterpret_cast<const char*>(data), n);
                core_.traces.debug.writeLine(kLevelDetail, line + "\n");
            }
            state_ = t.next;
            continue;
        }
        const bool starts = event == kSentWhole || event == kSentFirst || event == kReceivedWhole ||
                            event == kReceivedFirst;
        // A first or whole part starts from zero and adds four bytes for the time stamp; later
        // parts append to what is there.
        const size_t already = starts ? 0 : block_.length;
        const size_t stamp = starts ? 4 : 0;
        // Checked before anything is copied. Seven parts of 255 bytes fill 4 + 1785 = 1789 bytes,
        // so an eighth may bring 9 bytes (1798) but not 10.
        if (already + stamp + n > MessageBlock::kMaxData) {
            trace().writeLine(kLevelError, "----Daten passen nicht in den Rahmen----\n");
            trace().tracePrintf(kLevelError, "current_state=%d\n", state_);
            traceItemLine(ctStatus, length, event);
            return errorBlock(kApiErrorTrace);
        }
        if (starts) {
            block_.clear();
            // Item bytes 78 56 34 12 are read as 0x12345678 and stored as 12 34 56 78. Further
            // parts' time stamps are not used.
            base::writeBe32(block_.data.data(), base::readLe32(item + 1));
            trace().writeLine(kLevelDetail, "ulToBigEndianTimestamp\n");
            block_.length = 4;
        }
        std::memcpy(block_.data.data() + block_.length, data, n);
        block_.length = uint16_t(block_.length + n);
        // A whole message of 8 bytes returns here with length 12.
        if (t.next < 0) return 0;
        state_ = t.next;
    }
    // Stopped or disconnected: length 0 tells the reader to queue nothing.
    block_.clear();
    return 0;
}

}  // namespace

int16_t assembleMessage(MessageBlock& block, ClientCore& core, const GetItem& getItem) {
    return Assembly(block, core).run(getItem);
}

}  // namespace kestrum
