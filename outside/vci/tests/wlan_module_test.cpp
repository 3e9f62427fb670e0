// The WLAN module's boot loader refusing what a correct update never sends: frames with a
// wrong block number or CRC, a download into a section not erased or not known, a section
// longer than 64 KB.
#include "vci/wlan_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes frame(uint8_t number, uint8_t complement, bool goodCrc = true) {
    Bytes f{0x01, number, complement};
    f.resize(131, uint8_t(number + 0x40));
    const uint16_t crc = vci::xmodemCrc(std::span(f).subspan(3, 128)) ^ (goodCrc ? 0 : 1);
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

// All output of one input, joined.
std::string said(vci::WlanModule& m, const Bytes& in) {
    std::string out;
    for (const Bytes& t : m.input(in)) out.append(t.begin(), t.end());
    return out;
}

// A module at the loader prompt with every section erased.
vci::WlanModule erasedLoader() {
    vci::WlanModule m;
    m.enter('w');
    said(m, text("!DL\n"));
    said(m, text("boot"));
    said(m, text("\n"));
    said(m, text("erase_pfsec 8000 8100 8200 8300 8600\n"));
    return m;
}

TEST(WlanModule, LoaderCancelsWhatItCannotTake) {
    const struct {
        const char* name;
        std::function<std::string(vci::WlanModule&)> steps;
        std::string answer;
    } cases[] = {
        {"wrong block number",
         [](vci::WlanModule& m) {
             said(m, text("dlraw pf 800000\n"));
             return said(m, frame(2, 253));
         },
         "\x18\x18"
         "E0013"},
        {"wrong complement",
         [](vci::WlanModule& m) {
             said(m, text("dlraw pf 800000\n"));
             return said(m, frame(1, 0));
         },
         "\x18\x18"
         "E0013"},
        {"wrong CRC",
         [](vci::WlanModule& m) {
             said(m, text("dlraw pf 800000\n"));
             return said(m, frame(1, 254, false));
         },
         "\x18\x18"
         "E0021"},
        {"unknown section", [](vci::WlanModule& m) { return said(m, text("dlraw pf 840000\n")); },
         "\x18\x18"
         "E0018"},
        {"section not erased",
         [](vci::WlanModule& m) {
             said(m, text("dlraw pf 800000\n"));
             said(m, frame(1, 254));
             said(m, Bytes{0x04, 0x0A});
             return said(m, text("dlraw pf 800000\n"));  // written: erase it first
         },
         "\x18\x18"
         "E0023"},
        {"section past 64 KB",
         [](vci::WlanModule& m) {
             said(m, text("dlraw pf 810000\n"));
             std::string last;
             for (int i = 1; i <= 513; ++i) last = said(m, frame(uint8_t(i), uint8_t(255 - i)));
             return last;
         },
         "\x18\x18"
         "E0024"},
    };
    for (const auto& c : cases) {
        vci::WlanModule m = erasedLoader();
        EXPECT_EQ(c.steps(m), c.answer) << c.name;
        EXPECT_EQ(said(m, text("\n")), "$") << c.name;  // back at the prompt
    }
}

TEST(WlanModule, ConsoleAndLoaderAnswerTheirLines) {
    vci::WlanModule m;
    EXPECT_FALSE(m.enter('x'));
    ASSERT_TRUE(m.enter('y'));
    EXPECT_EQ(said(m, text("GM\r\0")), "GM\r\n00:20:4A:8C:12:34\r\n0>");
    EXPECT_EQ(said(m, text("XX\r")), "XX\r\n?\r\n0>");
    ASSERT_TRUE(m.enter('w'));
    EXPECT_EQ(said(m, text("vers\n")), "");  // nothing before the boot-loader download
    EXPECT_EQ(said(m, text("!DL\n")), "G\n");
    EXPECT_EQ(said(m, text("a\nb")), "");  // raw bytes, line feeds included
    EXPECT_EQ(said(m, text("\n")), "$");
    EXPECT_EQ(m.bootLoader(), text("a\nb"));
    EXPECT_EQ(said(m, text("vers\n")), "\r\nboot loader 9.99\r\n$");
    said(m, text("reboot\n"));
    EXPECT_EQ(m.mode(), 0);
    EXPECT_EQ(m.reboots(), 1u);
}

}  // namespace
