// The WLAN module update against the emulated module: the boot loader streamed raw, the image
// written section by section in XMODEM-CRC frames, the module's cancels and silences, missing
// files, and what the module holds afterwards.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "tobrin_fixture.h"
#include "vci/interface_setup.h"
#include "vci/wlan_module.h"
#include "xmodem.h"

namespace tobrin_test {
namespace {

// Index i is the section that takes the image bytes from i * 0x10000 on. The addresses are not
// evenly spaced (the last is 0x860000, not 0x840000), so they are looked up here and not computed
// from the index.
constexpr std::array<uint32_t, 5> kSections{0x800000, 0x810000, 0x820000, 0x830000, 0x860000};
// The length 20 is 17 characters, CR, LF and the terminating zero. It has to be given, because a
// string built from the literal alone would stop before the zero.
const std::string kJunk("this is just junk\r\n", 20);  // with its terminator

// The step 13 alone would repeat every 256 bytes, and swapped blocks would look alike. The term i
// >> 9 adds one for every 512 bytes: with seed 3, byte 0 is 3, byte 512 is 4 and byte 65536, the
// start of section 1, is 131.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 13 + (i >> 9));
    return b;
}

// What a section holds after its frames: the data filled up to whole 128-byte blocks.
Bytes filledBlocks(Bytes data) {
    // Rounds up to whole blocks, so 300 bytes become (300 + 127) / 128 * 128 = 384. Empty data
    // stays empty, not one block of fill.
    data.resize((data.size() + 127) / 128 * 128, 0xFF);
    return data;
}

TEST(TobrinFlash, FramesCarryCrc16XmodemOverTheFilledBlock) {
    const Bytes check = bytesOf("123456789");
    // The sender's function and the emulator's are each held to the published check value of
    // CRC-16/XMODEM. Comparing them only with each other would let an error common to both pass.
    EXPECT_EQ(tobrin::xmodemCrc(check), 0x31C3);
    EXPECT_EQ(vci::xmodemCrc(check), 0x31C3);

    const auto frame = tobrin::xmodemFrame(0, Bytes{1, 2, 3});
    EXPECT_EQ(frame[0], 0x01);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 255);
    // The 128 data bytes stand at 3 to 130, after the start byte, the block number and its
    // complement. The CRC follows with its high byte first and covers the fill as well as the
    // three bytes given.
    Bytes block(frame.begin() + 3, frame.begin() + 131);
    EXPECT_EQ(block, filledBlocks({1, 2, 3}));
    const uint16_t crc = tobrin::xmodemCrc(block);
    EXPECT_EQ(frame[131], crc >> 8);
    EXPECT_EQ(frame[132], crc & 0xFF);
}

class TobrinUpdate : public TobrinTest {
  protected:
    void SetUp() override {
        TobrinTest::SetUp();
        ASSERT_EQ(open(), 0);
        bootLoader_ = pattern(300, 7);
        fs::create_directories(root_ / "c" / "FIRMWARE");
        writeFile("c/FIRMWARE/LOADER.BIN", bootLoader_);
    }
    // Each call writes the image anew before the update reads it, so a test can run several images
    // in turn. The umlaut in the name also takes a non-ASCII path through the UTF-16 parameter.
    int32_t update(const Bytes& image) {
        writeFile("c/FIRMWARE/Gerät.bin", image);
        return UpdateWlanFirmware(u"C:\\FIRMWARE\\LOADER.BIN", u"C:\\FIRMWARE\\Gerät.bin");
    }
    void fault(const std::function<void(vci::WlanModule&)>& change) {
        box([&](vci::Firmware& f) { change(f.monitor().setup().module()); });
    }
    // T must be named at the call, since a lambda cannot be deduced as a std::function parameter.
    template <typename T>
    T fromModule(const std::function<T(vci::WlanModule&)>& read) {
        return fromBox<T>([&](vci::Firmware& f) { return read(f.monitor().setup().module()); });
    }

    // The console texts of the update (FF 50 04 00 stripped), and the frames sent after each
    // "dlraw" command.
    struct Sent {
        std::vector<std::string> texts;
        std::vector<std::vector<Bytes>> frames;
    };
    // Pass the value of written() taken before an update to see that update alone. A text counts
    // as a frame only after a "dlraw pf " command and only with the size and start byte of one, so
    // the raw boot loader, sent earlier, lands among the texts.
    Sent sent(size_t from = 0) const {
        Sent s;
        for (const Bytes& t : telegrams(from)) {
            if (t.size() < 4 || t[0] != 0xFF || t[1] != 0x50 || t[2] != 0x04) continue;
            const Bytes text(t.begin() + 4, t.end());
            if (!s.frames.empty() && text.size() == tobrin::kXmodemFrame && text[0] == 0x01) {
                s.frames.back().push_back(text);
                continue;
            }
            s.texts.emplace_back(text.begin(), text.end());
            if (s.texts.back().rfind("dlraw pf ", 0) == 0) s.frames.emplace_back();
        }
        return s;
    }
    // With fewer than n jumps all of them are returned, so a comparison fails on the length and
    // nothing is read before the start of the list.
    std::vector<uint64_t> lastJumps(size_t n) const {
        const auto all = clock_.jumps();
        return std::vector<uint64_t>(all.end() - std::ptrdiff_t(std::min(n, all.size())),
                                     all.end());
    }

    Bytes bootLoader_;
};

TEST_F(TobrinUpdate, ImageGoesSectionBySectionAndTheModuleHoldsIt) {
    const struct {
        size_t size;
        // 70000 bytes fill section 0 with 65536 / 128 = 512 frames and leave 4464 for section 1,
        // which need 35. A section without image data still gets one frame, holding the junk text.
        std::array<size_t, 5> frames;
    } cases[] = {{70000, {512, 35, 1, 1, 1}}, {0, {1, 1, 1, 1, 1}}};
    for (const auto& c : cases) {
        const Bytes image = pattern(c.size, 3);
        const size_t before = written();
        ASSERT_EQ(update(image), 0) << c.size;
        const Sent s = sent(before);
        ASSERT_EQ(s.frames.size(), 5u);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s.frames[i].size(), c.frames[i]) << c.size;
        EXPECT_EQ(s.texts.front(), "!DL\n");
        EXPECT_EQ(s.texts.back(), "reboot\n");
        // The first and last telegrams are compared raw, because sent() keeps only those whose
        // third byte is 04.
        EXPECT_EQ(telegrams(before).front(), (Bytes{0xFF, 0x50, 0x03, 0x00, 'w', 0x01}));
        EXPECT_EQ(telegrams(before).back(), (Bytes{0xFF, 0x50, 0x05, 0x00}));

        EXPECT_EQ(fromModule<Bytes>([](vci::WlanModule& m) { return m.bootLoader(); }),
                  bootLoader_);
        for (size_t i = 0; i < 5; ++i) {
            // Capping the offset at the image size keeps the unsigned subtraction below from
            // wrapping. For 70000 bytes and section 2, at is 70000 and n is 0, which selects the
            // junk text.
            const size_t at = std::min(c.size, i * 0x10000);
            const size_t n = std::min<size_t>(c.size - at, 0x10000);
            const Bytes expected = n ? filledBlocks(Bytes(image.begin() + std::ptrdiff_t(at),
                                                          image.begin() + std::ptrdiff_t(at + n)))
                                     : filledBlocks(bytesOf(kJunk));
            const auto held = fromModule<std::optional<Bytes>>(
                [&](vci::WlanModule& m) { return m.section(kSections[i]); });
            ASSERT_TRUE(held) << i;
            EXPECT_EQ(*held, expected) << c.size << " section " << i;
        }
        if (c.size == 70000) {
            // Block numbers run 1..255, 0, 1 ...; each section starts at 1 again.
            EXPECT_EQ(s.frames[0][0][1], 1);
            EXPECT_EQ(s.frames[0][255][1], 0);
            EXPECT_EQ(s.frames[0][255][2], 255);
            EXPECT_EQ(s.frames[0][256][1], 1);
            EXPECT_EQ(s.frames[1][0][1], 1);
            EXPECT_EQ(s.frames[1][34][3 + 4464 % 128], 0xFF);  // the last frame's fill
        }
    }
    // The module is not replaced between the two cases, so its counter holds one reboot for each.
    EXPECT_EQ(fromModule<uint32_t>([](vci::WlanModule& m) { return m.reboots(); }), 2u);
}

TEST_F(TobrinUpdate, TheModulesRefusalsEndTheUpdateWithTheirCode) {
    const Bytes image = pattern(300, 9);  // three frames in section 0
    const struct {
        const char* name;
        std::function<void(vci::WlanModule&)> fault;
        int32_t result;
        std::vector<uint64_t> lastWaits;  // the time-outs before the reboot's 2000 ms
        uint32_t erases;
    } cases[] = {
        {"loader not in boot-loader mode",
         [](vci::WlanModule& m) { m.script().loaderVersion = "6.10"; },
         0x01001006,
         {},
         0},
        {"vers without $",
         [](vci::WlanModule& m) { m.faults().versWithoutPrompt = true; },
         4,
         {},
         0},
        {"frame cancelled 18 18 E0013",
         [](vci::WlanModule& m) {
             m.faults().cancelFrame = int32_t(m.framesSeen()) + 1;
             // The module's error number returns in the low part of the result: 0x01000000 + 13 =
             // 0x0100000D.
             m.faults().cancelFrameError = 13;
         },
         0x0100000D,
         {1500},
         1},
        {"end cancelled 18 E0013",
         [](vci::WlanModule& m) {
             m.faults().cancelEnd = true;
             m.faults().cancelEndError = 13;
         },
         0x0100000D,
         {500, 1500},
         1},
        {"end cancelled by 18 alone",
         [](vci::WlanModule& m) {
             m.faults().cancelEnd = true;
             // Without an error number the result is 0x0100000F, the same as for a module that
             // falls silent.
             m.faults().cancelEndError.reset();
         },
         0x0100000F,
         {500, 1500},
         1},
        {"silent module",
         [](vci::WlanModule& m) { m.faults().silentFromFrame = int32_t(m.framesSeen()); },
         0x0100000F,
         {500, 1500},
         1},
    };
    for (const auto& c : cases) {
        fault([&](vci::WlanModule& m) {
            // A fresh module clears the faults, counters and sections of the previous case. This
            // must come before the case's own fault is set, or the fault would be wiped out with
            // them.
            m = vci::WlanModule();
            c.fault(m);
        });
        const size_t before = written();
        EXPECT_EQ(update(image), c.result) << c.name;
        EXPECT_EQ(sent(before).texts.back(), "reboot\n") << c.name;
        std::vector<uint64_t> waits = c.lastWaits;
        waits.push_back(2000);
        // Only the tail of the waits is compared; time-outs before it are left open.
        EXPECT_EQ(lastJumps(waits.size()), waits) << c.name;
        EXPECT_EQ(fromModule<uint32_t>([](vci::WlanModule& m) { return m.erases(); }), c.erases)
            << c.name;
        // Section 0 stays unset even where the flash was erased and the frames went out before the
        // end was cancelled.
        EXPECT_FALSE(fromModule<std::optional<Bytes>>([](vci::WlanModule& m) {
            return m.section(kSections[0]);
        })) << c.name;
    }
}

TEST_F(TobrinUpdate, AnswersInChunksAreCollectedWhole) {
    fault([](vci::WlanModule& m) { m.faults().chunkSize = 3; });
    EXPECT_EQ(update(pattern(1000, 1)), 0);
    // The 1000 bytes fit in section 0, so the last section gets only the junk text. That it is
    // held shows the update went through to the end.
    EXPECT_TRUE(fromModule<std::optional<Bytes>>(
        [](vci::WlanModule& m) { return m.section(kSections[4]); }));
}

TEST_F(TobrinUpdate, MissingOrUnreadableFiles) {
    size_t before = written();
    EXPECT_EQ(UpdateWlanFirmware(u"C:\\FIRMWARE\\NONE.BIN", u"C:\\FIRMWARE\\LOADER.BIN"),
              0x01001003);
    // A folder given as the boot loader yields the same code as a missing file.
    EXPECT_EQ(UpdateWlanFirmware(u"C:\\FIRMWARE", u"C:\\FIRMWARE\\LOADER.BIN"), 0x01001003);
    EXPECT_EQ(written(), before);  // not a telegram

    // The boot loader goes in; the image cannot be read; the module is rebooted all the same.
    EXPECT_EQ(UpdateWlanFirmware(u"C:\\FIRMWARE\\LOADER.BIN", u"C:\\FIRMWARE\\NONE.BIN"),
              0x01001002);
    EXPECT_EQ(UpdateWlanFirmware(u"C:\\FIRMWARE\\LOADER.BIN", u"C:\\FIRMWARE"), 0x01001002);
    // Only the two calls whose boot loader went in reach the reboot. Neither erased anything, so
    // an unreadable image leaves the flash as it was.
    EXPECT_EQ(fromModule<uint32_t>([](vci::WlanModule& m) { return m.reboots(); }), 2u);
    EXPECT_EQ(fromModule<uint32_t>([](vci::WlanModule& m) { return m.erases(); }), 0u);
}

TEST_F(TobrinUpdate, AModuleThatCannotBeReachedFailsTheBootLoaderStep) {
    box([](vci::Firmware& f) { f.monitor().setup().state().wlanPresent = false; });
    EXPECT_EQ(update(pattern(10, 1)), 5);
    EXPECT_EQ(fromModule<uint32_t>([](vci::WlanModule& m) { return m.reboots(); }), 0u);
}

}  // namespace
}  // namespace tobrin_test
