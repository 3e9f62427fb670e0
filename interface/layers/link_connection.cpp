// The link connection shell: receive thread, synchronisation waits, start/stop/KAVO_SYNC/system
// mode, and the pending write buffer, around LinkEngine.
//
// Lock order: busy gate, then the receiver lock, then a queue's lock. The write-busy flag is a
// try-flag and never waits.
#include "layers/link_connection.h"

#include <array>
#include <future>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "layers/link_trace_levels.h"
#include "layers/receive_queues.h"
#include "layers/trace_writer.h"
#include "win/sync.h"
#include "win/wait_until.h"

namespace layers::link {

// Everything the receive thread touches, co-owned by the thread and the connection.
struct LinkConnection::Receiver {
    // The receiver shares the port, so a thread left behind in a read keeps both alive. The trace
    // writer is held by a plain pointer and has to outlive that thread.
    Receiver(Dialect dialect, uint32_t syncTimeout, std::shared_ptr<LinkPort> p, TraceWriter& t)
        : engine(dialect, syncTimeout), port(std::move(p)), trace(&t) {}

    std::mutex lock;  // over the engine
    LinkEngine engine;
    // Read() reaches the queues without taking `lock`, so a caller fetching data does not wait for
    // the engine.
    ReceiveQueues queues;
    std::shared_ptr<LinkPort> port;
    TraceWriter* trace;
    CommEventSet events;
    // Set by stopReceiveLoop to ask the loop to end, and by the loop itself on its way out.
    std::atomic<bool> stop{false};
    std::atomic<int32_t> linkError{kLinkOk};
    // Wakes sendSync when a synchronisation answer came; cleared before a loop starts and again
    // when it ends.
    std::shared_ptr<win::Event> syncEvent = win::Event::create(true, false);
    // Lets sendSync give up at once when the loop ends, instead of waiting for its deadline.
    std::shared_ptr<win::Event> endedEvent = win::Event::create(true, false);
    // Fulfilled once per loop, when the queues exist; startReceiveLoop puts a new promise here for
    // every start.
    std::promise<void> started;
};

// The receiver is built from port_, because the parameter has been moved from by then; port_ must
// therefore stay declared ahead of rx_.
LinkConnection::LinkConnection(Dialect dialect, std::shared_ptr<LinkPort> port, TraceWriter& trace,
                               LinkSettings settings)
    : dialect_(dialect),
      port_(std::move(port)),
      trace_(trace),
      settings_(settings),
      rx_(std::make_shared<Receiver>(dialect, settings.syncResponseTimeoutMs, port_, trace)) {}

// Waits for a running start or stop to finish, then ends the loop before closing the port it reads
// from.
LinkConnection::~LinkConnection() {
    enterBusy();
    stopReceiveLoop();
    leaveBusy();
    port_->close();
}

// Opens the port alone; the receive thread starts with startCommunication or synchronise.
bool LinkConnection::open(uint16_t type, uint32_t address) {
    return port_->open(type, address);
}

int32_t LinkConnection::linkError() const {
    return rx_->linkError.load();
}

// The engine is also changed by the receive thread and by writers, hence the lock.
uint8_t LinkConnection::sequence() const {
    std::lock_guard g(rx_->lock);
    return rx_->engine.sequence();
}

// ---- Busy gate ----

bool LinkConnection::tryEnterBusy() {
    std::lock_guard g(busyLock_);
    if (busy_) return false;
    busy_ = true;
    return true;
}

// The waiting form of the gate, for callers that must not be refused: synchronise and the
// destructor. Start, stop and system mode use tryEnterBusy.
void LinkConnection::enterBusy() {
    std::unique_lock g(busyLock_);
    busyFree_.wait(g, [&] { return !busy_; });
    busy_ = true;
}

void LinkConnection::leaveBusy() {
    {
        std::lock_guard g(busyLock_);
        busy_ = false;
    }
    // Notified after the lock is released, so a woken waiter can take it straight away.
    busyFree_.notify_all();
}

// ---- Receive loop ----

uint32_t LinkConnection::receiveLoop(const std::shared_ptr<Receiver>& rx) {
    // The queues must exist before the promise is fulfilled, because startReceiveLoop returns on
    // it and the caller may read at once.
    rx->queues.create(rx->events.count);
    rx->started.set_value();
    TraceWriter& trace = *rx->trace;
    const bool bt = rx->engine.dialect() == Dialect::bluetooth;
    // Holds 69,632 bytes, more than the longest telegram of 65,535; the size the engine asks for
    // must stay within it.
    std::vector<uint8_t> buffer(0x11000);
    while (!rx->stop.load()) {
        size_t wanted;
        bool inTelegram;
        {
            // The lock covers just the question of what to read next. Holding it through the
            // blocking read would stall write, sequence and sendSync, which need the engine too.
            std::lock_guard g(rx->lock);
            wanted = rx->engine.wanted();
            inTelegram = rx->engine.inTelegram();
        }
        ReadFault fault = ReadFault::failed;
        const int32_t got = rx->port->read(buffer.data(), wanted, inTelegram, fault);
        // Checked again after the read, so bytes or a fault that come in once a stop was asked for
        // are discarded and not recorded as a link error.
        if (rx->stop.load()) break;
        if (got < 0) {
            std::lock_guard g(rx->lock);
            rx->linkError.store(rx->engine.onReadFault(fault));
            break;
        }
        // Nothing arrived, which is no error; going round again gives the loop a chance to see the
        // stop flag.
        if (got == 0) continue;

        std::lock_guard g(rx->lock);
        const RxEvent ev = rx->engine.onBytes(std::span(buffer.data(), size_t(got)));
        if (ev.kind == RxEvent::Kind::syncAnswer) {
            if (!bt) trace.writeLine(kTraceLink, "     +>SYNCResponse received\n");
            // Bluetooth signals every answer, TCP just the one the engine marks as the first.
            if (bt || ev.firstAnswer) {
                if (!bt)
                    trace.writeLine(kTraceLink, "     +>TCPConnection::RecLoop - Set SYNC Event\n");
                rx->syncEvent->set();
            }
        } else if (ev.kind == RxEvent::Kind::badHeader) {
            if (bt) {
                trace.writeLine(kTracePort,
                                "BlueConnection::CheckHeader Error -> Error SequenceNumber \n");
                trace.printHexByteStringExt(kTracePort, "", 0, ev.header.data(),
                                            int32_t(ev.header.size()));
            } else {
                trace.tracePrintf(kTraceError,
                                  "     +>COM_ERROR (Invalid Header) - Channel %d - Sequence %d\n",
                                  ev.header[2], ev.header[0]);
            }
            // A bad header breaks the link: the error is stored before the loop ends, so it is
            // visible by the time endedEvent is set.
            rx->linkError.store(kBadHeader);
            break;
        } else if (ev.kind == RxEvent::Kind::data) {
            if (!bt)
                trace.tracePrintf(kTraceDump,
                                  "     +>COM Data received - Channel %d - Sequence %d\n",
                                  ev.header[2], ev.header[0]);
            if (!ev.deliver) continue;  // not synchronised yet: dropped
            switch (rx->queues.append(ev.channel, ev.telegram)) {
                case ReceiveQueues::Append::queued:
                    // Signalled after the telegram is in the queue, so a woken reader finds it.
                    // The pair is looked up only once append has accepted the channel number.
                    win::setEvent(rx->events.pairs[size_t(ev.channel)].data);
                    break;
                case ReceiveQueues::Append::refusedChannel:
                    if (bt) {
                        trace.writeLine(kTraceError,
                                        "BlueChannel::WriteFifo -> Error ChannelNr:\n");
                        trace.tracePrintf(kTraceError, "%d\n", ev.channel);
                    }
                    break;
                case ReceiveQueues::Append::dropped:
                    trace.tracePrintf(kTraceError,
                                      "     +>Receive queue full - Channel %d - %d bytes dropped\n",
                                      ev.channel, int32_t(ev.telegram.size()));
                    break;
                case ReceiveQueues::Append::overflow:
                    trace.tracePrintf(kTraceError,
                                      "     +>Receive queue full - Channel %d - link broken\n",
                                      ev.channel);
                    // Unlike a dropped telegram, which costs just its own bytes, an overflow ends
                    // the link.
                    rx->linkError.store(kQueueOverflow);
                    break;
            }
            // The breaks above leave only the switch; this one leaves the loop after an overflow.
            if (rx->linkError.load() != kLinkOk) break;
        }
    }
    rx->stop.store(true);
    rx->queues.release();
    // Cleared before endedEvent is set, so that an answer from this loop is not taken for one from
    // the next.
    rx->syncEvent->reset();
    rx->endedEvent->set();
    return 0;
}

// Used with the busy gate held. True means the thread runs and its queues exist; it says nothing
// yet about synchronisation.
bool LinkConnection::startReceiveLoop() {
    // Comes first because it ends any earlier loop and may put a new receiver into rx_; the setup
    // below must reach the receiver the new thread will use.
    stopReceiveLoop();
    {
        std::lock_guard g(rx_->lock);
        rx_->engine.beginReceive();
    }
    rx_->events = events_;
    rx_->stop.store(false);
    rx_->syncEvent->reset();
    rx_->endedEvent->reset();
    // A promise can be fulfilled once only, so a second start on the old one would throw. The
    // future is taken before the thread exists, which keeps the two from racing.
    rx_->started = std::promise<void>();
    std::future<void> started = rx_->started.get_future();
    // The thread captures this copy and not the connection, so it can outlive the connection when
    // it is abandoned.
    auto rx = rx_;
    win::Thread::Options options;
    options.priority = win::ThreadPriority::TimeCritical;
    try {
        thread_ = win::Thread([rx](const win::StopToken&) { return receiveLoop(rx); }, options);
    } catch (const std::system_error&) {
        // Turns the exception into an invalid thread, so both ways of failing meet in the one
        // check below.
        thread_ = win::Thread();
    }
    if (!thread_.valid()) {
        if (bluetooth())
            trace_.writeLine(kTraceError,
                             "BlueConnection::StartReceiveLoop Error -> couldn't create thread \n");
        return false;
    }
    started.wait();
    return true;
}

void LinkConnection::stopReceiveLoop() {
    // With no thread there is nothing to do, so repeated stops are allowed. A loop that ended by
    // itself still has a valid thread and is collected here.
    if (!thread_.valid()) return;
    trace_.writeLine(kTraceOpenClose, "---> StopReceiveLoop\n");
    rx_->stop.store(true);
    bool abandoned = false;
    // Bluetooth waits without limit and so depends on the port's read returning for the loop to
    // see the flag. TCP waits for kTcpStopWait and then leaves the thread behind.
    if (bluetooth())
        thread_.join();
    else
        abandoned = thread_.stop(kTcpStopWait) == win::StopResult::Abandoned;
    thread_ = win::Thread();
    if (abandoned) {
        // The old thread keeps its receiver; the connection goes on with a fresh one that
        // carries the sequence and the link error over.
        auto fresh =
            std::make_shared<Receiver>(dialect_, settings_.syncResponseTimeoutMs, port_, trace_);
        {
            // The abandoned thread may still be using the old engine, so it is copied under the
            // old receiver's lock.
            std::lock_guard g(rx_->lock);
            fresh->engine = rx_->engine;
        }
        fresh->linkError.store(rx_->linkError.load());
        rx_ = fresh;
    }
    trace_.writeLine(kTraceOpenClose, "<--- StopReceiveLoop\n");
}

// ---- Synchronisation ----

bool LinkConnection::sendSync() {
    trace_.writeLine(kTraceControl, "---> SendSyncTele\n");
    base::Clock& clock = base::clock();
    SyncStep step;
    {
        std::lock_guard g(rx_->lock);
        step = rx_->engine.startSync(clock.monotonicMs());
    }
    while (true) {
        if (step.send) {
            // Sent without the engine lock, so the receive thread can handle an answer that
            // arrives before this call returns.
            if (port_->writeSync(kSyncTelegram)) {
                if (!bluetooth()) sendError_.store(kLinkOk);
            } else {
                if (!bluetooth()) sendError_.store(kSyncSendFailed);
                std::lock_guard g(rx_->lock);
                step = rx_->engine.onSyncSendFailed();
            }
        }
        if (step.state != SyncStep::State::waiting) break;
        // The order gives the results their meaning: WAIT_OBJECT_0 is an answer, WAIT_OBJECT_0 + 1
        // the end of the loop.
        win::Waitable* objects[2] = {rx_->syncEvent.get(), rx_->endedEvent.get()};
        // Until the engine's deadline itself: the time left, read before the wait, would
        // push the end out by however far the clock moved on before the wait began.
        const uint32_t result = win::waitForObjectsUntil(objects, false, step.deadline);
        std::lock_guard g(rx_->lock);
        // An answer and a timeout take the same path: the engine works out from its own state and
        // the time whether to finish, send again or wait on.
        if (result == win::WAIT_OBJECT_0 || result == win::WAIT_TIMEOUT) {
            step = rx_->engine.onSyncWake(clock.monotonicMs());
            if (step.timedOut) trace_.writeLine(kTraceTimeout, "---> SendSyncTele timeout\n");
        } else {
            // The receive loop ended (the link broke) or the wait failed: no answer can come.
            if (result != win::WAIT_OBJECT_0 + 1)
                trace_.tracePrintf(kTraceError,
                                   bluetooth() ? "---> SendSyncTele wait failed with "
                                                 "WaitResult=0x%x, last error=0x%x\n"
                                               : "     SendSyncTele wait failed with "
                                                 "WaitResult=0x%x, last error=0x%x\n",
                                   result, win::lastError());
            step = rx_->engine.onSyncWaitFailed();
        }
    }
    const bool ok = step.state == SyncStep::State::succeeded;
    trace_.tracePrintf(kTraceControl,
                       bluetooth() ? "---> SendSyncTele = 0x%x\n" : "<--- SendSyncTele = 0x%x\n",
                       ok ? 1u : 0u);
    return ok;
}

// ---- Start, stop, KAVO_SYNC, system mode ----

int32_t LinkConnection::startCommunication(const CommEventSet& events) {
    // Checked before the gate is taken, so this return has nothing to release.
    if (events.count > kMaxChannels) return 0;
    if (!tryEnterBusy()) {
        if (bluetooth())
            trace_.writeLine(kTraceError, "BlueConnection::StartCommunication Error -> Locked !\n");
        return 0;
    }
    const int32_t result = startCommunicationBusy(events);
    leaveBusy();
    return result;
}

int32_t LinkConnection::startCommunicationBusy(const CommEventSet& events) {
    // Kept because synchronise and enterSystemMode restart the loop with the events of the last
    // start.
    events_ = events;
    channelCount_.store(events.count);
    if (bluetooth()) {
        if (!port_->purge()) return 0;
    } else {
        // Only TCP starts with a clean slate; on Bluetooth an earlier link error stays set across
        // the restart.
        rx_->linkError.store(kLinkOk);
        sendError_.store(kLinkOk);
    }
    if (!startReceiveLoop()) {
        if (bluetooth())
            trace_.writeLine(kTraceError,
                             "BlueConnection::StartCommunication Error -> couldn't "
                             "start Receive Loop !\n");
        return 0;
    }
    if (sendSync()) return 1;
    // Without synchronisation the start has failed, and a result of 0 promises that no channel is
    // left running.
    stopReceiveLoop();
    if (bluetooth())
        trace_.writeLine(kTraceError,
                         "BlueConnection::StartCommunication Error -> couldn't send Sync Tele!\n");
    return 0;
}

// Answers 1 even when no loop was running; 0 means only that another start or stop held the gate.
int32_t LinkConnection::stopCommunication() {
    if (!tryEnterBusy()) {
        if (bluetooth())
            trace_.writeLine(kTraceError, "BlueConnection::StopCommunication Error -> Locked !\n");
        return 0;
    }
    stopReceiveLoop();
    leaveBusy();
    return 1;
}

// Restarts the loop with the stored events and synchronises anew. It waits for the gate instead of
// failing, and it leaves the stored link error as it is.
int32_t LinkConnection::synchronise() {
    enterBusy();
    int32_t result = 0;
    // The old loop ends before the pause and the purge, so it does not compete for the bytes being
    // cleared.
    stopReceiveLoop();
    if (bluetooth()) base::sleepMs(kSyncPurgePause);
    if (bluetooth() && !port_->purge()) {
        trace_.writeLine(kTraceError, "BlueConnection::SyncKAVO Error -> PurgeComm failed\n");
    } else if (!startReceiveLoop()) {
        if (bluetooth())
            trace_.writeLine(kTraceError,
                             "BlueConnection::SyncKAVO Error -> couldn't start Receive Loop \n");
    } else if (!sendSync()) {
        if (bluetooth())
            trace_.writeLine(kTraceError,
                             "BlueConnection::SyncKAVO Error -> couldn't send Sync Tele \n");
        stopReceiveLoop();
    } else {
        result = 1;
    }
    leaveBusy();
    return result;
}

// Stops the loop, sends the request, pauses and starts again with the same events. The result is
// that of the restart; a failed request is not reported by itself.
int32_t LinkConnection::enterSystemMode() {
    trace_.writeLine(kTraceControl, "---> EnterSysmode\n");
    // The copy and the stop under one hold of the busy gate; while another start or stop runs
    // the switch goes on like the refused stop it would have been, and its restart decides.
    if (tryEnterBusy()) {
        // A copy is needed because the restart runs after the gate is released, when another start
        // may have replaced events_.
        saved_ = events_;
        stopReceiveLoop();
        leaveBusy();
    } else if (bluetooth()) {
        trace_.writeLine(kTraceError, "BlueConnection::StopCommunication Error -> Locked !\n");
    }
    // Header and send flags together make this a complete telegram in one call. It goes through
    // write, so it is refused while another write runs.
    if (port_->isOpen())
        write(kSystemModeChannel, int32_t(kSystemModeRequest.size()), kSystemModeRequest.data(),
              int32_t(kSystemModeRequest.size()), kWriteHeader | kWriteSend);
    base::sleepMs(settings_.sysmodePauseMs);
    const int32_t result = startCommunication(saved_);
    trace_.tracePrintf(kTraceControl, "<--- EnterSysmode=0x%x\n", uint32_t(result));
    return result;
}

// ---- Read and write ----

int32_t LinkConnection::read(int32_t channel, uint8_t* buffer, int32_t size) {
    // Goes straight to the queue without the busy gate, so a read does not wait for a start or
    // stop. The checks below only choose the trace text and leave the result alone.
    const int32_t result = rx_->queues.read(channel, buffer, size);
    if (result < 0 && bluetooth()) {
        // With two channels, channel 1 passes (2 > 2 is false) and channel 2 is reported (3 > 2).
        if (channel < 0 || channel + 1 > int32_t(channelCount_.load())) {
            trace_.tracePrintf(kTraceError, "BlueChannel::ReadFifo -> Error ChannelNr:%d \n",
                               channel);
            trace_.writeLine(kTraceError, "BlueConnection::Read Error -> Error while reading!!!\n");
        } else if (size > kMaxReadSize) {
            trace_.writeLine(kTracePort, "BlueChannel::ReadFifo -> DataLen > FIFO_BUFFER_SIZE:\n");
        }
    }
    return result;
}

// Collects a telegram over several calls. For 10 bytes in parts of 6 and 4, the first call asks
// for the header and stores it with 6 bytes; the second adds 4 and, with the send flag, hands
// everything to the port in one write. A result of 1 for the first part means stored, not sent.
int32_t LinkConnection::write(int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                              uint32_t flags) {
    // Sets the flag and tests its old value in one step, so a second writer is refused at once. It
    // covers one call and not a whole telegram, so parts from two threads could mix; one caller
    // should send all parts.
    if (writeBusy_.exchange(true)) {
        if (bluetooth()) trace_.writeLine(kTraceError, "BlueConnection::Write Error -> Locked !\n");
        return 0;
    }
    std::array<uint8_t, kHeaderSize> header{};
    std::span<const uint8_t> head;
    if (flags & kWriteHeader) {
        std::lock_guard g(rx_->lock);
        // The header carries the total cut to 16 bits, so a telegram may have at most 65,535
        // bytes. The lock is needed because the engine is shared with the receive thread.
        header = rx_->engine.nextHeader(channel, uint16_t(total));
        head = header;
    }
    int32_t result = 1;
    // A refused part also drops what was collected before it, so the caller has to begin again
    // with the header.
    if (!pending_.append(head, data, length)) {
        result = 0;
    } else if (writeSendsNow(flags)) {
        const bool sent = port_->write(pending_.bytes());
        // Cleared whether or not the write worked, so a failed telegram is not sent again in front
        // of the next one.
        pending_.clear();
        // TCP keeps the outcome of the latest send; a later success clears an earlier failure.
        if (!bluetooth()) sendError_.store(sent ? kLinkOk : kDataSendFailed);
        if (!sent) {
            result = 0;
            if (bluetooth())
                trace_.writeLine(kTraceError,
                                 "BlueConnection::Write Error -> Error while writing\n");
        }
    }
    // Every path after the flag was taken has to come through here, or all later writes would be
    // refused.
    writeBusy_.store(false);
    return result;
}

}  // namespace layers::link
