// The CAN card library stand-in: one card per built copy behind one lock. Built with two
// channels, a version entry and an interrupt-event entry, or (CARD_ONE_CHANNEL) as a one-channel
// card with neither, whose interrupts come through the interrupt service.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cancard/cancard.h"
#include "cancard/control.h"
#include "win/sync.h"

// Simulates a CAN card in memory: the card entries record what a driver asks of it, while the
// control functions script answers and read the records back. Both sides share one Card object and
// take its mutex. Sent frames collect in a list per channel; events go the other way through a
// single queue, filled by cardQueue or by completed sends and emptied by ZELVO_read_ac. While
// completions are on, a send from any thread but the reader blocks until its event is read, so a
// reader must be running.
#define CARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The length is kept as the caller passed it and may lie outside 0 to 8; the data holds at most 8
// bytes, with zeros after them.
struct Sent {
    uint32_t identifier;
    int32_t extended;
    uint8_t data[8];
    int32_t length;
};

struct Chip {
    int32_t values[5] = {};
    int32_t outputControl = 0;
    std::vector<Sent> sent;
};

struct Card {
    std::mutex mutex;
    uintptr_t boardArgument = 0;
    CardBoardRecord record{};
    std::map<std::string, int32_t> calls;
    // Indexed directly by channel number 1 or 2, so slot 0 stays unused.
    Chip chips[3];
    uint32_t interruptEvent = 0;
    std::deque<std::pair<int32_t, CardEvent>> queue;
    // Counts events taken by the reader. Blocked sends compare against it, and cardReset does not
    // set it back.
    uint64_t eventsRead = 0;
    std::condition_variable eventRead;
    int32_t sendAnswer = 0;
    // How many of the coming sends still answer sendAnswer.
    int32_t sendAnswers = 0;
    bool completeSends = false;
    // The thread that reads the card's events (the driver's reader). Kept here, not in a
    // thread-local variable: this library is loaded and unloaded again and again in one
    // process, and the threads that touched its thread-local storage would keep stale blocks.
    std::thread::id reader;
};

// The static is built on the first call, and the language makes that safe when several threads
// arrive together.
Card& card() {
    static Card c;
    return c;
}

// A first call creates the entry at 0 and then raises it to 1. The text is the key that cardCalls
// looks up, so both must match exactly.
int32_t count(const char* entry) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    ++c.calls[entry];
    return 0;
}

// Taking the array by reference keeps its size, so sizeof covers all five values; a pointer
// parameter would give only the size of a pointer.
int32_t initializeChip(int32_t channel, const int32_t (&values)[5]) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    std::memcpy(c.chips[channel].values, values, sizeof values);
    ++c.calls["initialize chip"];
    return 0;
}

int32_t sendData(int32_t channel, uint32_t identifier, int32_t extended, int32_t length,
                 const uint8_t* data) {
    Card& c = card();
    std::unique_lock lock(c.mutex);
    // A scripted answer ends the send here: nothing is recorded and no completion follows. After
    // cardSetSendAnswer(-1, 2), two sends answer -1 and the third is stored.
    if (c.sendAnswers > 0) {
        --c.sendAnswers;
        return c.sendAnswer;
    }
    Sent s{identifier, extended, {}, length};
    // Clamped so the copy stays inside the 8 bytes: 12 copies 8, and -1 copies none instead of
    // turning into a huge size_t.
    std::memcpy(s.data, data, size_t(std::clamp(length, 0, 8)));
    c.chips[channel].sent.push_back(s);
    if (c.completeSends) {
        CardEvent e{};
        e.channel = uint16_t(channel);
        c.queue.emplace_back(kCardTransmitted, e);
        // Must come before the wait below, since the reader may be asleep on this event.
        if (c.interruptEvent) win::setEvent(c.interruptEvent);
        // The sender stays here until the card's reader has taken the completion, so that a
        // caller running on a test clock cannot see its send time out while the reader has
        // yet to wake. The reader itself sends too (a completion callback hands over the next
        // frame): it takes this completion on its next pass, so it must not wait for it here.
        if (std::this_thread::get_id() != c.reader) {
            // The queue is first in, first out, so this event is taken once all those now queued
            // are. With 10 read and 3 queued, this one included, the target is 13; events added
            // later do not move it.
            const uint64_t read = c.eventsRead + c.queue.size();
            // Waiting releases the mutex, which ZELVO_read_ac needs in order to take the event.
            c.eventRead.wait(lock, [&] { return c.eventsRead >= read; });
        }
    }
    return 0;
}

int32_t setOutputControl(int32_t channel, int32_t value) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.chips[channel].outputControl = value;
    return 0;
}

}  // namespace

CARD_EXPORT int32_t TRUNO_initialize_board(uintptr_t board) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.boardArgument = board;
    // Up to 0xFFFF the argument is a plain number, such as 0xD000; anything larger is read as an
    // address, and 20 bytes are copied from it. A plain number leaves an earlier record in place.
    if (board > 0xFFFF) std::memcpy(&c.record, reinterpret_cast<const void*>(board), sizeof c.record);
    ++c.calls["initialize board"];
    return 0;
}

CARD_EXPORT int32_t TRUNO_close_board(void) {
    return count("close board");
}
CARD_EXPORT int32_t ZELVO_reset_board(void) {
    return count("reset board");
}
CARD_EXPORT int32_t ZELVO_reset_chip(void) {
    return count("reset chip");
}
CARD_EXPORT int32_t ZELVO_enable_fifo(void) {
    return count("enable queue");
}
CARD_EXPORT int32_t ZELVO_start_chip(void) {
    return count("start chip");
}
CARD_EXPORT int32_t ZELVO_enable_timestamps(void) {
    return count("enable time stamps");
}

CARD_EXPORT int32_t ZELVO_read_ac(CardEvent* event) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    // Noted even when the queue is empty, so a polling reader is known before the first completion
    // is queued.
    c.reader = std::this_thread::get_id();
    if (c.queue.empty()) return kCardQueueEmpty;
    // A copy, not a reference, because pop_front destroys the element.
    const auto [code, e] = c.queue.front();
    c.queue.pop_front();
    ++c.eventsRead;
    c.eventRead.notify_all();
    *event = e;
    return code;
}

CARD_EXPORT int32_t ZELVO_initialize_chip(int32_t a, int32_t b, int32_t d, int32_t e, int32_t f) {
    return initializeChip(1, {a, b, d, e, f});
}
// Accepted but not recorded, so a test cannot see these values through the control functions.
CARD_EXPORT int32_t ZELVO_set_mode(int32_t, int32_t) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_set_acceptance(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_set_output_control(int32_t value) {
    return setOutputControl(1, value);
}
CARD_EXPORT int32_t ZELVO_enable_fifo_transmit_ack(void) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_send_data(uint32_t identifier, int32_t extended, int32_t length,
                                    const uint8_t* data) {
    return sendData(1, identifier, extended, length, data);
}

#ifndef CARD_ONE_CHANNEL
// The last three pointers are ignored, and what they point to keeps its value.
CARD_EXPORT int32_t ZELVO_get_version(int32_t* driver, int32_t* firmware, int32_t*, int32_t*,
                                      int32_t*) {
    *driver = 312;
    *firmware = 27;
    return 0;
}

CARD_EXPORT int32_t ZELVO_set_interrupt_event(uint32_t event) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    // Only events queued from now on set this handle; those already waiting do not. 0 turns the
    // signalling off.
    c.interruptEvent = event;
    return 0;
}

CARD_EXPORT int32_t ZELVO_initialize_chip2(int32_t a, int32_t b, int32_t d, int32_t e, int32_t f) {
    return initializeChip(2, {a, b, d, e, f});
}
CARD_EXPORT int32_t ZELVO_set_mode2(int32_t, int32_t) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_set_acceptance2(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_set_output_control2(int32_t value) {
    return setOutputControl(2, value);
}
CARD_EXPORT int32_t ZELVO_enable_fifo_transmit_ack2(void) {
    return 0;
}
CARD_EXPORT int32_t ZELVO_send_data2(uint32_t identifier, int32_t extended, int32_t length,
                                     const uint8_t* data) {
    return sendData(2, identifier, extended, length, data);
}
#endif

// ---- Control ----

CARD_EXPORT void cardReset(void) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.boardArgument = 0;
    c.record = {};
    c.calls.clear();
    for (Chip& chip : c.chips) chip = Chip{};
    c.interruptEvent = 0;
    c.queue.clear();
    c.sendAnswers = 0;
    c.completeSends = false;
    // A default id equals that of no running thread, so every sender counts as a non-reader until
    // the next ZELVO_read_ac.
    c.reader = {};
}

CARD_EXPORT uintptr_t cardBoardArgument(CardBoardRecord* record) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    *record = c.record;
    return c.boardArgument;
}

CARD_EXPORT int32_t cardCalls(const char* entry) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    // find, unlike the index operator, adds no entry for a name never counted; such a name simply
    // gives 0.
    auto it = c.calls.find(entry);
    return it == c.calls.end() ? 0 : it->second;
}

CARD_EXPORT int32_t cardChip(int32_t channel, int32_t values[5], int32_t* outputControl) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    if (channel < 1 || channel > 2) return 0;
    std::memcpy(values, c.chips[channel].values, sizeof c.chips[channel].values);
    *outputControl = c.chips[channel].outputControl;
    return 1;
}

CARD_EXPORT uint32_t cardInterruptEvent(void) {
    std::lock_guard lock(card().mutex);
    return card().interruptEvent;
}

CARD_EXPORT void cardQueue(int32_t code, uint16_t channel, uint32_t identifier,
                           const uint8_t data[8], uint32_t timeStampUs) {
    Card& c = card();
    // The handle is copied under the lock and set after its release, so the woken reader does not
    // run straight into a held mutex.
    uint32_t interrupt = 0;
    {
        std::lock_guard lock(c.mutex);
        CardEvent e{};
        e.identifier = identifier;
        // Without data the event carries eight zero bytes; otherwise all 8 are read.
        if (data) std::memcpy(e.data, data, 8);
        e.channel = channel;
        e.timeStampUs = timeStampUs;
        c.queue.emplace_back(code, e);
        interrupt = c.interruptEvent;
    }
    if (interrupt) win::setEvent(interrupt);
}

CARD_EXPORT int32_t cardQueued(void) {
    std::lock_guard lock(card().mutex);
    return int32_t(card().queue.size());
}

CARD_EXPORT int32_t cardSentCount(int32_t channel) {
    std::lock_guard lock(card().mutex);
    return channel == 1 || channel == 2 ? int32_t(card().chips[channel].sent.size()) : 0;
}

CARD_EXPORT int32_t cardSent(int32_t channel, int32_t index, uint32_t* identifier,
                             int32_t* extended, uint8_t data[8]) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    // The channel is checked before it indexes chips, and a negative index before the cast to
    // size_t. The answer is -1 because 0 is a valid frame length.
    if (channel < 1 || channel > 2 || index < 0 ||
        size_t(index) >= c.chips[channel].sent.size())
        return -1;
    const Sent& s = c.chips[channel].sent[size_t(index)];
    *identifier = s.identifier;
    *extended = s.extended;
    std::memcpy(data, s.data, 8);
    return s.length;
}

CARD_EXPORT void cardCompleteSends(int32_t on) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.completeSends = on != 0;
}

CARD_EXPORT void cardSetSendAnswer(int32_t answer, int32_t n) {
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.sendAnswer = answer;
    // A count of 0 cancels what is left of an earlier script.
    c.sendAnswers = n;
}
