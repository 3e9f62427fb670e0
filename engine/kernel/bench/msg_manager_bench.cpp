// What posting through the message manager costs: asynchronous posting to 1, 4 and 16
// receivers with one filter each (deliveries per second, and the posting thread's time per
// message), and a synchronous round trip to one receiver.
//
// Each is set against a reference run in the same process with the same shape: a bare
// mutex-and-condition-variable queue per consumer thread (Reference*). Read the ratios.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "kernel/msg_manager.h"
#include "win/install_root.h"

namespace {

using Clock = std::chrono::steady_clock;
// Messages per timed iteration. Each batch ends with one extra flush message that the counters
// leave out, so at 1000 posts it adds about a thousandth to the work measured.
constexpr int kBatch = 1000;

// A receiver with one group filter that counts what it gets.
class Sink : public com::Object<Sink, _IQzMsgReceiverEvent> {
  public:
    // Not owned. The pointer is to the factory held by Manager's `filters`, and ~Manager unadvises
    // in its body, before that member is released.
    IQzFilterFactory* factory = nullptr;
    int32_t group = 0;
    std::atomic<int64_t> received{0};

    // Both events arrive through this one dispatch call, told apart by id. Any other id is
    // accepted and ignored.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id == kernel::DISPID_AssignFilters) {
            // DISPPARAMS stores its arguments last to first, so index 0 is the event's last
            // argument: here, the filter collection to fill.
            com::Ptr<IQzFilters> filters =
                com::Ptr<IDispatch>(params->rgvarg[0].pdispVal).as<IQzFilters>();
            com::Ptr<IQzFilter> filter;
            factory->CreateMsgFilter(-1, -1, MTYPE_ALL, group, filter.put());
            filters->Add(filter);
        } else if (id == kernel::DISPID_ReceiveMessage) {
            // Relaxed order is enough, since the count publishes no other data between threads.
            received.fetch_add(1, std::memory_order_relaxed);
        }
        return S_OK;
    }

  protected:
    ~Sink() = default;
};

// Sets up one message manager with its receivers connected, and builds the messages to post.
// Declare it before the timing loop, so that setup and teardown stay outside the measured time.
struct Manager {
    com::Ptr<IQzMsgManager> manager;
    com::Ptr<IQzMsgFactory> factory;
    com::Ptr<IQzFilterFactory> filters;
    com::Ptr<IConnectionPoint> point;
    std::vector<uint32_t> cookies;
    // Read from the manager before any sink is advised. The same value goes into each sink's
    // filter and into each message, which is what makes the messages match the filters.
    int32_t group = 0;

    explicit Manager(int receivers) {
        win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
        com::createInstance("Halvard.MsgManager", manager);
        factory = manager.as<IQzMsgFactory>();
        filters = manager.as<IQzFilterFactory>();
        manager.as<IConnectionPointContainer>()->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(),
                                                                     point.put());
        manager->get_Group(&group);
        for (int i = 0; i < receivers; ++i) {
            com::Ptr<Sink> sink = com::make<Sink>();
            sink->factory = filters;
            sink->group = group;
            uint32_t cookie = 0;
            // The connection point keeps its own reference to the sink, so the sink outlives the
            // local pointer. The cookie is what ends the connection later.
            point->Advise(sink->controllingUnknown(), &cookie);
            cookies.push_back(cookie);
        }
    }
    ~Manager() {
        for (uint32_t cookie : cookies) point->Unadvise(cookie);
    }
    com::Ptr<IQzMsg> message(int32_t synchronous) {
        com::Ptr<IQzProgressMsg> msg;
        factory->CreateProgressMsg(1, group, 1, MSGPROG_MAJOR, msg.put());
        msg->put_Synchronous(synchronous);
        return com::Ptr<IQzMsg>(msg);
    }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Batches of asynchronous posts, each followed by one synchronous post that returns once every
// receiver has had the batch. Iteration time: the whole batch; post_ns: the posting loop only.
void reportBatch(benchmark::State& state, int receivers, double postSeconds) {
    // Counts one delivery per receiver: 10 iterations with 4 receivers give 10 * 1000 * 4 = 40000.
    // The rate counter then divides this by the manual iteration time.
    double deliveries = double(state.iterations()) * kBatch * receivers;
    state.counters["deliveries/s"] = benchmark::Counter(deliveries, benchmark::Counter::kIsRate);
    // Per message, not per delivery: 0.01 s of posting over 10 iterations is 1e7 ns / 10000
    // messages = 1000 ns, whatever the number of receivers.
    state.counters["post_ns"] = postSeconds * 1e9 / (double(state.iterations()) * kBatch);
}

void AsyncPost(benchmark::State& state) {
    const int receivers = int(state.range(0));
    Manager m(receivers);
    // Both messages are built once and posted again and again, so the cost of creating them is not
    // in the figures.
    com::Ptr<IQzMsg> async = m.message(0), flush = m.message(1);
    m.manager->ProcessMessage(flush);  // filters assigned and threads started
    double posting = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) m.manager->ProcessMessage(async);
        auto posted = Clock::now();
        m.manager->ProcessMessage(flush);
        // Stops at `posted`, before the flush, while the iteration time on the next line also
        // covers the wait for the receivers.
        posting += seconds(posted - start);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    reportBatch(state, receivers, posting);
}
BENCHMARK(AsyncPost)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SyncRoundTrip(benchmark::State& state) {
    Manager m(1);
    com::Ptr<IQzMsg> sync = m.message(1);
    // An untimed first round trip, so the setup done on first delivery does not count in the loop.
    m.manager->ProcessMessage(sync);
    for (auto _ : state) m.manager->ProcessMessage(sync);
}
BENCHMARK(SyncRoundTrip)->Unit(benchmark::kMicrosecond);

// ---- references: one bare queue and thread per consumer -------------------------------------

class Consumer {
  public:
    Consumer() : thread_([this] { loop(); }) {}
    ~Consumer() {
        {
            // The flag is set under the lock so that the consumer cannot miss it between testing
            // its condition and going to sleep.
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // `done` null: asynchronous; else signalled once handled.
    void post(std::shared_ptr<std::atomic<bool>> done) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(done));
        }
        wake_.notify_one();
    }
    void waitDone(const std::shared_ptr<std::atomic<bool>>& done) {
        std::unique_lock guard(lock_);
        // The flag is tested before sleeping, so an item handled before this call returns at once.
        // The consumer sets it under the same lock, so no wake-up is lost.
        doneWake_.wait(guard, [&] { return done->load(); });
    }

  private:
    void loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            // The lock is released only while waiting here. Items are handled with it held, so a
            // posting thread competes with the consumer for it.
            wake_.wait(guard, [&] { return stop_ || !queue_.empty(); });
            // Stopping comes before the queue: items still waiting are dropped. The benchmarks
            // wait for their last item before a consumer is destroyed.
            if (stop_) return;
            auto item = std::move(queue_.front());
            queue_.pop_front();
            if (item) {
                item->store(true);
                doneWake_.notify_all();
            }
        }
    }
    std::mutex lock_;
    std::condition_variable wake_, doneWake_;
    std::deque<std::shared_ptr<std::atomic<bool>>> queue_;
    bool stop_ = false;
    // Must stay the last member: the thread starts running loop() during construction and uses the
    // lock, the conditions, the queue and `stop_`, which have to be initialised by then.
    std::thread thread_;
};

void ReferenceAsyncPost(benchmark::State& state) {
    const int receivers = int(state.range(0));
    std::vector<std::unique_ptr<Consumer>> consumers;
    for (int i = 0; i < receivers; ++i) consumers.push_back(std::make_unique<Consumer>());
    double posting = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            for (auto& c : consumers) c->post(nullptr);
        auto posted = Clock::now();
        for (auto& c : consumers) {
            // The marker queues behind the batch, so once it is handled this consumer has drained
            // all 1000 items. Consumers are waited for in turn, and the iteration ends when the
            // last one is done.
            auto done = std::make_shared<std::atomic<bool>>(false);
            c->post(done);
            c->waitDone(done);
        }
        posting += seconds(posted - start);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    reportBatch(state, receivers, posting);
}
BENCHMARK(ReferenceAsyncPost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void ReferenceRoundTrip(benchmark::State& state) {
    Consumer consumer;
    for (auto _ : state) {
        // A new flag for each trip, as flags are never reset. Its allocation is part of the
        // measured time.
        auto done = std::make_shared<std::atomic<bool>>(false);
        consumer.post(done);
        consumer.waitDone(done);
    }
}
BENCHMARK(ReferenceRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
