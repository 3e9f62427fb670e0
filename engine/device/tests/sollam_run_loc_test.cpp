// The run-from-RAM preparation a Sollam module gets before MFP_RUN_DEV_CODE_AND_DATA over the
// old J1708 protocol, as the calls reach the library double.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using testing::errorText;

// The value after "key=" in a recorded call's arguments.
std::string argument(const std::string& args, const std::string& key) {
    // The leading space keeps a key from matching the tail of a longer one. In " name=16542
    // type=1" the key "name" is found at 0, the value begins at 0 + 4 + 2 = 6 and ends before the
    // space at 11.
    const size_t at = args.find(" " + key + "=");
    // A visible mark, so a missing key shows up as a difference in the compared line.
    if (at == std::string::npos) return "?";
    const size_t begin = at + key.size() + 2;
    // For the last key no space follows and find gives npos; the count is then huge and substr
    // cuts it at the end of the string.
    return args.substr(begin, args.find(' ', begin) - begin);
}

// The request calls, each as a short line.
std::vector<std::string> requestCalls(const testing::RecordingWnxApi& api) {
    // Calls other than write, read and command are left out, so the tests fix the order of these
    // three kinds and nothing else.
    std::vector<std::string> lines;
    for (const auto& call : api.calls()) {
        const std::string& a = call.args;
        if (call.name == "wnxWrite") {
            std::string data;
            for (uint8_t b : call.data) {
                // Two digits and the terminating zero.
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", b);
                data += hex;
            }
            lines.push_back("write protocol=" + argument(a, "protocol") +
                            " name=" + argument(a, "name") + " type=" + argument(a, "type") +
                            " method=" + argument(a, "method") + " data=" + data);
        } else if (call.name == "wnxRead") {
            lines.push_back("read protocol=" + argument(a, "protocol") +
                            " type=" + argument(a, "type") + " name=" + argument(a, "name") +
                            " address=" + argument(a, "address") +
                            " length=" + argument(a, "length"));
        } else if (call.name == "wnxCommand") {
            lines.push_back("command " + argument(a, "command"));
        }
    }
    return lines;
}

// Opens the device on a J1939 configuration before each test; the instruction protocol is then
// chosen per command, which is what decides whether the sequence runs.
class BrastleSollam : public testing::WnxDeviceFixture {
  protected:
    void SetUp() override {
        device_ = device();
        ASSERT_EQ(open(device_, testing::j1939Configuration()), S_OK) << errorText();
        // Drops the calls made by opening, so the recorded list begins with the first command.
        api_.clearCalls();
    }
    // Builds a fresh command request without data and hands it to the device; the result is that
    // of the whole run, preparation included.
    HRESULT runCommand(tagMfpCommandEnum number, tagMfpInstProtocolEnum protocol) {
        auto command = com::make<CMfpCommandRequest>();
        command->put_Command(number);
        command->put_MfpInstProtocol(protocol);
        command->put_ReqDataLength(0);
        return device_->Process(command.get());
    }

    com::Ptr<CWnxDevice> device_;
};

const std::string kWrite = "write protocol=1 name=16542 type=1 method=1 data=0050";
const std::string kReadCodeAddress = "read protocol=0 type=2 name=49244 address=0 length=4";
// 4100 is 0x1004, the word 4 bytes after P = 0x1000, which the first reply gives as 00 10 00 00
// with the low byte first. The name 4294967295 is -1 as an unsigned number, the value for no name.
const std::string kReadWord = "read protocol=0 type=4 name=4294967295 address=4100 length=2";
// 53248 is 0xD000, where the copy flag is read.
const std::string kReadCopyFlag = "read protocol=0 type=4 name=4294967295 address=53248 length=2";

TEST_F(BrastleSollam, TheSequenceRunsBeforeTheClientsCommand) {
    struct Row {
        const char* what;
        tagMfpCommandEnum command;
        tagMfpInstProtocolEnum protocol;
        std::vector<std::vector<uint8_t>> replies;  // P, the word at P + 4, the word at D000
        std::vector<std::string> expected;
    } rows[] = {
        {"pattern 8000 and a cleared flag: the copy command first",
         MFP_RUN_DEV_CODE_AND_DATA,
         BRASTLE_MFPJ1708_16,
         {{0x00, 0x10, 0, 0}, {0x00, 0x80}, {0, 0}},
         {kWrite, kReadCodeAddress, kReadWord, kReadCopyFlag, "command 14", "command 7"}},
        {"pattern 8000 and a set flag: no copy",
         MFP_RUN_DEV_CODE_AND_DATA,
         BRASTLE_MFPJ1708_16_NOCRC,
         {{0x00, 0x10, 0, 0}, {0x00, 0x80}, {1, 0}},
         {kWrite, kReadCodeAddress, kReadWord, kReadCopyFlag, "command 7"}},
        {"another pattern: the first three steps only",
         MFP_RUN_DEV_CODE_AND_DATA,
         BRASTLE_MFPJ1708_16,
         {{0x00, 0x10, 0, 0}, {0xFF, 0x7F}},
         {kWrite, kReadCodeAddress, kReadWord, "command 7"}},
        {"J1939: no sequence", MFP_RUN_DEV_CODE_AND_DATA, BRASTLE_MFPJ1939, {}, {"command 7"}},
        {"another command: no sequence", MFP_RUN_DEV_CODE, BRASTLE_MFPJ1708_16, {}, {"command 8"}},
    };
    for (const Row& row : rows) {
        // Replies are queued before the run, one for each read the row expects, so none is left
        // over for the next row. The word 00 80 reads as 0x8000 and leads on to the flag, while FF
        // 7F is 0x7FFF and ends the sequence after the second read.
        for (const auto& reply : row.replies) api_.scriptReadData(reply);
        EXPECT_EQ(runCommand(row.command, row.protocol), S_OK) << row.what << ": " << errorText();
        EXPECT_EQ(requestCalls(api_), row.expected) << row.what;
        // The device must be back in the open state after each run, since the next row uses the
        // same device.
        tagDeviceStateEnum state{};
        device_->get_State(&state);
        EXPECT_EQ(state, BRASTLE_OPEN) << row.what;
        api_.clearCalls();
    }
}

// An unanswered read is no failure: the value holder keeps what the read before it left, so a
// word at P + 4 that cannot be read leaves P there.
TEST_F(BrastleSollam, AnUnansweredReadKeepsThePreviousValue) {
    // P is chosen to equal the pattern. When the second read brings nothing, the holder still
    // contains 0x8000, which then passes as the word at P + 4, so the flag is read and the copy
    // command sent.
    api_.scriptReadData({0x00, 0x80, 0, 0});  // P = 0x8000
    // Results are scripted by call name and used in order: the write and the first read succeed,
    // the second read gets 23.
    api_.script("wnxWrite", 0);
    api_.script("wnxRead", 0);
    api_.script("wnxRead", 23);  // the word at P + 4
    // An empty reply stands for the unanswered read, so the two flag bytes go to the third read.
    api_.scriptReadData({});
    api_.scriptReadData({0, 0});  // the flag at D000
    EXPECT_EQ(runCommand(MFP_RUN_DEV_CODE_AND_DATA, BRASTLE_MFPJ1708_16), S_OK) << errorText();
    const auto calls = requestCalls(api_);
    // The write, three reads, command 14 and command 7. It is fatal because the lines below index
    // into the list.
    ASSERT_EQ(calls.size(), 6u);
    // 32772 is 0x8004, that is P + 4.
    EXPECT_EQ(calls[2], "read protocol=0 type=4 name=4294967295 address=32772 length=2");
    EXPECT_EQ(calls[3], kReadCopyFlag);
    EXPECT_EQ(calls[4], "command 14");
}

TEST_F(BrastleSollam, AFailingStepKeepsTheClientsCommandOffTheLink) {
    // The number of calls shows where the run stopped: after the write alone, or after the write,
    // three reads and the copy command.
    struct Row {
        const char* what;
        const char* call;  // the call that fails
        std::vector<std::vector<uint8_t>> replies;
        size_t calls;
    } rows[] = {
        {"the write", "wnxWrite", {}, 1},
        {"the copy command", "wnxCommand", {{0x00, 0x10, 0, 0}, {0x00, 0x80}, {0, 0}}, 5},
    };
    for (const Row& row : rows) {
        // The failing call gets status 23, yet the client sees E_FAIL with the sequence's own
        // text.
        api_.script(row.call, 23);
        for (const auto& reply : row.replies) api_.scriptReadData(reply);
        EXPECT_EQ(runCommand(MFP_RUN_DEV_CODE_AND_DATA, BRASTLE_MFPJ1708_16), E_FAIL) << row.what;
        const std::string text = errorText();
        EXPECT_NE(text.find("Unable to Run From Ram in Sollam!"), std::string::npos) << text;
        const auto calls = requestCalls(api_);
        EXPECT_EQ(calls.size(), row.calls) << row.what;
        // Command 7 is the client's own; it must not go out when the preparation has failed.
        for (const std::string& call : calls) EXPECT_NE(call, "command 7") << row.what;
        tagDeviceStateEnum state{};
        // A failed preparation must not leave the device in another state; the next row runs on it
        // again.
        device_->get_State(&state);
        EXPECT_EQ(state, BRASTLE_OPEN) << row.what;
        api_.clearCalls();
    }
}

}  // namespace
}  // namespace brastle
