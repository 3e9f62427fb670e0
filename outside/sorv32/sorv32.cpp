// The network library stand-in: one process-wide record and one completion thread, started on
// the first call and kept until the library is unloaded.
#include "sorv32/sorv32.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "sorv32/control.h"

// Keeps clients, unread messages and armed buffers in one Library object behind one mutex, and
// serves both the driver's calls and the test controls from it. A call that can finish a read or a
// send changes the state under the lock and then runs matchLocked, which turns whatever is ready
// into queued completions. A single thread takes these in order and calls the caller's functions
// with the lock released. sorvSettle waits on the same condition variable until the queue is empty
// and no function is running.
#define SORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int16_t kLastClient = 127;
constexpr int16_t kNoClientLeft = -1;

// The buffer is borrowed from the caller and is written by a later matchLocked, so it must stay
// valid until the completion has run.
struct Armed {
    uint8_t* buffer;
    int16_t size;
    SorvCompletion completion;
};

// After matchLocked at most one of the two queues holds anything: messages wait only while no read
// is armed, and reads only while no message is there.
struct Client {
    std::deque<Bytes> incoming;
    std::deque<Armed> reads;
};

// Holds all that the call needs and no link to its client, so it can still be made after the
// client is gone.
struct Completion {
    SorvCompletion function;
    int32_t count;
    uint8_t* buffer;
};

class Library {
  public:
    Library() : thread_([this] { run(); }) {}
    ~Library() {
        {
            std::lock_guard lock(mutex);
            ending_ = true;
        }
        changed.notify_all();
        thread_.join();
    }

    // Moves every read that has a message, and every released send, to the completion queue.
    void matchLocked() {
        for (auto& [id, c] : clients) {
            while (!c.reads.empty() && !c.incoming.empty()) {
                Armed a = c.reads.front();
                c.reads.pop_front();
                Bytes m = std::move(c.incoming.front());
                c.incoming.pop_front();
                // A message longer than the read's room is cut and the rest is lost: 5 bytes for a
                // read of 3 deliver 3. The size is positive, since SORV_ReadMessage refuses
                // others, so the cast cannot produce a huge number.
                const auto n = int32_t(std::min<size_t>(m.size(), size_t(a.size)));
                std::memcpy(a.buffer, m.data(), size_t(n));
                completions_.push_back({a.completion, n, a.buffer});
            }
        }
        for (const Completion& c : cancelled) completions_.push_back(c);
        cancelled.clear();
        if (!holdSends) {
            for (const Completion& s : heldSends) completions_.push_back(s);
            heldSends.clear();
        }
        // The thread and sorvSettle wait on the same variable, so notifying just one could wake
        // the wrong waiter.
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<int16_t, Client> clients;
    int16_t connectAnswer = 0;
    int32_t readsArmed = 0;
    std::vector<Bytes> sent;
    std::vector<int16_t> commands;
    bool holdSends = false;
    // Each accepted send passes through here; without a hold, the matchLocked call that follows
    // moves it on at once.
    std::vector<Completion> heldSends;
    std::vector<Completion> cancelled;
    // True while a completion function runs outside the lock. Its entry has already left the queue
    // by then, so an empty queue alone does not mean settled.
    bool busy = false;

    // Held sends and reads without a message do not count, because they need another call to
    // complete and waiting for them could block forever.
    bool settledLocked() const { return completions_.empty() && !busy; }

  private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ending_ || !completions_.empty(); });
            if (ending_) return;
            Completion c = completions_.front();
            completions_.pop_front();
            busy = true;
            // Unlocked so that a completion function can arm its next read or send; the mutex is
            // not recursive, so calling it with the lock held would deadlock.
            lock.unlock();
            c.function(c.count, c.buffer);
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::deque<Completion> completions_;
    bool ending_ = false;
    // Declared last because members are initialised in this order: the thread starts running at
    // once and needs the mutex, the queue and ending_ to exist.
    std::thread thread_;
};

// Never destroyed: the library stays loaded (-z nodelete), so its thread is never joined under
// the loader's lock.
Library& library() {
    static Library& l = *new Library;
    return l;
}

}  // namespace

SORV_EXPORT int16_t SORV_ClientConnect(int16_t, int32_t, int32_t, int32_t, int32_t) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    // A set answer is not used up: each connect returns it, creating no client, until it is set to
    // 0 or the library is reset.
    if (l.connectAnswer != 0) return l.connectAnswer;
    // The lowest identifier not in use; none left once 127 clients are connected.
    for (int16_t id = 1; id <= kLastClient; ++id) {
        if (l.clients.contains(id)) continue;
        // The lookup itself creates the empty client, which is what takes the identifier.
        l.clients[id];
        return id;
    }
    return kNoClientLeft;
}

// Reads still armed complete with no bytes.
SORV_EXPORT int16_t SORV_ClientDisconnect(int16_t client) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    auto it = l.clients.find(client);
    if (it == l.clients.end()) return -1;
    // Saved before the erase, which destroys the client's armed reads and discards its unread
    // messages. The completions may run after this call has returned, so the buffers must outlive
    // it.
    for (const Armed& a : it->second.reads) l.cancelled.push_back({a.completion, 0, a.buffer});
    l.clients.erase(it);
    l.matchLocked();
    return 0;
}

SORV_EXPORT int16_t SORV_RequestNodes(int16_t) {
    return 0;
}

SORV_EXPORT int16_t SORV_SendCommand(int16_t command, int16_t, int32_t, int32_t) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.commands.push_back(command);
    return 0;
}

SORV_EXPORT int16_t SORV_SendMessage(int16_t client, uint8_t* buffer, int16_t size, int32_t,
                                     int32_t, SorvCompletion completion) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    if (!l.clients.contains(client) || !buffer || size <= 0) return -1;
    // Copied at the call, so sorvSent shows the bytes as they were then. A held send is already
    // counted as sent.
    l.sent.emplace_back(buffer, buffer + size);
    l.heldSends.push_back({completion, size, buffer});
    l.matchLocked();
    return 0;
}

SORV_EXPORT int16_t SORV_ReadMessage(int16_t client, uint8_t* buffer, int16_t size, int32_t,
                                     int32_t, SorvCompletion completion) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    auto it = l.clients.find(client);
    if (it == l.clients.end() || !buffer || size <= 0) return -1;
    ++l.readsArmed;
    it->second.reads.push_back({buffer, size, completion});
    l.matchLocked();
    return 0;
}

// Armed reads and held sends are dropped without calling their functions, but completions already
// queued still run. Call sorvSettle first when their buffers are about to go away.
SORV_EXPORT void sorvReset(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.clients.clear();
    l.connectAnswer = 0;
    l.readsArmed = 0;
    l.sent.clear();
    l.commands.clear();
    l.holdSends = false;
    l.heldSends.clear();
}

SORV_EXPORT void sorvSetConnectAnswer(int16_t answer) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.connectAnswer = answer;
}

SORV_EXPORT void sorvInject(int16_t client, const uint8_t* bytes, int32_t size) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    auto it = l.clients.find(client);
    if (it == l.clients.end()) return;
    it->second.incoming.emplace_back(bytes, bytes + size);
    l.matchLocked();
}

// Must not be called from a completion function: busy stays true until that function returns, so
// the wait would never end.
SORV_EXPORT void sorvSettle(void) {
    Library& l = library();
    std::unique_lock lock(l.mutex);
    l.changed.wait(lock, [&] { return l.settledLocked(); });
}

SORV_EXPORT int32_t sorvReadsArmed(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    return l.readsArmed;
}

SORV_EXPORT int32_t sorvReadsPending(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    int32_t n = 0;
    for (const auto& [id, c] : l.clients) n += int32_t(c.reads.size());
    return n;
}

SORV_EXPORT int32_t sorvSentCount(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    return int32_t(l.sent.size());
}

SORV_EXPORT int32_t sorvSent(int32_t index, uint8_t* bytes, int32_t size) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    if (index < 0 || size_t(index) >= l.sent.size()) return -1;
    const Bytes& b = l.sent[size_t(index)];
    std::memcpy(bytes, b.data(), std::min<size_t>(b.size(), size_t(std::max(size, 0))));
    // The full length even when the copy was cut, so a caller can tell that its buffer was too
    // small.
    return int32_t(b.size());
}

SORV_EXPORT int32_t sorvCommandCount(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    return int32_t(l.commands.size());
}

SORV_EXPORT int16_t sorvLastCommand(void) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    // Zero also stands for no command at all; sorvCommandCount tells the two apart.
    return l.commands.empty() ? 0 : l.commands.back();
}

SORV_EXPORT void sorvHoldSends(int32_t hold) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.holdSends = hold != 0;
    l.matchLocked();
}
