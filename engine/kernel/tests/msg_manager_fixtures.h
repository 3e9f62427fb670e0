// What the message-manager tests share: the manager made by ProgID, its connection point, and
// a fake receiver that answers _IQzMsgReceiverEvent through Invoke and records what reached it.
//
// The fake can hold ReceiveMessage at a gate (so a test knows a delivery is in progress without
// sleeping), answer AssignFilters with a scripted result or filters, and write a Response.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "com/connection_point.h"
#include "com/variant.h"
#include "kernel/msg_manager.h"
#include "postlet_fixtures.h"

namespace kernel::test {

class FakeReceiver : public com::Object<FakeReceiver, _IQzMsgReceiverEvent> {
  public:
    // What AssignFilters does: add filters to the collection, then answer this result
    // (nothing: VT_EMPTY).
    std::function<void(IQzFilters*)> onAssign;
    std::optional<int32_t> assignResult;
    // What ReceiveMessage does with the message before it returns.
    std::function<void(IQzMsg*)> onReceive;

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, uint32_t*) override {
        if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_DISPATCH)
            return DISP_E_BADPARAMCOUNT;
        IDispatch* arg = params->rgvarg[0].pdispVal;
        if (id == kernel::DISPID_AssignFilters) {
            com::Ptr<IQzFilters> filters = com::Ptr<IDispatch>(arg).as<IQzFilters>();
            {
                std::lock_guard guard(lock_);
                ++assignCalls_;
                assignThread_ = std::this_thread::get_id();
            }
            if (onAssign) onAssign(filters);
            if (assignResult && result) {
                result->vt = VT_I4;
                result->lVal = *assignResult;
            }
            return S_OK;
        }
        if (id == kernel::DISPID_ReceiveMessage) {
            com::Ptr<IQzMsg> msg = com::Ptr<IDispatch>(arg).as<IQzMsg>();
            int32_t identifier = 0;
            msg->get_Identifier(&identifier);
            std::unique_lock guard(lock_);
            received_.push_back(identifier);
            receiveThread_ = std::this_thread::get_id();
            changed_.notify_all();
            changed_.wait(guard, [&] { return gateOpen_; });
            guard.unlock();
            if (onReceive) onReceive(msg);
            guard.lock();
            ++returned_;
            changed_.notify_all();
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // ReceiveMessage waits while the gate is closed.
    void closeGate() { setGate(false); }
    void openGate() { setGate(true); }
    // Waits until `count` messages have entered ReceiveMessage.
    void waitReceived(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return received_.size() >= count; });
    }

    std::vector<int32_t> received() {
        std::lock_guard guard(lock_);
        return received_;
    }
    int returned() {
        std::lock_guard guard(lock_);
        return returned_;
    }
    int assignCalls() {
        std::lock_guard guard(lock_);
        return assignCalls_;
    }
    std::thread::id assignThread() {
        std::lock_guard guard(lock_);
        return assignThread_;
    }
    std::thread::id receiveThread() {
        std::lock_guard guard(lock_);
        return receiveThread_;
    }

  protected:
    ~FakeReceiver() = default;

  private:
    void setGate(bool open) {
        std::lock_guard guard(lock_);
        gateOpen_ = open;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool gateOpen_ = true;
    std::vector<int32_t> received_;
    int returned_ = 0;
    int assignCalls_ = 0;
    std::thread::id assignThread_;
    std::thread::id receiveThread_;
};

class MsgManagerTest : public PostletTest {
  protected:
    ~MsgManagerTest() override {
        // Every receiver left advised is unadvised, so its delivery thread ends with the test.
        for (uint32_t cookie : cookies_) point_->Unadvise(cookie);
    }

    com::Ptr<IQzMsgManager> manager_ = create<IQzMsgManager>("Halvard.MsgManager");
    com::Ptr<IQzMsgFactory> factory_ = manager_.as<IQzMsgFactory>();
    com::Ptr<IQzFilterFactory> filterFactory_ = manager_.as<IQzFilterFactory>();
    com::Ptr<IConnectionPoint> point_ = pointOf(manager_);

    static com::Ptr<IConnectionPoint> pointOf(IQzMsgManager* manager) {
        com::Ptr<IConnectionPoint> point;
        EXPECT_EQ(
            com::Ptr<IQzMsgManager>(manager).as<IConnectionPointContainer>()->FindConnectionPoint(
                iidOf<_IQzMsgReceiverEvent>(), point.put()),
            S_OK);
        return point;
    }
    // A new receiver, advised; its cookie is unadvised at the end of the test.
    com::Ptr<FakeReceiver> advised() {
        com::Ptr<FakeReceiver> receiver = com::make<FakeReceiver>();
        advise(receiver);
        return receiver;
    }
    uint32_t advise(FakeReceiver* receiver) {
        uint32_t cookie = 0;
        EXPECT_EQ(point_->Advise(receiver->controllingUnknown(), &cookie), S_OK);
        cookies_.push_back(cookie);
        return cookie;
    }
    // A progress message (asynchronous by default) of `group` with `identifier`.
    com::Ptr<IQzMsg> message(int32_t identifier, int32_t synchronous = 0, int32_t group = 0) {
        com::Ptr<IQzProgressMsg> msg;
        EXPECT_EQ(factory_->CreateProgressMsg(identifier, group, 1, MSGPROG_MAJOR, msg.put()),
                  S_OK);
        msg->put_Synchronous(synchronous);
        return msg;
    }

    std::vector<uint32_t> cookies_;
};

}  // namespace kernel::test
