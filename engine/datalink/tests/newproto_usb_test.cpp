// The new protocol through the flat API on a USB link on the bus in memory: a long write goes
// out in chunks the link's largest message carries, each answered on its own.
#include <optional>
#include <vector>

#include "datalink/wnx_status.h"
#include "newproto_api.h"
#include "req_engine_fixture.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kLocal = 0x21;

class NewProtoOnUsb : public NewProtoApi<ReqEngineDeviceTest> {
  protected:
    // The messages the library sent after the port's connect message, behind their prefix.
    std::vector<Bytes> messages() {
        std::vector<Bytes> out;
        for (const loopbus::Frame& f : sent())
            if (f.address[1] == 0 && f.data.size() >= 2)
                out.emplace_back(f.data.begin() + 2, f.data.end());
        return out;
    }
    void answer(const Bytes& message) {
        Bytes frame{0, 0};
        frame.insert(frame.end(), message.begin(), message.end());
        inject({kLocal, 0, 0, 0, 0, 0, 0}, frame);
    }
    // A device and a set with a write of 2500 bytes, up to four answers awaited at a time; the
    // clock then moves only when the test moves it.
    void queueLongWrite() {
        WNX_DEVICE device = 0;
        ASSERT_EQ(open(&device, WNX_USB_11, kLocal, 0), 0);
        holdTheClock.emplace(clock);
        ASSERT_EQ(api([&] { return wnxCreateSet(&set); }), 0);
        const WNX_DATA_LINK link{device, 3, 0, 0};
        const WNX_WRITE_PARAMS write{2500, 1, 0x0042, 0, 1, {}};
        ASSERT_EQ(api([&] { return wnxWrite(&link, &write, data.data(), set, &tag); }), 0);
        ASSERT_EQ(api([&] { return wnxSetMaxPendingReplies(set, 4); }), 0);
    }

    void TearDown() override {
        holdTheClock.reset();
        NewProtoApi::TearDown();
    }

    std::optional<testing::ClockDriver::Participant> holdTheClock;
    const Bytes data = Bytes(2500, 0x5A);
    WNX_TAG tag = nullptr;
};

TEST_F(NewProtoOnUsb, ALongWriteGoesInPiecesOfTheLargestMessage) {
    ASSERT_NO_FATAL_FAILURE(queueLongWrite());
    bus.clearFrames();
    ASSERT_EQ(processAsync(), 0);
    runFor(20);
    const std::vector<Bytes> sentNow = messages();
    ASSERT_EQ(sentNow.size(), 3u);
    const Bytes heads[] = {{0x45, 0x00, 0x42, 0x00, 0x00, 0x03, 0xED},
                           {0x49, 0x00, 0x42, 0x00, 0x00, 0x03, 0xED, 0x00, 0x00, 0x03, 0xED},
                           {0x49, 0x00, 0x42, 0x00, 0x00, 0x07, 0xDA, 0x00, 0x00, 0x01, 0xEA}};
    const size_t sizes[] = {7 + 1005, 11 + 1005, 11 + 490};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sentNow[i].size(), sizes[i]);
        EXPECT_EQ(Bytes(sentNow[i].begin(), sentNow[i].begin() + heads[i].size()), heads[i]);
    }
    answer({0x0C, 0x49, 0x00, 0x42, 0x00, 0x00, 0x07, 0xDA});
    answer({0x0C, 0x45, 0x00, 0x42});
    runFor(20);
    EXPECT_TRUE(done.empty());
    answer({0x0C, 0x49, 0x00, 0x42, 0x00, 0x00, 0x03, 0xED});
    runFor(20);
    EXPECT_EQ(done, (std::vector<wnxStatus>{0}));
}

// The refusal of the first piece aborts the set, and the abort ends the pieces still waiting:
// each of them completes the same library request once more on the thread that aborts.
TEST_F(NewProtoOnUsb, ARefusedPieceOfALongWriteAbortsTheSetOnError) {
    ASSERT_NO_FATAL_FAILURE(queueLongWrite());
    const wnxProcessOptions abortOnError{0, WNX_MODE_ASYNC | WNX_MODE_ABORT_ON_ERROR, this,
                                         onDone};
    ASSERT_EQ(api([&] { return wnxProcessSet(set, &abortOnError); }), 0);
    runFor(20);
    ASSERT_EQ(messages().size(), 3u);  // three pieces waiting for their answers
    answer({0x0D, 4, 0x45, 0x00, 0x42});
    runFor(20);
    EXPECT_EQ(done, (std::vector<wnxStatus>{wnx::kSetError}));
    WNX_TAG failed = nullptr;
    EXPECT_EQ(api([&] { return wnxGetSetError(set, &failed, 0); }), 28);
    EXPECT_EQ(failed, tag);
}

}  // namespace
}  // namespace datalink::tests
