// The old protocol's answers come from whatever module is on the J1708 link: any answers to
// the messages of a set of reads, a write and a command end each request with its data or its
// status, never past a caller's buffer and never a hang.
//
// Input: byte 0 picks the requests (bits 0-4 the n-th of the table below; none: all of them)
// and the instruction protocol (bits 5-6, 0 to 2); then the module's answers, each a control
// byte, a length byte and that many bytes (the sender's MID first). Every message the library
// sends takes the next answer; an answer whose control bit 0 is set is followed by the next
// one for the same message.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "oldproto_fixture.h"

namespace datalink::tests {
namespace {

class Rig : public OldProtoTest {
  public:
    void TestBody() override {}

    void run(const uint8_t* data, size_t size) {
        if (size < 1) return;
        sets.emplace();
        SetUp();
        const uint8_t pick = (data[0] & 0x1F) ? data[0] : uint8_t(data[0] | 0x1F);
        const int32_t protocol = std::min((data[0] >> 5) & 3, 2);
        Set* s = nextCase();
        std::vector<INSTR_STRUCT*> tags;
        auto keep = [&](Answer& a) { tags.push_back(a.tag); };
        if (pick & 1) {
            Answer& a = fresh();
            if (read(s, protocol, 1, 0x0102, 0, 4, &a) == 0) keep(a);
        }
        if (pick & 2) {
            Answer& a = fresh();
            if (read(s, protocol, 4, 0xFFFFFFFF, 0x1234, 20, &a) == 0) keep(a);
        }
        if (pick & 4) {
            Answer& a = fresh();
            if (read(s, protocol, 4, 0xFFFFFFFF, 0x12345, 15, &a) == 0) keep(a);
        }
        INSTR_STRUCT* tag = nullptr;
        if ((pick & 8) && write(s, protocol, 1, 0x0102, 0, 1, {0xAA, 0xBB}, &tag, 200, 3) == 0)
            tags.push_back(tag);
        tag = nullptr;
        if ((pick & 16) && command(s, protocol, 1, &tag) == 0) tags.push_back(tag);

        size_t at = 1;
        ecu = [&](const Bytes&) {
            std::vector<Bytes> out;
            at = fuzz::forEachRecord(data, size, at, [&](uint8_t control, const Bytes& answer) {
                if (!answer.empty()) out.push_back(answer);
                return (control & 1) != 0;
            });
            return out;
        };
        sets->process(s, 0);
        // Every request ends: by its answer or, once the answers ran out, by its timer.
        if (!drive([&] {
                for (INSTR_STRUCT* r : tags)
                    if (reqGetStatus(r) == wnx::kPending) return false;
                return true;
            }))
            std::abort();
        ecu = nullptr;
        TearDown();
        answers.clear();
        written.clear();
        log.clear();
    }
};

}  // namespace
}  // namespace datalink::tests

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return datalink::fuzz::runOnRig<datalink::tests::Rig>(data, size);
}
