// NETKAVO.INI: reader, check and writer.
#include "net_ini.h"

#include "hollen_fixture.h"
#include "win/ini_file.h"

namespace hollen_test {
namespace {

using namespace kavo;

// Takes the network entries of NETKAVO.INI through reader, check and writer. The reader returns
// the number of entries and fills a linked list; the writer picks the network entries out of a
// list and returns how many it stored. One unusable section costs only that entry, whereas a
// duplicate target or a wrong version loses the whole file. The tests put the INI text in the
// Windows directory, read it into a List and look at the entries, the log and the file.
class NetIni : public HollenTest {
  protected:
    fs::path file() const { return win::windowsDirectory() / "NETKAVO.INI"; }
};

TEST_F(NetIni, RoundTripFromFixture) {
    installFixture("netkavo.ini", "NETKAVO.INI");
    List read;
    ASSERT_EQ(hollen::readNetIni(read.out()), 3);
    // The vector holds pointers to the list's own entries, so they stay usable while read owns
    // them, also after another entry is put in front.
    auto e = read.entries();
    EXPECT_EQ(e[0]->type, kTypeNet);
    EXPECT_STREQ(e[0]->name, "LE1");
    EXPECT_STREQ(e[0]->virtName, "KNET_10.0.0.5");
    EXPECT_EQ(e[1]->type, kTypeNetJ1850);  // "KAVOnetJ1850" in any case
    EXPECT_EQ(e[1]->u.net.isName, 1);
    EXPECT_STREQ(e[1]->virtName, "KNETJ1850_workshop-host");
    EXPECT_EQ(e[2]->type, kTypeRoltVciNet);
    EXPECT_STREQ(e[2]->virtName, "KTCP_192.168.1.20");
    EXPECT_EQ(e[2]->u.net.isName, 0);

    // The writer takes the complete list, all types mixed, and keeps the network entries.
    TDevInfo* card = usb(kTypeTravetUsb, 9);
    // The old head has to be linked behind the USB entry before the list is given its new head, or
    // the three network entries would be lost.
    card->next = read.head();
    *read.out() = card;
    ASSERT_EQ(hollen::writeNetIni(read.head()), 3);
    List again;
    ASSERT_EQ(hollen::readNetIni(again.out()), 3);
    for (size_t i = 0; i < 3; ++i) {
        // A result of 1 means equal. The isName flag and the virtual name are compared on their
        // own as well.
        EXPECT_EQ(CmpTDevInfo(again.entries()[i], e[i]), 1);
        EXPECT_EQ(again.entries()[i]->u.net.isName, e[i]->u.net.isName);
        EXPECT_STREQ(again.entries()[i]->virtName, e[i]->virtName);
    }
    win::IniFile ini(file().string());
    EXPECT_EQ(ini.getString("KAVO", "NoOfKAVOs"), "3");
    EXPECT_EQ(ini.getString("DESCRIPTION", "Version"), "1");
}

TEST_F(NetIni, DuplicateTargetsLoseTheWholeFile) {
    writeFile(file(),
              "[DESCRIPTION]\r\nVersion=1\r\n[KAVO]\r\nNoOfKAVOs=2\r\n"
              "[KAVO1]\r\nType=KAVOnet\r\nTarget=Host\r\nIsName=1\r\n"
              "[KAVO2]\r\nType=KAVOnet\r\nTarget=HOST\r\nIsName=0\r\n");
    List read;
    // Host and HOST count as the same target, so neither entry survives: the result is 0 and the
    // list stays empty.
    EXPECT_EQ(hollen::readNetIni(read.out()), 0);
    EXPECT_EQ(read.head(), nullptr);
    std::string log = logText();
    EXPECT_NE(log.find("CheckKAVOnetIni: Target 'KNET_Host' exists more than once\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("ReadKAVOnetIni failed\r\n"), std::string::npos);

    // On write the file is left untouched.
    std::string before = readFile(file());
    // The two types differ, and so does the case, yet the shared target is enough to make the
    // writer refuse the list.
    List clash{net(kTypeNet, "Host", 1), net(kTypeRoltVciNet, "host", 0)};
    EXPECT_EQ(hollen::writeNetIni(clash.head()), 0);
    EXPECT_EQ(readFile(file()), before);
    List noTarget{net(kTypeNet, "")};
    EXPECT_EQ(hollen::checkNetIni(noTarget.head()), 0);
    // An empty list passes the check, unlike an entry without a target.
    EXPECT_EQ(hollen::checkNetIni(nullptr), 1);
}

TEST_F(NetIni, VersionMustBeOneToTen) {
    // The values just outside the range at either end, each with an otherwise usable section.
    for (const char* version : {"0", "11"}) {
        writeFile(file(),
                  std::string("[DESCRIPTION]\r\nVersion=") + version +
                      "\r\n[KAVO]\r\nNoOfKAVOs=1\r\n[KAVO1]\r\nType=KAVOnet\r\nTarget=h\r\n");
        List read;
        EXPECT_EQ(hollen::readNetIni(read.out()), 0) << version;
    }
    EXPECT_NE(logText().find("ReadKAVOnetIni: Wrong version (11)\r\n"), std::string::npos);
    char* path = nullptr;
    ASSERT_EQ(GetNetIniPath(&path), 1);
    EXPECT_EQ(fs::path(path), file());
    std::free(path);
}

TEST_F(NetIni, SectionWithoutTargetIsDropped) {
    writeFile(file(),
              "[DESCRIPTION]\r\nVersion=1\r\n[KAVO]\r\nNoOfKAVOs=2\r\n"
              "[KAVO1]\r\nType=KAVOnet\r\n[KAVO2]\r\nType=KAVOnet\r\nTarget=ok\r\n");
    List read;
    ASSERT_EQ(hollen::readNetIni(read.out()), 1);
    // The name follows the section number, not the position in the list, so the entry of KAVO2
    // stays LE2 after KAVO1 is dropped.
    EXPECT_STREQ(read.head()->name, "LE2");
    EXPECT_NE(logText().find("ReadKAVOnetIni: could not create virtual name\r\n"),
              std::string::npos);
}

// A lone CR inside a line stays in what the profile file gives, but no profile write can put it
// back: the value ends there, and the list read writes back as the same list.
TEST_F(NetIni, TargetEndsAtALoneCarriageReturn) {
    // Without an LF after the CR, IsName=1 is no key of its own but part of the Target line, and
    // the reader keeps only "host" of it.
    writeFile(file(),
              "[DESCRIPTION]\r\nVersion=1\r\n[KAVO]\r\nNoOfKAVOs=1\r\n"
              "[KAVO1]\r\nType=KAVOnet\r\nTarget=host\rIsName=1\r\n");
    List read;
    ASSERT_EQ(hollen::readNetIni(read.out()), 1);
    EXPECT_STREQ(read.head()->u.net.target, "host");
    ASSERT_EQ(hollen::writeNetIni(read.head()), 1);
    List again;
    ASSERT_EQ(hollen::readNetIni(again.out()), 1);
    EXPECT_STREQ(again.head()->u.net.target, "host");
}

}  // namespace
}  // namespace hollen_test
