// The port's named mutex against another process: a device is opened only while this
// process holds the port, and a mutex whose holder died is taken and given back by the next
// request and by a data-link context.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "commlib/module_dla_check.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "recording_wnx.h"
#include "testsupport/child_process.h"
#include "testsupport/install_root.h"
#include "win/sync.h"

namespace commlib_api_test {
namespace {

constexpr uint32_t kPatience = 10'000;  // ms; waits end as soon as the other side acts

// A request on a thread of its own, which stays alive until the requester goes: a thread that
// ended owning the mutex would leave it abandoned, and an abandoned mutex looks free.
class Requester {
  public:
    explicit Requester(std::function<TVLStatus()> request)
        : thread_([this, request = std::move(request)] {
              calling_.set_value();
              result_.set_value(request());
              finish_.get_future().wait();
          }) {
        calling_.get_future().wait();
    }
    // getDevice of the port for destination 128.
    explicit Requester(tvlLocalPort& port)
        : Requester([&port] {
              WNX_DEVICE device = 0;
              return port.getDevice(&device, nullptr, 128);
          }) {}
    ~Requester() {
        finish_.set_value();
        thread_.join();
    }

    std::future<TVLStatus>& result() { return resultFuture_; }

  private:
    std::promise<void> calling_;
    std::promise<TVLStatus> result_;
    std::future<TVLStatus> resultFuture_ = result_.get_future();
    std::promise<void> finish_;
    std::thread thread_;
};

class CommlibPortProcesses : public ::testing::Test {
  protected:
    testsupport::TempRoot root_{"commlib-port"};  // the named objects of this test only
    std::unique_ptr<tvlConfig> config_ = makeConfig();
    RecordingWnx wnx_;
    std::unique_ptr<tvlPort> port_ = std::make_unique<tvlPort>(0, 0);

    tvlLocalPort& local() { return *port_->obj()->localImp(); }

    // Starts another process on the port's mutex and waits until it holds it. With a release
    // event it lets go once the event is set; without one it holds until it is killed.
    std::unique_ptr<testsupport::ChildProcess> startHolder(const std::string& release = {}) {
        win::Handle ready = win::createEvent(false, false, "commlib-port-ready");
        std::vector<std::string> argv{testsupport::buildProgram("commlib_mutex_holder").string(),
                                      tvlPortName(0), "commlib-port-ready"};
        if (!release.empty()) argv.push_back(release);
        auto holder = std::make_unique<testsupport::ChildProcess>(argv);
        EXPECT_EQ(win::waitForSingleObject(ready, kPatience), win::WAIT_OBJECT_0);
        win::closeHandle(ready);
        return holder;
    }

    // Whether nobody holds the port's mutex (taken and given back at once when free).
    static bool portFree() {
        tvlMutex mutex(tvlPortName(0).c_str());
        if (mutex.IsLocked()) return false;
        mutex.Unlock();
        return true;
    }
};

TEST_F(CommlibPortProcesses, GetDeviceOpensOnlyAfterTheOtherProcessReleases) {
    win::Handle release = win::createEvent(true, false, "commlib-port-release");
    auto holder = startHolder("commlib-port-release");
    std::atomic<bool> released{false};
    wnx_.onOpen = [&] { EXPECT_TRUE(released.load()) << "opened while another process held it"; };
    {
        Requester requester(local());
        EXPECT_EQ(requester.result().wait_for(std::chrono::seconds(0)),
                  std::future_status::timeout);
        released = true;
        ASSERT_TRUE(win::setEvent(release));
        EXPECT_EQ(requester.result().get(), TVL_NO_ERROR);
        EXPECT_TRUE(portFree());  // given back while its thread lives on
    }
    EXPECT_EQ(holder->wait(), 0);
    EXPECT_EQ(wnx_.opens().size(), 1u);
    win::closeHandle(release);
}

TEST_F(CommlibPortProcesses, AHolderThatDiedLeavesThePortToTheNextRequest) {
    auto holder = startHolder();
    {
        Requester requester(local());
        holder->kill();
        EXPECT_EQ(requester.result().get(), TVL_NO_ERROR);
        EXPECT_TRUE(portFree());  // the abandoned mutex was taken and given back
    }
    EXPECT_EQ(wnx_.opens().size(), 1u);
    // The next request finds the port free and the device open.
    WNX_DEVICE device = 0;
    EXPECT_EQ(local().getDevice(&device, nullptr, 128), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.opens().size(), 1u);
}

TEST_F(CommlibPortProcesses, AContextTakesTheMutexADeadHolderLeftAndGivesItBack) {
    auto holder = startHolder();
    holder->kill();
    {
        Requester requester([this] {
            tvlModuleDLACheck context(port_.get(), nullptr, 0, 172, 128, tvlDLInfo{});
            return context.check();
        });
        EXPECT_EQ(requester.result().get(), TVL_NO_ERROR);
        EXPECT_TRUE(portFree());  // taken although abandoned, and given back at the end
    }
}

}  // namespace
}  // namespace commlib_api_test
