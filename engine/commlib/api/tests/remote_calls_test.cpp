// Remote calls: the registered calls, their messages, and the typed references that carry
// arguments, on a byte stream held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "commlib/remote_call.h"
#include "commlib/remote_calls_builtin.h"
#include "commlib/value_twins.h"

namespace {

// Writes append to `bytes`; reads take from `bytes` at `next`, and a read past the end fails
// with TVL_FILE_EOF as an input stream does.
struct MemoryStream : tvlByteStream {
    // Reading doesn't remove anything from here, so a test can compare the bytes written by one
    // call and then hand a copy to another.
    std::vector<uint8_t> bytes;
    size_t next = 0;
    // A stream works in one direction at a time: it starts as a writer, and readerOf turns it into
    // a reader positioned at the first byte.
    bool reading = false;
    TVLStatus transfer(uint8_t* data, uint16_t count) override {
        if (!reading) {
            bytes.insert(bytes.end(), data, data + count);
            return TVL_NO_ERROR;
        }
        // A short read is all or nothing: it copies no bytes and leaves `next` where it was. With
        // 3 bytes held and `next` at 2, a request for 2 fails although one byte is left.
        if (next + count > bytes.size()) return TVL_FILE_EOF;
        std::memcpy(data, bytes.data() + next, count);
        next += count;
        return TVL_NO_ERROR;
    }
};

MemoryStream readerOf(std::vector<uint8_t> bytes) {
    MemoryStream s;
    s.bytes = std::move(bytes);
    s.reading = true;
    return s;
}

TEST(CommlibRfcRegistry, FindsTheRegisteredCallsByNumber) {
    const char* names[] = {"LibraryVersion", "BeginSession", "EndSession", "ReqPortInfo",
                           "ReqErrorFile"};
    // Numbers start at 1, hence names[n - 1]. A request of 5 bytes is the bare header: one byte
    // for the kind, two for the number and two header bytes.
    for (uint16_t n = 1; n <= 5; ++n) {
        const tvlFunctionCtor* ctor = tvlFunctionCtor::find(n);
        ASSERT_NE(ctor, nullptr) << n;
        EXPECT_EQ(ctor->name(), names[n - 1]);
        EXPECT_EQ(ctor->create()->requestSize(), 5u) << n;
    }
    EXPECT_EQ(tvlFunctionCtor::find(3)->name(), "EndSession");
    // 6 and 0 are the neighbours of the registered range 1 to 5; an unknown number gives null, so
    // the result must be checked before create().
    EXPECT_EQ(tvlFunctionCtor::find(6), nullptr);
    EXPECT_EQ(tvlFunctionCtor::find(0), nullptr);
}

TEST(CommlibRfcLibraryVersion, RequestReplyAndExecute) {
    auto call = tvlFunctionCtor::find(1)->create();
    // The 5 header bytes plus the 32-bit version.
    EXPECT_EQ(call->replySize(), 9u);
    MemoryStream request;
    ASSERT_EQ(call->writeRequest(request), TVL_NO_ERROR);
    // Kind 0 marks a request, then comes the number 1 with its low byte first, then the two header
    // bytes, both 0 as setHeader was not called.
    EXPECT_EQ(request.bytes, (std::vector<uint8_t>{0, 1, 0, 0, 0}));

    // A second object of the same number plays the far side, so whatever it knows has come through
    // the bytes. The order matters: execute produces the version that writeReply then sends.
    auto server = tvlFunctionCtor::find(1)->create();
    MemoryStream in = readerOf(request.bytes);
    ASSERT_EQ(server->readRequest(in), TVL_NO_ERROR);
    ASSERT_EQ(server->execute(), TVL_NO_ERROR);
    const uint32_t version = tvlLibraryVersion();
    MemoryStream reply;
    ASSERT_EQ(server->writeReply(reply), TVL_NO_ERROR);
    EXPECT_EQ(reply.bytes,
              (std::vector<uint8_t>{1, 1, 0, 0, 0, uint8_t(version), uint8_t(version >> 8),
                                    uint8_t(version >> 16), uint8_t(version >> 24)}));

    // The reply goes back to the object that wrote the request, since a reply is checked against
    // that call's own number and header bytes.
    MemoryStream back = readerOf(reply.bytes);
    ASSERT_EQ(call->readReply(back), TVL_NO_ERROR);
    EXPECT_EQ(static_cast<tvlCall_LibraryVersion&>(*call).version(), version);
    // The version the library reports is the product version 3.0.6.0.
    MemoryStream fixed = readerOf({1, 1, 0, 0, 0, 0, 6, 0, 3});
    // The same call can read another reply, and the new version replaces the old. The last four
    // bytes 0, 6, 0, 3 are low byte first and give 0x03000600.
    ASSERT_EQ(call->readReply(fixed), TVL_NO_ERROR);
    EXPECT_EQ(static_cast<tvlCall_LibraryVersion&>(*call).version(), 0x03000600u);

    char trace[80];
    call->printReply(trace, sizeof trace);
    EXPECT_STREQ(trace, ") = 0x3000600");
    call->printRequest(trace, sizeof trace);
    EXPECT_STREQ(trace, ";   0 ;   0 ; 00000000 ; LibraryVersion(");
}

TEST(CommlibRfcMessages, WrongKindNumberOrHeaderIsRefusedAndShortOnesGiveTheStreamStatus) {
    auto call = tvlFunctionCtor::find(1)->create();
    const struct {
        std::vector<uint8_t> reply;
        TVLStatus status;
    } replies[] = {
        {{0, 1, 0, 0, 0, 0, 6, 0, 3}, TVL_INV_CTX},  // a request, not a reply
        {{1, 2, 0, 0, 0, 0, 6, 0, 3}, TVL_INV_CTX},  // another function
        {{1, 1, 0, 7, 0, 0, 6, 0, 3}, TVL_INV_CTX},  // header byte A not echoed
        {{1, 1, 0, 0, 7, 0, 6, 0, 3}, TVL_INV_CTX},  // header byte B not echoed
        {{1, 1, 0}, TVL_FILE_EOF},
        {{1, 1, 0, 0, 0, 0, 6}, TVL_FILE_EOF},
    };
    // One call reads all the replies; its header bytes are still 0, so a 7 in either place is a
    // mismatch. The last two replies break off inside the header and inside the version.
    for (const auto& c : replies) {
        MemoryStream in = readerOf(c.reply);
        EXPECT_EQ(call->readReply(in), c.status) << int(c.reply.size());
    }
    // Despite the variable's name these bytes are a request: kind 0, number 1. The next one
    // differs only in its number, 3, and is refused by a call of number 1.
    MemoryStream reply = readerOf({0, 1, 0, 0, 0});
    EXPECT_EQ(call->readRequest(reply), TVL_NO_ERROR);
    MemoryStream other = readerOf({0, 3, 0, 0, 0});
    EXPECT_EQ(call->readRequest(other), TVL_INV_CTX);
}

TEST(CommlibRfcExecute, OnlyTheLibraryVersionRunsInProcess) {
    for (uint16_t n = 2; n <= 5; ++n)
        EXPECT_EQ(tvlFunctionCtor::find(n)->create()->execute(), TVL_NOT_SUPPORTED) << n;
    // Number 9 is not registered, and a plain call object made for it reports a different status
    // from the registered calls that cannot run here.
    EXPECT_EQ(tvlFunctionCall(9).execute(), TVL_INV_CTX);
}

// A call with a sequence field and arguments of several kinds, written as a request and read
// into the variables of another call.
TEST(CommlibRfcArguments, RequestCarriesSequenceAndInputArguments) {
    short level = -2;
    uint16_t n = 3;
    int32_t values[3] = {1, -1, 70000};
    // An array reference takes the address of a pointer to the elements, not of the elements, so
    // this variable must outlive the call.
    int32_t* array = values;
    tvlValue any(static_cast<unsigned short>(0x1234));
    char text[] = "abc";
    char* textPtr = text;
    // Both sides are built by this one lambda because the argument list itself is not sent: order
    // and types must agree. The first number of each argument is its direction: 1 goes into the
    // request, 2 does not, 3 goes both ways. The references point at the caller's variables, which
    // must outlive the call.
    auto callWith = [](short* l, uint16_t* count, int32_t** a, tvlValue* v, char** t) {
        auto call = std::make_unique<tvlFunctionCall>(uint16_t(0x0102));
        call->setHeader(7, 9);
        call->setSequence(0, 0xA1B2C3D4);
        call->addArgument({1, "level", std::make_unique<tvlReference>(TVL_SHORT, l), 1});
        call->addArgument({1, "values",
                           std::make_unique<tvlReference>(
                               TVL_LONG, a, std::make_unique<tvlReference>(TVL_USHORT, count)),
                           1});
        call->addArgument({3, "any", std::make_unique<tvlReference>(TVL_REF_VALUE, v), 1});
        call->addArgument({2, "name", std::make_unique<tvlReference>(TVL_TEXT, t), 1});
        return call;
    };
    auto call = callWith(&level, &n, &array, &any, &textPtr);
    MemoryStream request;
    ASSERT_EQ(call->writeRequest(request), TVL_NO_ERROR);
    // Numbers are written low byte first: -2 is 0xFFFE, so FE FF, and 70000 is 0x11170, so 70 11
    // 01 00. Each argument starts with its direction byte, and an array puts its 16-bit element
    // count before the elements. An output argument sends the direction byte alone.
    const std::vector<uint8_t> expected = {
        0, 2,    1,    7, 9, 0xD4, 0xC3, 0xB2, 0xA1,  // header and sequence
        1, 0xFE, 0xFF,                                // level
        1, 3,    0,    1, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0,  // values
        3, 2,    0,    2, 0, 0x34, 0x12,  // any: type, size, data
        2};                               // name: output only
    EXPECT_EQ(request.bytes, expected);
    EXPECT_EQ(call->requestSize(), expected.size());
    // The header, a direction byte for each of the four arguments, 6 bytes for `any` (type, size,
    // data), and a 16-bit length plus the three letters of "abc". The input arguments add no data,
    // and the sequence is not counted.
    EXPECT_EQ(call->replySize(), 5u + 4 * 1 + 6 + 2 + 3);

    short level2 = 0;
    // This is the capacity of values2, read through the count reference, so it has to be set
    // before the request is read.
    uint16_t n2 = 3;
    int32_t values2[3] = {};
    int32_t* array2 = values2;
    tvlValue any2;
    // Null is fine here, as the request carries no text for an output argument.
    char* noText = nullptr;
    auto server = callWith(&level2, &n2, &array2, &any2, &noText);
    MemoryStream in = readerOf(request.bytes);
    ASSERT_EQ(server->readRequest(in), TVL_NO_ERROR);
    EXPECT_EQ(level2, -2);
    EXPECT_EQ(values2[2], 70000);
    EXPECT_EQ(values2[1], -1);
    EXPECT_EQ(any2.asUint16(), 0x1234);

    char trace[120];
    call->printRequest(trace, sizeof trace);
    EXPECT_STREQ(trace, ";   7 ;   9 ; A1B2C3D4 ; <none>(level=-2,values={1,-1,70000},any=4660,");

    // More elements than the receiving array holds.
    n2 = 2;
    MemoryStream again = readerOf(request.bytes);
    EXPECT_EQ(server->readRequest(again), TVL_INV_POS);
}

TEST(CommlibRfcReferences, RefusedTypesMissingArraysAndByteStrings) {
    void* pointer = &pointer;
    tvlReference single(TVL_POINTER, &pointer);
    MemoryStream out;
    EXPECT_EQ(single.write(out), TVL_INV_TYPE);
    tvlValue v;
    EXPECT_EQ(single.getValue(v, 0), TVL_INV_TYPE);
    tvlValue holdsPointer(static_cast<void*>(&pointer));
    // The type is also checked inside a value: a tvlValue holding a pointer is refused like a
    // plain pointer reference.
    EXPECT_EQ(tvlReference(TVL_REF_VALUE, &holdsPointer).write(out), TVL_INV_TYPE);
    EXPECT_TRUE(out.bytes.empty());

    uint16_t two = 2;
    unsigned char* none = nullptr;
    tvlReference bytesArray(TVL_UCHAR, &none, std::make_unique<tvlReference>(TVL_USHORT, &two));
    // The type is checked before the array pointer: both arrays here are null, but the unsigned
    // char one reports its type and the short one its missing value.
    EXPECT_EQ(bytesArray.getValue(v, 0), TVL_INV_TYPE);
    short* noShorts = nullptr;
    tvlReference shorts(TVL_SHORT, &noShorts, std::make_unique<tvlReference>(TVL_USHORT, &two));
    EXPECT_EQ(shorts.getValue(v, 0), TVL_NO_VAL);
    // The index is checked before the null pointer: with a count of 2, index 0 gives TVL_NO_VAL
    // and index 2 is already out of range.
    EXPECT_EQ(shorts.getValue(v, 2), TVL_INV_POS);
    short s = 0;
    EXPECT_EQ(tvlReference(TVL_SHORT, &s).getValue(v, 1), TVL_INV_POS);
    char* text = nullptr;
    // The failed write must leave `out` empty, because the byte string below is compared with the
    // whole stream.
    EXPECT_EQ(tvlReference(TVL_TEXT, &text).write(out), TVL_NO_VAL);
    MemoryStream textIn = readerOf({1, 0, 'x'});
    EXPECT_EQ(tvlReference(TVL_TEXT, &text).read(textIn), TVL_INV_TYPE);

    // A byte string's length is its count reference's value; a read fills at most that many.
    uint16_t length = 3;
    unsigned char bytes[3] = {1, 2, 3};
    unsigned char* bytesPtr = bytes;
    tvlReference binary(TVL_BINARY, &bytesPtr, std::make_unique<tvlReference>(TVL_USHORT, &length));
    // The whole string counts as one element, and its size is the 16-bit length plus the 3 bytes.
    EXPECT_EQ(binary.count(), 1u);
    EXPECT_EQ(binary.byteSize(), 5u);
    ASSERT_EQ(binary.write(out), TVL_NO_ERROR);
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{3, 0, 1, 2, 3}));
    // The sender announces 4 bytes for a buffer of 3: 9, 8 and 7 are stored and the 6 is dropped
    // without an error, unlike an array with too many elements, which is refused.
    MemoryStream longer = readerOf({4, 0, 9, 8, 7, 6});
    ASSERT_EQ(binary.read(longer), TVL_NO_ERROR);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[2], 7);
}

}  // namespace
