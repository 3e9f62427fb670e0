// Streamed writes of the new protocol: one transfer per write whatever its length, its blocks
// asked of the caller's data provider one by one, and what ends it early.
#include <gtest/gtest.h>

#include "datalink/wnx_status.h"
#include "newproto_fixture.h"
#include "protocols/newproto/slave_request.h"
#include "protocols/newproto/streamed_write.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink::tests {
namespace {

// A data provider that answers from a script and records what it was told.
struct Provider {
    // One scripted answer. With claimedLength at 0 the provider reports the real size of data; any
    // other value is reported in its place, so a step can claim more bytes than it holds.
    struct Step {
        int32_t result;
        Bytes data;
        bool nullData = false;
        uint32_t claimedLength = 0;  // when non-zero, the length it claims
    };
    std::vector<Step> steps;
    size_t next = 0;
    std::vector<int32_t> told;  // the statuses it was called with
    // Keeps the bytes of the latest step alive after call() returns, since the caller gets only a
    // pointer. The next step overwrites them.
    Bytes block;

    static int32_t call(wnxStatus status, void* self, WNX_TAG, uint8_t, const uint8_t** data,
                        uint32_t* length) {
        auto* p = static_cast<Provider*>(self);
        p->told.push_back(status);
        // A call with a non-zero status or a zero length is a notice and uses up no step. It gets
        // the same reply as a script that has run out: no bytes and result 2, the end of the data.
        if (status != 0 || *length == 0 || p->next >= p->steps.size()) {
            *length = 0;
            return 2;
        }
        const Step& s = p->steps[p->next++];
        p->block = s.data;
        *data = s.nullData ? nullptr : p->block.data();
        *length = s.claimedLength ? s.claimedLength : uint32_t(s.data.size());
        return s.result;
    }
};

class NewProtoTransport : public NewProtoTest {
  protected:
    void SetUp() override {
        NewProtoTest::SetUp();
        open(3, kUsbSizes);
    }
    // The write has length 0 and names item 0x0042. The provider goes in as the stream's context
    // pointer, which call() casts back, so it must live as long as the request is in use.
    INSTR_STRUCT* streamedWrite(Provider* provider) {
        INSTR_STRUCT* r = make(kRequestWrite);
        r->descriptor.write = WNX_WRITE_PARAMS{0, 1, 0x0042, 0, 1, {}};
        r->descriptor.write.stream = {reinterpret_cast<void*>(&Provider::call), provider, 0};
        // The data pointer is non-null although the length is 0; the bytes sent come from the
        // provider's steps.
        r->data = &dummy;
        return r;
    }
    const Bytes ack{0x50, 0x06, 0x01};
    uint8_t dummy = 0;
};

TEST_F(NewProtoTransport, AProviderWriteGoesBlockByBlockInOneSession) {
    Provider provider;
    // Result 0 delivers a block, 1 asks for a pause and 2 ends the data.
    provider.steps = {{0, {1, 2, 3}}, {1, {}}, {2, {}}};
    INSTR_STRUCT* w = streamedWrite(&provider);
    ASSERT_EQ(run({w}), 0);
    size_t built = 0;
    set->writes().forEach([&](GenericRequest* r) {
        EXPECT_NE(dynamic_cast<MfpT_WriteReq*>(r), nullptr);
        ++built;
    });
    EXPECT_EQ(built, 1u);
    // The open frame carries session 1, then the head of the write: 0x44 and the item, high byte
    // first.
    ASSERT_EQ(process.sent, (std::vector<Bytes>{{0x50, 0x01, 0x01, 0x44, 0x00, 0x42}}));

    ASSERT_TRUE(process.answer(ack));
    // After the session come the block number 1 and the length 3, both as two bytes with the high
    // byte first, then the data.
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x02, 0x01, 0x00, 0x01, 0x00, 0x03, 1, 2, 3}));
    ASSERT_TRUE(process.answer(ack));  // the provider asks to wait: 1000 ms as 3 units
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x08, 0x00, 0x03, 0x01}));
    // One millisecond short of the pause the provider has still answered only twice. The next 2 ms
    // cross the 1000 ms mark and bring the third call.
    runFor(999);
    EXPECT_EQ(provider.next, 2u);
    runFor(2);
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x03, 0x01}));  // asked again: the end
    ASSERT_TRUE(process.answer(ack));
    EXPECT_EQ(provider.told.back(), 0);  // told the transfer is over
    // The acknowledged end closes only the transfer. The write itself stays pending until the
    // ECU's reply, 0x0C with the head repeated, arrives.
    EXPECT_EQ(reqGetStatus(w), wnx::kPending);
    ASSERT_TRUE(process.answer({0x0C, 0x44, 0x00, 0x42}));
    EXPECT_EQ(reqGetStatus(w), 0);
    EXPECT_FALSE(set->sessions().table()->isUsed(1));  // given back
}

TEST_F(NewProtoTransport, AProviderWriteIsOneTransferOnEveryLinkAndNeverPacked) {
    for (int32_t instruction : {3, 4}) {
        SCOPED_TRACE(instruction);
        // SetUp has already opened a set for USB, so it is let go before open() is called for
        // another link.
        set = nullptr;
        open(instruction, instruction == 3 ? kJ1939Sizes : kJ1708Sizes);
        process.sent.clear();
        // The script is empty because only the open frame goes out before the first
        // acknowledgement.
        Provider provider;
        INSTR_STRUCT* w = streamedWrite(&provider);
        ASSERT_EQ(run({w}), 0);
        size_t built = 0;
        set->writes().forEach([&](GenericRequest* r) {
            EXPECT_NE(dynamic_cast<MfpT_WriteReq*>(r), nullptr);
            ++built;
        });
        EXPECT_EQ(built, 1u);
        ASSERT_EQ(process.sent.size(), 1u);
        EXPECT_EQ(process.sent[0], (Bytes{0x50, 0x01, 0x01, 0x44, 0x00, 0x42}));
    }
}

TEST_F(NewProtoTransport, WithEverySessionNumberInUseNothingIsSentAndTheWriteGets63) {
    Provider provider;
    INSTR_STRUCT* w = streamedWrite(&provider);
    // The steps are called one by one here, because the session numbers have to run out between
    // prepare and start.
    ASSERT_EQ(set->addRequest(w), 0);
    ASSERT_EQ(set->prepare(&device), 0);
    // A result of 0 means that no number is left, so the loop takes all that remain.
    while (set->sessions().table()->allocateSessionId() != 0) {
    }
    ASSERT_EQ(set->start(&device), 0);
    runFor(10);
    EXPECT_TRUE(process.sent.empty());
    EXPECT_EQ(reqGetStatus(w), wnx::kInternalError);
    // The failed write is also counted as complete, so nothing keeps waiting for it.
    EXPECT_EQ(w->done, w->expected);
}

TEST_F(NewProtoTransport, AProviderThatGivesTooMuchOrNoDataAbortsTheTransfer) {
    struct Case {
        Provider::Step step;
        int32_t status;
    };
    // The first step claims 1006 bytes but holds 4, so the length has to be refused before the
    // bytes are read. The second has a length but a null pointer. In the third the provider itself
    // ends the transfer with result 3.
    const Case cases[] = {
        {{0, Bytes(4), false, 1006}, wnx::kInvalidLength},
        {{0, Bytes(4), true}, wnx::kNullData},
        {{3, {}}, wnx::kTransportAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        set = nullptr;
        open(3, kUsbSizes);
        process.sent.clear();
        Provider provider;
        provider.steps = {c.step};
        INSTR_STRUCT* w = streamedWrite(&provider);
        ASSERT_EQ(run({w}), 0);
        ASSERT_TRUE(process.answer(ack));
        EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x04, 33, 0x01}));
        EXPECT_EQ(reqGetStatus(w), c.status);
        // A provider that caused an error is told its status. With result 3 it chose to abort, so
        // the last status it was told is not checked.
        if (c.status != wnx::kTransportAborted) {
            EXPECT_EQ(provider.told.back(), c.status);
        }
    }
}

TEST_F(NewProtoTransport, BlockNumbersRunIn8Bits) {
    Provider provider;
    // 257 blocks are the fewest that show both the wrap to 0 and the number after it.
    for (int i = 0; i < 257; ++i) provider.steps.push_back({0, {uint8_t(i)}});
    INSTR_STRUCT* w = streamedWrite(&provider);
    ASSERT_EQ(run({w}), 0);
    std::vector<Bytes> numbers;
    // The first acknowledgement answers the open frame, so each pass brings out one block. Bytes 3
    // and 4 of that frame are its number.
    for (int i = 0; i < 257; ++i) {
        ASSERT_TRUE(process.answer(ack));
        numbers.emplace_back(process.sent.back().begin() + 3, process.sent.back().begin() + 5);
    }
    EXPECT_EQ(numbers[0], (Bytes{0x00, 0x01}));
    EXPECT_EQ(numbers[254], (Bytes{0x00, 0xFF}));
    // Block 256 has number 0 and block 257 has number 1: the high byte stays 0 instead of taking
    // the carry.
    EXPECT_EQ(numbers[255], (Bytes{0x00, 0x00}));
    EXPECT_EQ(numbers[256], (Bytes{0x00, 0x01}));
    EXPECT_EQ(reqGetStatus(w), wnx::kPending);
}

TEST_F(NewProtoTransport, AFrameThatDoesNotFitTheStateAbortsWithACollision) {
    Provider provider;
    provider.steps = {{0, {1}}};
    INSTR_STRUCT* w = streamedWrite(&provider);
    ASSERT_EQ(run({w}), 0);
    ASSERT_TRUE(process.answer(ack));
    // The block is still waiting for its acknowledgement, so an end of data does not fit here.
    ASSERT_TRUE(process.answer({0x50, 0x03, 0x01}));  // an end of data from the ECU
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x04, 33, 0x01}));
    EXPECT_EQ(reqGetStatus(w), wnx::kTransportCollision);
    EXPECT_FALSE(process.answer({0x50, 0x06, 0x02}));  // another session's: not this one's
}

TEST_F(NewProtoTransport, ASlaveOpenCarriesTheHeadThenTheExtraBytes) {
    const Bytes head{0x44, 0x00, 0x42};
    // Without extra bytes the frame must stop right after the head.
    const struct {
        Bytes extra;
        Bytes sent;
    } cases[] = {
        {{}, {0x50, 0x01, 0x09, 0x44, 0x00, 0x42}},
        {{0xA1, 0xA2}, {0x50, 0x01, 0x09, 0x44, 0x00, 0x42, 0xA1, 0xA2}},
    };
    for (const auto& c : cases) {
        MfpT_SlaveRequest slave(generic.get(), 3, kUsbSizes.transport);
        ASSERT_EQ(slave.isValid(), 1);
        slave.sendEnd(0x09);  // replaced before it goes out
        slave.sendOpen(0x09, head.data(), uint16_t(head.size()), c.extra.data(),
                       uint16_t(c.extra.size()));
        slave.send();
        ASSERT_FALSE(process.sent.empty());
        EXPECT_EQ(process.sent.back(), c.sent);
        // The sent frame is read back by the protocol's own parser, so building and parsing must
        // agree on where the kind and the session lie.
        const MfpT_BlockState open(process.sent.back().data(), uint32_t(c.sent.size()));
        EXPECT_TRUE(open.valid);
        EXPECT_EQ(open.kind(), kTransportOpen);
        EXPECT_EQ(open.session(), 0x09);
        EXPECT_FALSE(slave.pending());  // transmitted: it left the process
    }
}

}  // namespace
}  // namespace datalink::tests
