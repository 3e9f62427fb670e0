// Restricted access: the seed read, the response behind a refused request, the attempts with
// the application and the boot key, the reuse of a seed, and the failure of the seed read. The
// access keys are settings; the fixtures use their defaults.
#include <gtest/gtest.h>

#include <algorithm>

#include "datalink/access_key.h"
#include "datalink/wnx_status.h"
#include "newproto_fixture.h"
#include "protocols/newproto/session_state.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace datalink::tests {
namespace {

// The tests play the ECU's side by hand: they queue reads, answer through the scripted process,
// and compare what goes out next byte for byte. This message has the same layout as an ordinary
// read, with name 4 and 4 bytes wanted, so the seed is fetched like any other value.
const Bytes kSeedRead{0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04};
const Bytes kRefused{0x0D, 0x1A, 0x43, 0x00, 0x20};  // NAK 26 to a read of name 0x20

Bytes seedAnswer(const Bytes& seed) {
    // The answer repeats the name from the read, then gives the length 4, so `seed` has to hold
    // exactly four bytes.
    return Bytes{0x44, 0x00, 0x04, 0x04} + seed;
}

// What a request of name 0x20 sends with the response to `seed` under a key.
Bytes withResponse(const Bytes& seed, bool boot) {
    const mfp::AccessKeys& keys = mfp::defaultAccessKeys();
    // Six password bytes and four seed bytes fill the ten-byte input. The password must match the
    // one the fixture gives the device, or no expected response will compare equal.
    const Bytes input = Bytes{'P', 'A', 'S', 'S', 'W', 'D'} + seed;
    Bytes response(10);
    mfp::scrambleAccessKey(input.data(), response.data(),
                           boot ? keys.boot.data() : keys.application.data(), keys);
    return Bytes{0x43, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04} + response;
}

class NewProtoAccess : public NewProtoTest {
  protected:
    void SetUp() override {
        NewProtoTest::SetUp();
        // With no options set, a request first goes out without a response, and access starts only
        // once the ECU refuses it.
        open(3);
    }
    Bytes buffer = Bytes(4);
};

TEST_F(NewProtoAccess, ARefusedRequestReadsASeedAndGoesAgainWithTheResponse) {
    INSTR_STRUCT* r = read(1, 0x0020, 0, 4, buffer.data());
    ASSERT_EQ(run({r}), 0);
    // The process sends during the call, so the seed read is already in `sent` when answer()
    // returns; no time has to pass.
    ASSERT_TRUE(process.answer(kRefused));
    ASSERT_EQ(process.sent.size(), 2u);
    EXPECT_EQ(process.sent[1], kSeedRead);
    ASSERT_TRUE(process.answer(seedAnswer({1, 2, 3, 4})));
    ASSERT_EQ(process.sent.size(), 3u);
    EXPECT_EQ(process.sent[2], withResponse({1, 2, 3, 4}, false));
    ASSERT_TRUE(process.answer({0x44, 0x00, 0x20, 0x04, 9, 8, 7, 6}));
    EXPECT_EQ(reqGetStatus(r), 0);
    EXPECT_EQ(buffer, (Bytes{9, 8, 7, 6}));

    // Armed again, it asks nothing until the ECU refuses once more.
    ASSERT_EQ(prepareAndStart(), 0);
    EXPECT_EQ(process.sent.back(), (Bytes{0x43, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04}));
}

TEST_F(NewProtoAccess, AnEcuThatKeepsRefusingGetsThreeApplicationAndTwoBootAttempts) {
    INSTR_STRUCT* r = read(1, 0x0020, 0, 4, buffer.data());
    ASSERT_EQ(run({r}), 0);
    std::vector<bool> bootKeys;
    // The bound only has to exceed the five attempts. Seeds 1 to 3 are answered with the
    // application key and 4 and 5 with the boot key; the sixth refusal ends the request with
    // status 50, and the loop breaks before recording a sixth entry.
    for (uint8_t seed = 1; seed < 10; ++seed) {
        ASSERT_TRUE(process.answer(kRefused));
        if (reqGetStatus(r) != wnx::kPending) break;
        ASSERT_EQ(process.sent.back(), kSeedRead);  // a fresh seed every time
        ASSERT_TRUE(process.answer(seedAnswer({seed, 0, 0, seed})));
        const Bytes& again = process.sent.back();
        bootKeys.push_back(again == withResponse({seed, 0, 0, seed}, true));
        // As the seed changes each round, a response computed from an earlier seed would match
        // neither key here.
        EXPECT_TRUE(bootKeys.back() || again == withResponse({seed, 0, 0, seed}, false));
    }
    EXPECT_EQ(bootKeys, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_EQ(reqGetStatus(r), 50);
}

TEST_F(NewProtoAccess, ASeedServesTheNextRequestWithin4000MsUnlessReuseIsOff) {
    struct Case {
        uint32_t options;
        size_t seedReads;
    };
    // Both cases restrict every request from the start; the extra bit 0x008 turns reuse off, so
    // the second request needs its own seed read.
    for (const Case& c : {Case{0x200, 1}, Case{0x208, 2}}) {
        SCOPED_TRACE(c.options);
        // The old set is destroyed before open() replaces the generic device it was working with.
        set = nullptr;
        open(3, kJ1939Sizes, c.options);  // every request restricted
        process.sent.clear();
        Bytes a(4), b(4);
        INSTR_STRUCT* ra = read(1, 0x0020, 0, 4, a.data());
        INSTR_STRUCT* rb = read(1, 0x0030, 0, 4, b.data());
        ASSERT_EQ(run({ra, rb}), 0);
        ASSERT_EQ(process.sent, (std::vector<Bytes>{kSeedRead}));  // one served at a time
        ASSERT_TRUE(process.answer(seedAnswer({5, 5, 5, 5})));
        runFor(100);
        // The answer copies its name bytes from the message just sent, so the test doesn't depend
        // on which of the two reads is served first.
        const Bytes served = process.sent.back();
        ASSERT_TRUE(process.answer({0x44, served[1], served[2], 0x04, 1, 1, 1, 1}));
        runFor(100);
        if (c.seedReads == 2) {
            EXPECT_EQ(process.sent.back(), kSeedRead);
            ASSERT_TRUE(process.answer(seedAnswer({6, 6, 6, 6})));
        }
        const Bytes second = process.sent.back();
        ASSERT_TRUE(process.answer({0x44, second[1], second[2], 0x04, 2, 2, 2, 2}));
        EXPECT_EQ(reqGetStatus(ra), 0);
        EXPECT_EQ(reqGetStatus(rb), 0);
        EXPECT_EQ(std::count(process.sent.begin(), process.sent.end(), kSeedRead),
                  std::ptrdiff_t(c.seedReads));
    }
}

TEST_F(NewProtoAccess, ABootLoaderRefusalMakesTheNextRequestUseTheBootKey) {
    INSTR_STRUCT* r = read(1, 0x0020, 0, 4, buffer.data());
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer({0x0D, 0x05, 0x43, 0x00, 0x20}));  // 29
    EXPECT_EQ(reqGetStatus(r), 29);
    // The set carries the boot loader refusal over into the new run: the first response already
    // uses the boot key, where otherwise three application attempts come first.
    ASSERT_EQ(prepareAndStart(), 0);
    ASSERT_TRUE(process.answer(kRefused));
    ASSERT_TRUE(process.answer(seedAnswer({3, 3, 3, 3})));
    EXPECT_EQ(process.sent.back(), withResponse({3, 3, 3, 3}, true));
}

TEST_F(NewProtoAccess, AnUnansweredSeedReadFailsEveryWaitingRequest) {
    set = nullptr;
    open(3, kJ1939Sizes, 0x200);
    Bytes a(4), b(4);
    INSTR_STRUCT* ra = read(1, 0x0020, 0, 4, a.data());
    INSTR_STRUCT* rb = read(1, 0x0030, 0, 4, b.data());
    ASSERT_EQ(run({ra, rb}), 0);
    ASSERT_EQ(process.sent, (std::vector<Bytes>{kSeedRead}));
    runFor(1056);
    EXPECT_EQ(reqGetStatus(ra), wnx::kNoResponse);
    EXPECT_EQ(reqGetStatus(rb), wnx::kNoResponse);
    // The seed read isn't repeated, and neither read goes out without its response.
    EXPECT_EQ(process.sent.size(), 1u);
}

TEST_F(NewProtoAccess, AnAbortEndsTheRequestsWaitingForAccess) {
    set = nullptr;
    open(3, kJ1939Sizes, 0x200);
    Bytes a(4), b(4);
    INSTR_STRUCT* ra = read(1, 0x0020, 0, 4, a.data());
    INSTR_STRUCT* rb = read(1, 0x0030, 0, 4, b.data());
    ASSERT_EQ(run({ra, rb}), 0);
    set->abortAll(&device);
    for (INSTR_STRUCT* r : {ra, rb}) EXPECT_EQ(r->done, r->expected);
    // Well past the 1056 ms after which an unanswered seed read fails the requests, so a timer
    // surviving the abort would show.
    runFor(5000);
    EXPECT_EQ(process.sent, (std::vector<Bytes>{kSeedRead}));  // nothing more goes out
}

TEST(NewProtoAccessKeys, TheSettingsFileReplacesTheKeysItNamesWell) {
    testsupport::TempRoot root;
    EXPECT_EQ(mfp::loadAccessKeys().boot, mfp::defaultAccessKeys().boot);  // no file
    testsupport::writeFile(win::windowsDirectory() / "ACCESSKEY.INI",
                           "[AccessKey]\r\nApplicationKey=00112233445566778899\r\n"
                           "BootKey=0011\r\nPermutation=00000000000000000000\r\n");
    // Each entry is judged by itself: a bad one falls back to its default without discarding the
    // good ones. A key is ten bytes, so twenty hex digits.
    const mfp::AccessKeys keys = mfp::loadAccessKeys();
    EXPECT_EQ(keys.application,
              (mfp::AccessBytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    EXPECT_EQ(keys.boot, mfp::defaultAccessKeys().boot);                // too short
    EXPECT_EQ(keys.permutation, mfp::defaultAccessKeys().permutation);  // not a permutation

    // The response depends on every seed byte.
    uint8_t input[10] = {}, out1[10], out2[10];
    mfp::scrambleAccessKey(input, out1, keys.application.data(), keys);
    // Index 9 is the last seed byte, as the password takes 0 to 5 and the seed 6 to 9.
    input[9] = 1;
    mfp::scrambleAccessKey(input, out2, keys.application.data(), keys);
    EXPECT_NE(Bytes(out1, out1 + 10), Bytes(out2, out2 + 10));
}

}  // namespace
}  // namespace datalink::tests
