// What the operation entity's tests share: the output entities' bytes of an answer, and a sink
// that records what one event interface of an operation entity delivered, and on which thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "addressable_fixtures.h"
#include "caldata/operation_entity.h"
#include "com/object.h"

namespace caldata::test {

using Outputs = std::vector<std::vector<uint8_t>>;

// The raw bytes of each entity in an array of outputs.
inline Outputs outputsOf(const VARIANT& v) {
    Outputs out;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
    if (v.vt != (VT_ARRAY | VT_VARIANT)) return out;
    int32_t upper = -1;
    EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
    for (int32_t i = 0; i <= upper; ++i) {
        com::Variant element;
        EXPECT_EQ(SafeArrayGetElement(v.parray, &i, element.out()), S_OK);
        EXPECT_EQ(element.vt(), VT_DISPATCH);
        auto entity = com::Ptr<IDispatch>(element.get().pdispVal).as<IQzCalAddressableEntity>();
        com::Variant raw;
        EXPECT_EQ(entity->get_RawData(raw.out()), S_OK);
        out.push_back(bytesOf(raw.get()));
    }
    return out;
}

// What one event interface of an operation entity delivered.
template <class Source>
class OperationEventRecorder : public com::Object<OperationEventRecorder<Source>, Source> {
  public:
    struct Seen {
        int16_t code = 0;
        bool byReference = false;
        bool empty = false;
        Outputs outputs;
        std::thread::id thread;
    };
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        EXPECT_EQ(id, 1);
        EXPECT_EQ(params->cArgs, 3u);
        Seen seen;
        seen.thread = std::this_thread::get_id();
        seen.code = params->rgvarg[2].iVal;
        EXPECT_EQ(params->rgvarg[1].vt, VT_R8);
        const VARIANT& data = params->rgvarg[0];
        seen.byReference = data.vt == (VT_BYREF | VT_VARIANT);
        const VARIANT& value = seen.byReference ? *data.pvarVal : data;
        seen.empty = value.vt == VT_EMPTY;
        if (!seen.empty) seen.outputs = outputsOf(value);
        std::lock_guard hold(lock_);
        seen_.push_back(std::move(seen));
        arrived_.notify_all();
        return S_OK;
    }
    // Once `count` events have arrived (a test expecting more hangs until its time-out).
    std::vector<Seen> waitFor(std::size_t count) {
        std::unique_lock hold(lock_);
        arrived_.wait(hold, [&] { return seen_.size() >= count; });
        return seen_;
    }
    std::vector<Seen> seen() {
        std::lock_guard hold(lock_);
        return seen_;
    }

  protected:
    ~OperationEventRecorder() = default;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Seen> seen_;
};

}  // namespace caldata::test
