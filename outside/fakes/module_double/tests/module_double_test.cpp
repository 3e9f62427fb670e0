// The module double's asynchronous Vorn answers: Process hands the request on, and its interim
// and final answers reach the sinks of the request's event points on the double's own thread.
#include "module_double/module_double.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"

namespace moduledouble {
namespace {

using Bytes = std::vector<uint8_t>;

// One event as a sink saw it: no data stands for an empty VARIANT.
struct Seen {
    // The comparison covers every field, so two events are equal only if they also came on the
    // same thread. Missing data differs from an empty byte vector.
    DISPID dispid = 0;
    int16_t code = 0;
    std::optional<Bytes> data;
    std::thread::id thread;
    bool operator==(const Seen&) const = default;
};

template <class Source>
class RecordingSink : public com::Object<RecordingSink<Source>, Source> {
  public:
    // Runs on the thread that fires the event. Arguments of another count or type are refused and
    // not recorded, so a malformed event shows up in a test as a missing one.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // Arguments arrive last first: data, time stamp, code.
        if (!params || params->cArgs != 3 || params->rgvarg[2].vt != VT_I2 ||
            params->rgvarg[1].vt != VT_R8)
            return E_INVALIDARG;
        Seen seen{id, params->rgvarg[2].iVal, std::nullopt, std::this_thread::get_id()};
        if (params->rgvarg[0].vt != VT_EMPTY) {
            Bytes bytes;
            com::variantToBytes(params->rgvarg[0], bytes);
            seen.data = bytes;
        }
        std::lock_guard hold(lock_);
        seen_.push_back(seen);
        return S_OK;
    }
    // Returns a copy taken under the lock, so the test can examine it while further events arrive.
    std::vector<Seen> seen() {
        std::lock_guard hold(lock_);
        return seen_;
    }

  protected:
    // Protected, so that a sink cannot be deleted directly or put on the stack; the fixture makes
    // its sinks with com::make.
    ~RecordingSink() = default;

  private:
    std::mutex lock_;
    std::vector<Seen> seen_;
};

class ModuleDouble : public ::testing::Test {
  protected:
    ModuleDouble() {
        // The Vorn request, and the error chain a refused request gets.
        for (const char* library : {"libmoduledouble.so", "libgaffel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        // The parameter's two bytes lie at 0x4000, so a read of 0x1234 is answered with AB CD.
        module.addParameter(0x1234, 0x4000, 2);
        module.setMemory(0x4000, {0xAB, 0xCD});
    }

    // An asynchronous request for parameter 0x1234 with both sinks advised.
    com::Ptr<IQzVornRequest> asynchronousRead() {
        auto request = com::create<IQzVornRequest>("Halvard.VornRequest");
        EXPECT_TRUE(request);
        request.as<IQzRequest2>()->put_Asynchronous(-1);
        com::Variant list;
        // After a leading 1 the list holds the identifier in four bytes, most significant first:
        // 00 00 12 34 for 0x1234.
        com::byteArrayVariant(Bytes{1, 0x00, 0x00, 0x12, 0x34}, list.out());
        EXPECT_EQ(request->GetParametersByID(list.ptr()), S_OK);
        // The sinks are advised before the caller can pass the request to Process, so that no
        // event comes too early for them.
        advise<_IQzVornInterimResponseEvent>(request, interim);
        advise<_IQzVornFinalResponseEvent>(request, final);
        return request;
    }
    // Returns void because gtest's ASSERT macros need it. A failed assertion leaves only this
    // helper; the calling test goes on.
    template <class Source>
    static void advise(const com::Ptr<IQzVornRequest>& request,
                       const com::Ptr<RecordingSink<Source>>& sink) {
        com::Ptr<IConnectionPoint> point;
        ASSERT_EQ(request.as<IConnectionPointContainer>()->FindConnectionPoint(iidOf<Source>(),
                                                                               point.put()),
                  S_OK);
        uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(sink.template as<IUnknown>().get(), &cookie), S_OK);
    }
    static tagRequestStatusEnum statusOf(const com::Ptr<IQzVornRequest>& request) {
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        return status;
    }

    // Declared first, so it is built before the module and sinks and destroyed after them.
    testsupport::TempRoot root{"moduledouble"};
    moduledouble::ModuleDouble module{Link::J1939, true};
    com::Ptr<RecordingSink<_IQzVornInterimResponseEvent>> interim =
        com::make<RecordingSink<_IQzVornInterimResponseEvent>>();
    com::Ptr<RecordingSink<_IQzVornFinalResponseEvent>> final =
        com::make<RecordingSink<_IQzVornFinalResponseEvent>>();
};

TEST_F(ModuleDouble, AnswersAnAsynchronousRequestWithEventsFromItsOwnThread) {
    auto request = asynchronousRead();
    module.script(
        Outcome{.hr = S_OK, .reqStatus = REQUEST_SUCCESS, .interims = {{0, {1, 2}}, {0x78, {}}}});
    // Holding the answers makes the next checks free of a race: without it the answering thread
    // could finish before the status and the empty sink are examined.
    module.holdAnswers();
    ASSERT_EQ(module.device()->Process(request.get()), S_OK);
    EXPECT_EQ(statusOf(request), REQUEST_PROCESSING);
    EXPECT_TRUE(interim->seen().empty());

    module.releaseAnswers();
    // The events come on another thread, so the sinks may be read only after this wait.
    module.waitForAnswers();
    const auto interims = interim->seen();
    const auto finals = final->seen();
    ASSERT_EQ(interims.size(), 2u);
    ASSERT_EQ(finals.size(), 1u);
    // The thread is taken from the final event and used in the expected interims, which proves
    // that one thread other than the test's delivered all three.
    const std::thread::id answerer = finals[0].thread;
    EXPECT_NE(answerer, std::this_thread::get_id());
    EXPECT_EQ(interims[0], (Seen{1, 0, Bytes{1, 2}, answerer}));
    // An interim scripted without bytes arrives as an empty VARIANT, not as an empty array.
    EXPECT_EQ(interims[1], (Seen{1, 0x78, std::nullopt, answerer}));
    // The script gives no final data, so the expected bytes are those the fixture put in the
    // model's memory.
    EXPECT_EQ(finals[0], (Seen{1001, 0, Bytes{0xAB, 0xCD}, answerer}));
    EXPECT_EQ(statusOf(request), REQUEST_SUCCESS);
    // The final data must also be readable from the request, not just from the event.
    com::Variant data;
    request->get_ReqData(data.out());
    Bytes bytes;
    com::variantToBytes(data.get(), bytes);
    EXPECT_EQ(bytes, (Bytes{0xAB, 0xCD}));
}

TEST_F(ModuleDouble, RefusesOrFailsAnAsynchronousRequestAsScripted) {
    // A start the device refuses: Process fails, nothing is answered.
    auto refused = asynchronousRead();
    module.script(Outcome{.hr = E_FAIL, .wnxStatus = 24});
    EXPECT_EQ(module.device()->Process(refused.get()), E_FAIL);
    EXPECT_EQ(statusOf(refused), REQUEST_FAIL);

    // A final negative answer: no data, the code in the event and in ResponseCode.
    auto negative = asynchronousRead();
    module.script(Outcome{.hr = S_OK, .reqStatus = REQUEST_FAIL, .responseCode = 0x31});
    ASSERT_EQ(module.device()->Process(negative.get()), S_OK);
    module.waitForAnswers();
    // Both requests share the fixture's sinks, so a single final event also shows that the refused
    // request fired none.
    const auto finals = final->seen();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].code, 0x31);
    EXPECT_FALSE(finals[0].data);
    EXPECT_TRUE(interim->seen().empty());
    EXPECT_EQ(statusOf(negative), REQUEST_FAIL);
    int16_t code = 0;
    negative->get_ResponseCode(&code);
    EXPECT_EQ(code, 0x31);
}

TEST_F(ModuleDouble, NotesSessionAndCloseCallsAndFailsAChosenOperation) {
    auto device = module.device();
    auto session = device.as<IQzVornSession>();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Connect(nullptr, nullptr), S_OK);
    EXPECT_EQ(session->Disconnect(), S_OK);
    EXPECT_EQ(device->Close(), S_OK);
    EXPECT_EQ(module.takeDeviceCalls(),
              (std::vector<std::string>{"Connect", "Disconnect", "Close"}));

    // Operation 5 fails the second time, whatever other requests come between.
    module.failRequest({BRASTLE_UNKNOWN, 5, true}, 2, Outcome{});
    // Each call makes a fresh request and leaves it synchronous, so Process itself returns the
    // outcome. The empty VARIANT stands for no arguments.
    auto operate = [&](uint32_t operation) {
        auto request = com::create<IQzVornRequest>("Halvard.VornRequest");
        com::Variant none;
        EXPECT_EQ(request->ExecuteOperation(int32_t(operation), none.ptr()), S_OK);
        return device->Process(request.as<IQzRequest>().get());
    };
    // Only operation 5 counts towards the scripted failure: its first call passes, operation 6 is
    // not counted, its second call fails and its third passes again.
    EXPECT_EQ(operate(5), S_OK);
    EXPECT_EQ(operate(6), S_OK);
    EXPECT_EQ(operate(5), E_FAIL);
    EXPECT_EQ(operate(5), S_OK);
}

}  // namespace
}  // namespace moduledouble
