// Compiled module files and the readers of their token and table records.
#include <gtest/gtest.h>

#include <cstring>

#include "commlib/element.h"
#include "commlib/module_file.h"
#include "files_fixture.h"
#include "stub_sources.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"
#include "tvldata/text_files.h"

// The token records below name only the fields their masks select.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace commlib_files_test;
using tvldata::ModuleFile;
using tvldata::ModuleToken;

// Builds small compiled module files, writes them to the fixture's directory and checks what
// tvlQzCModuleFile reads back, from the lists of tokens, arrays, usages, features and tables down
// to single records. smallModuleFile gives the good file, and tests change a copy of it to reach
// one field or one fault. Faults of the whole file show in status() after construction, while
// faults of a token or table record show when that record is asked for. ChainProbe stands at the
// end of the path, where expression elements are loaded and handed over for their values.
constexpr uint32_t kInternal = 0x80000000u;

// Two external tokens, two internal ones, arrays 7 (one dimension) and 9 (none), a table.
ModuleFile smallModuleFile() {
    ModuleFile m;
    m.header = tvldata::fileHeader("module", "m20 build");
    // Later tests switch bits here: clearing 0x1 drops the Filename, and clearing 0x800 together
    // with the header makes a format 0 file.
    m.flags = 0x0C0D | 0x2000;
    // Expressions name elements by position from 1, so readExp 1 means 0x0102 and a write
    // expression 2 means 0x0304.
    m.elements = {tvldata::uint16Constant(2, 0x0102), tvldata::uint16Constant(2, 0x0304)};
    ModuleToken read{.token = 1001, .mask = 0x01, .readExp = 1};
    ModuleToken both{.token = 1004, .mask = 0x23, .readExp = 1, .writeExps = {2, 1}};
    // kInternal sets the top bit, so this is number 0x80000005. Reports print such a token without
    // that bit.
    ModuleToken internal{.token = kInternal | 5, .mask = 0x09, .readExp = 2, .type = 8, .size = 20};
    // The stored size of 20 has no effect: a short has a fixed size and is read back with that,
    // unlike the text token above, which keeps its 20.
    ModuleToken shortOne{.token = kInternal | 6, .mask = 0x08, .type = 3, .size = 20};
    m.tokens = {read, both, internal, shortOne};
    m.arrays = {{7, 0, {8}, {read, internal}}, {9, 255, {}, {both}}};
    m.tables = {{3, {1}, 2, 2, tvldata::Fields().u16(0xFFFF).bytes(),
                 {tvldata::Fields().u16(0x8001).bytes(), tvldata::Fields().u16(1).bytes()}},
                {4, {0x80, 0x01}, 8, 6, {}, {std::string("gear 1", 6)}},
                {5, {0}, 10, 4, {}, {"abcd"}}};
    m.usages = {{1, {1001, 1004}}};
    m.features = {{10, 1004, {1001}, {7}}};
    return m;
}

class CommlibCompiledModuleFile : public FilesTest {
  protected:
    // Writes the file under the name it carries inside, so the name check passes. The second
    // constructor argument tells whether a text header comes first.
    std::unique_ptr<tvlQzCModuleFile> open(const ModuleFile& m) {
        const std::string path = put(m.fileName, m.bytes());
        return std::make_unique<tvlQzCModuleFile>(str(path), m.header.empty() ? 0 : 1);
    }
};

TEST_F(CommlibCompiledModuleFile, AnswersTokensArraysUsagesFeaturesAndTables) {
    auto f = open(smallModuleFile());
    ASSERT_EQ(f->status(), TVL_NO_ERROR) << testing::PrintToString(reports_.take());
    EXPECT_STREQ(f->fileInfo().buildText.at(0), "m20 build");
    EXPECT_EQ(f->fileInfo().moduleType, 20);

    EXPECT_EQ(f->numTokens(0), 2);
    EXPECT_EQ(f->numInternalTokens(), 2);
    EXPECT_EQ(f->internalTokenAt(1), kInternal | 6);
    EXPECT_EQ(f->internalTokenAt(2), 0u);
    EXPECT_EQ(f->tokenAt(1, 0), 1004u);
    EXPECT_EQ(f->tokenAt(2, 0), 0u);  // the internal ones are not the module's tokens
    EXPECT_TRUE(f->supportsToken(kInternal | 5, 0));

    // Array 7, then 9: each query loads its array from the file.
    EXPECT_EQ(f->tokenAt(0, 7), 1001u);
    EXPECT_EQ(f->numTokens(7), 1);
    EXPECT_EQ(f->tokenAt(0, 9), 1004u);
    EXPECT_TRUE(f->supportsToken(1001, 7));
    EXPECT_FALSE(f->supportsToken(1001, 9));
    EXPECT_EQ(f->numTokens(8), 0);  // not in the directory
    tvlArrayInfo array;
    ASSERT_EQ(f->getArrayInfo(array, 7), TVL_NO_ERROR);
    EXPECT_EQ(array.dimensions, std::vector<uint16_t>({8}));
    ASSERT_EQ(f->getArrayInfo(array, 9), TVL_NO_ERROR);
    EXPECT_TRUE(array.dimensions.empty());
    // Array 0 stands for the tokens outside arrays, so asking for its array data is an error of
    // its own; 8 is a possible number that the file lacks.
    EXPECT_EQ(f->getArrayInfo(array, 0), TVL_INV_ARRAY);
    EXPECT_EQ(f->getArrayInfo(array, 8), TVL_NO_VAL);

    // An array's own records start right behind its token directory.
    tvlModuleTokenInfo info;
    ASSERT_EQ(f->getTokenInfo(info, kInternal | 5, 7), TVL_NO_ERROR);
    EXPECT_EQ(info.ownType, tvlTypeSize(TVL_TEXT, 20));
    ASSERT_EQ(f->getTokenInfo(info, kInternal | 6, 0), TVL_NO_ERROR);
    EXPECT_EQ(info.ownType, tvlTypeSize(TVL_SHORT));
    ASSERT_EQ(f->getTokenInfo(info, 1004, 0), TVL_NO_ERROR);
    EXPECT_EQ(info.comType, TVL_COM_ALL);
    EXPECT_EQ(info.writeExps, std::vector<uint16_t>({2, 1}));
    EXPECT_EQ(f->getTokenInfo(info, 1002, 0), TVL_NO_VAL);

    EXPECT_EQ(f->usageTokenAt(1, 1), 1004u);
    EXPECT_EQ(f->numUsageTokens(2), 0);
    EXPECT_TRUE(f->tokenHasUsage(1001, 1));
    EXPECT_EQ(f->featureEnable(10), 1004u);
    EXPECT_TRUE(f->arrayInFeature(7, 10));
    EXPECT_TRUE(f->tokenInFeature(1001, 10));
    EXPECT_EQ(f->featureArrayAt(11, 0), 0);

    ASSERT_EQ(f->numTables(), 3);
    tvlModuleTable table;
    ASSERT_EQ(f->lookupTable(table, 3), TVL_NO_ERROR);
    ASSERT_EQ(table.values.size(), 2u);
    // The type follows from the value: 0x8001 is 32769, above the 32767 a signed 16-bit number can
    // hold, so it must be unsigned. The value 1 fits both ways and comes back as TVL_ANY16.
    EXPECT_EQ(table.values[0].getRawType().type, TVL_USHORT);
    EXPECT_EQ(table.values[1].getRawType().type, TVL_ANY16);
    EXPECT_EQ(table.defaultValue.asUint16(), 0xFFFF);
    ASSERT_EQ(f->lookupTable(table, 4), TVL_NO_ERROR);  // a continued flag byte
    EXPECT_STREQ(table.values[0].asText(), "gear 1");
    EXPECT_EQ(f->lookupTable(table, 5), TVL_INV_TYPE);
    EXPECT_EQ(f->lookupTable(table, 6), TVL_NO_VAL);
}

TEST_F(CommlibCompiledModuleFile, TokenRecordFields) {
    struct Case {
        const char* what;
        ModuleToken token;
        TVLStatus status;
        void (*check)(const tvlModuleTokenInfo&);
    } cases[] = {
        {"continued mask", {.token = 1001, .mask = 0x85, .maskTail = {0x81, 0x02}, .readExp = 4,
                            .precision = 0.25f},
         TVL_NO_ERROR,
         [](const tvlModuleTokenInfo& i) {
             // The top bit of 0x85 and of 0x81 says that another mask byte follows, and 0x02 ends
             // the chain. The mask kept is the first byte, and the fields start after the last.
             EXPECT_EQ(i.mask, 0x85);
             EXPECT_EQ(i.readExp, 4);
             EXPECT_EQ(i.precision, 0.25f);
             EXPECT_EQ(i.comType, TVL_COM_READ);
         }},
        {"one write expression", {.token = 1001, .mask = 0x02, .writeExps = {6}, .refreshRate = 0},
         TVL_NO_ERROR,
         [](const tvlModuleTokenInfo& i) {
             EXPECT_EQ(i.writeExps, std::vector<uint16_t>({6}));
             EXPECT_EQ(i.comType, TVL_COM_WRITE);
         }},
        {"dependency", {.token = 1001, .mask = 0x11, .refreshRate = 300,
                        .dependencies = {{1004, 0x12}}},
         TVL_NO_ERROR,
         [](const tvlModuleTokenInfo& i) {
             EXPECT_EQ(i.refreshRate, 300);
             ASSERT_EQ(i.dependencies.size(), 1u);
             // The single byte 0x12 holds both parts: 1 in the upper four bits, 2 in the lower.
             EXPECT_EQ(i.dependencies[0].comType, 1);
             EXPECT_EQ(i.dependencies[0].rule, 2);
             EXPECT_EQ(i.dependencies[0].reference, 1004u);
         }},
        {"mask 0xFF", {.token = 1001, .mask = 0xFF, .maskTail = {0x00}}, TVL_FILE_FMT, nullptr},
        {"application item writes", {.token = 1007, .mask = 0x02, .writeExps = {1}}, TVL_FILE_FMT,
         nullptr},
        {"external with a type", {.token = 1001, .mask = 0x08, .type = 2, .size = 2}, TVL_FILE_FMT,
         nullptr},
        {"internal without one", {.token = kInternal | 3, .mask = 0x01, .readExp = 1}, TVL_FILE_FMT,
         nullptr},
    };
    StubTokenFile tokens;
    // The byte 0x12 makes 1007 an application item, which may not have a write expression; 1001
    // with 2 may, as the second case shows.
    tokens.typeBytes = {{1001, 2}, {1007, 0x12}};
    for (const Case& c : cases) {
        ModuleFile m = smallModuleFile();
        m.tokens = {c.token};
        auto f = open(m);
        // Opening succeeds even with a faulty record, since token records are checked when they
        // are read.
        ASSERT_EQ(f->status(), TVL_NO_ERROR) << c.what;
        f->setTokenSource(&tokens);
        tvlModuleTokenInfo info;
        EXPECT_EQ(f->getTokenInfo(info, c.token.token, 0), c.status) << c.what;
        if (c.check != nullptr) c.check(info);
    }
    const std::string path = (dir_ / "m20.qzc").string();
    // The four refused cases give one report each, in table order; the other three add none.
    EXPECT_EQ(reports_.take(),
              std::vector<std::string>({path + ": Token 1001 (Array ] has an invalid parameter mask",
                                        path + ": AppItem 1007 cannot have a WriteExp",
                                        path + ": External token 1001 (Array 0) must not have a type and size",
                                        path + ": Internal token 3 must have a type and size"}));
}

TEST_F(CommlibCompiledModuleFile, ElementIndexCountsAcrossRuns) {
    tvlQzCElemIndex index;
    index.base = 100;
    // Each run is an element size and a count: five elements of 6 bytes, then three of 4. Element
    // 5 lies at 100 + 4 * 6 = 124, element 6 opens the second run at 130, and element 8 lies at
    // 130 + 2 * 4 = 138. Numbers run from 1 to 8, so 9 and 0 give -1.
    index.runs = {{6, 5}, {4, 3}};
    EXPECT_EQ(index.offsetOf(1), 100);
    EXPECT_EQ(index.offsetOf(5), 124);
    EXPECT_EQ(index.offsetOf(6), 130);
    EXPECT_EQ(index.offsetOf(8), 138);
    EXPECT_EQ(index.offsetOf(9), -1);
    EXPECT_EQ(index.offsetOf(0), -1);
}

TEST_F(CommlibCompiledModuleFile, RefusesFaultyFiles) {
    const std::string errorText = ": Error in binary file (may be incorrect version)";
    struct Case {
        const char* what;
        void (*breakIt)(ModuleFile&);
        TVLStatus status;
        // Endings of the expected reports: each must occur somewhere in the list, and further
        // reports are allowed.
        std::vector<std::string> reports;
    } cases[] = {
        {"format 1.1 with a header",
         [](ModuleFile& m) {
             m.flags |= 0x800;
             m.formatMinor = 1;
         },
         TVL_FILE_FMT, {": Unsupported module file format [1.1]"}},
        {"name differs", [](ModuleFile& m) { m.fileName = "M20.qzc"; }, TVL_FILE_FMT,
         {": Parameter 'Filename=M20.qzc' does not match file name"}},
        {"no Filename", [](ModuleFile& m) { m.flags &= ~1; }, TVL_FILE_FMT,
         {": Missing Filename parameter", errorText}},
        {"format 0 without its .pombel",
         [](ModuleFile& m) {
             // A format 0 file needs m20.pombel beside it, and none is written in this test.
             m.header.clear();
             m.flags &= ~0x800;
         },
         TVL_NO_FILE,
         {"/m20.pombel: File not found"}},
    };
    for (const Case& c : cases) {
        ModuleFile m = smallModuleFile();
        c.breakIt(m);
        const std::string bytes = m.bytes();
        // The disk name is fixed to m20.qzc instead of going through open(), or the "M20.qzc" case
        // would match its own name. The comparison minds upper and lower case.
        const std::string path = put("m20.qzc", bytes);
        tvlQzCModuleFile f(str(path), m.header.empty() ? 0 : 1);
        EXPECT_EQ(f.status(), c.status) << c.what;
        const auto reports = reports_.take();
        ASSERT_FALSE(reports.empty()) << c.what;
        for (const std::string& r : c.reports)
            EXPECT_NE(std::find_if(reports.begin(), reports.end(),
                                   [&](const std::string& x) { return x.ends_with(r); }),
                      reports.end())
                << c.what << ": " << r;
    }

    // A corrupted byte and a truncated file never crash.
    const std::string good = smallModuleFile().bytes();
    std::string flipped = good;
    // One flipped bit is enough to make the checksum disagree, and the status must say so.
    flipped[good.size() / 2] ^= 0x10;
    EXPECT_EQ(tvlQzCModuleFile(str(put("m20.qzc", flipped)), 1).status(), TVL_FILE_CRC);
    // Cuts off the last 5 bytes, then half the file, then all but 40 bytes. The check asks for
    // some error and leaves open which one.
    for (size_t cut : {good.size() - 5, good.size() / 2, size_t(40)})
        EXPECT_NE(tvlQzCModuleFile(str(put("m20.qzc", good.substr(0, cut))), 1).status(),
                  TVL_NO_ERROR);
    reports_.take();
}

TEST_F(CommlibCompiledModuleFile, Format0TakesItsUsagesFromThePombelFile) {
    ModuleFile m = smallModuleFile();
    m.header.clear();
    m.flags &= ~0x800;
    put("m20.pombel", tvldata::KeywordText()
                          .param("Filename", "m20.pombel")
                          .open("Tokens")
                          .open("Token", 1001)
                          .param("Usage", "4")
                          .close()
                          .close()
                          .text());
    auto f = open(m);
    ASSERT_EQ(f->status(), TVL_NO_ERROR) << testing::PrintToString(reports_.take());
    EXPECT_EQ(f->numUsages(), 1);
    // Usage 4 comes from the .pombel file; usage 1 and feature 10 set in smallModuleFile do not
    // appear.
    EXPECT_EQ(f->usageAt(0), 4);
    EXPECT_EQ(f->numFeatures(), 0);
    EXPECT_EQ(f->numDLInfo(), 0);
}

TEST_F(CommlibCompiledModuleFile, ChecksTheTokenFileItNeeds) {
    ModuleFile m = smallModuleFile();
    m.flags |= 0x2 | 0x200;
    // Month, day, year: January 2, 2003.
    m.minTokenFileDate = {1, 2, 2003};
    m.minTokenFileVersion = 4;
    auto f = open(m);
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    const std::string path = (dir_ / "m20.qzc").string();

    StubTokenFile tokens;
    tokens.info.fileName = str("tokens.qzc");
    tokens.info.flags = tvlTokenFileInfo::kLastModDate | tvlTokenFileInfo::kFileVersion;
    tokens.info.lastModDate = tvlDate(1, 2, 2003);
    tokens.info.fileVersion = 4;
    // Equal date and version pass, so both minimums are inclusive.
    EXPECT_EQ(f->checkTokenFile(tokens), TVL_NO_ERROR);

    tokens.info.lastModDate = tvlDate(1, 1, 2003);
    EXPECT_EQ(f->checkTokenFile(tokens), TVL_FILE_FMT);
    // The date is good again, which leaves the version as the reason for refusal. Its field still
    // holds 4, but without its flag it counts as not given.
    tokens.info.lastModDate = tvlDate(6, 1, 2004);
    tokens.info.flags = tvlTokenFileInfo::kLastModDate;  // no version given
    EXPECT_EQ(f->checkTokenFile(tokens), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(),
              std::vector<std::string>(
                  {path + ": Token file [tokens.qzc] build date [January 1, 2003] too old for module "
                          "file [January 2, 2003]",
                   path + ": Token file [tokens.qzc] version [4] too old for module file [4]"}));
}

// Takes the loaded expressions' values.
class ChainProbe : public tvlChainTarget {
  public:
    uint16_t array() const override { return 0; }
    tvlMARBELStore& store() override { return store_; }
    tvlMARBELElem* dimensionElement(uint32_t) override { return nullptr; }
    tvlMARBELElem* desiredValue() override { return nullptr; }
    TVLStatus takeReadExpression(tvlMARBELElem& root) override {
        read = root.value().asUint16();
        return TVL_NO_ERROR;
    }
    TVLStatus takeWriteExpression(tvlMARBELElem& root) override {
        write = root.value().asUint16();
        return refuseWrite ? TVL_MEM_ERR : TVL_NO_ERROR;
    }
    uint16_t read = 0, write = 0;
    bool refuseWrite = false;

  private:
    tvlMARBELStore store_;
};

TEST_F(CommlibCompiledModuleFile, BuildChainsLoadsTheReadAndFirstWriteExpression) {
    auto f = open(smallModuleFile());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    tvlModuleTokenInfo info;
    ASSERT_EQ(f->getTokenInfo(info, 1004, 0), TVL_NO_ERROR);
    ChainProbe probe;
    ASSERT_EQ(f->buildChains(probe, info), TVL_NO_ERROR);
    EXPECT_EQ(probe.read, 0x0102);
    // Token 1004 lists write expressions 2 and 1. Element 2 holds 0x0304, so the first one was
    // used; the second would have given 0x0102.
    EXPECT_EQ(probe.write, 0x0304);
    probe.refuseWrite = true;
    EXPECT_EQ(f->buildChains(probe, info), TVL_MEM_ERR);
    // The read chain is built first and its failure ends the call: refuseWrite is still set, yet
    // the write report below is counted once, from the call before.
    info.readExp = 9;  // no such element
    EXPECT_NE(f->buildChains(probe, info), TVL_NO_ERROR);
    const auto reports = reports_.take();
    const std::string path = (dir_ / "m20.qzc").string();
    EXPECT_EQ(std::count(reports.begin(), reports.end(),
                         path + ": Unable to build write chain for Token 1004/0"), 1);
    EXPECT_EQ(reports.back(), path + ": Unable to build read chain for Token 1004/0");
}

}  // namespace
