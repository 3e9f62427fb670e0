// The session's reading of interpreter requests that carry a byte block: a block shorter
// than what the export reads, or one that runs past the request, never reaches the
// interface API.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api_session.h"
#include "frame_io.h"

namespace {

TEST(ApiSessionTest, ByteBlocksAreCheckedBeforeTheCall) {
    struct Case {
        const char* what;
        std::vector<uint8_t> request;  // opcode, count, block
        int16_t start;                 // the answer's first word
    };
    // A session without KAVOSUPERINIT has no context: a request that reaches the API is
    // answered 39 by a library that was never activated.
    const Case cases[] = {
        {"set port with one byte", {99, 0, 1, 0, 9}, 51},
        {"set port with four bytes", {99, 0, 4, 0, 9, 0x34, 0, 0}, 51},
        {"set port with its block cut off", {99, 0, 5, 0, 9, 0x34}, 51},
        {"get port without its port byte", {100, 0, 0, 0}, 51},
        {"programming voltage without its value", {103, 0, 0, 0}, 51},
        {"relay with one byte", {104, 0, 1, 0, 1}, 51},
        {"telegram with its block cut off", {94, 0, 9, 0, 1, 2}, 51},
        {"set port", {99, 0, 5, 0, 9, 0x34, 0, 0, 0}, 39},
        {"get port", {100, 0, 1, 0, 9}, 39},
        {"relay", {104, 0, 2, 0, 1, 0}, 39},
        {"telegram", {94, 0, 2, 0, 1, 2}, 39},
    };
    remote_server::Options options;
    remote_server::ApiSession session(options);
    for (const Case& c : cases) {
        const std::vector<uint8_t> answer = session.answer(c.request);
        EXPECT_EQ(uint16_t(c.start), remote_server::le16(answer, 0)) << c.what;
    }
}

}  // namespace
