// The keyword-file framework: a definition like the adapter file's (nested value blocks, one
// name in two scopes), navigation over a written file, bound parameters, list splitting and
// the syntax faults with their lines.
#include "fandor/input_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quelt/report_capture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvldata/text_files.h"

namespace {

using Strings = std::vector<std::string>;

class TextParam : public StdParam<std::string> {
  public:
    void setText(const char* text, uint16_t length) override { store(std::string(text, length)); }
};

class NumberList : public StdParamArr<long> {
  protected:
    short convert(const char* text, uint16_t length, long& out) const override {
        const std::string item(text, length);
        char* end = nullptr;
        out = std::strtol(item.c_str(), &end, 10);
        return *end == '\0';
    }
};

using ShortKey = IncValueT<short, VB_SHORT>;

struct Ids {
    uint16_t filename, adapters, adapter, description, protocols, devProt, baud, channel, other,
        otherDevProt, otherDescription;
};
Ids ids;
InputFileDef definition;

void defineFile(InputFileDef& d) {
    ids.filename = d.defineParameter("Filename");
    ids.adapters = d.defineNamedBlock("Adapters");
    ids.adapter = d.defineValueBlock("Adapter", VB_SHORT, 1, 1);
    ids.description = d.defineParameter("Description");
    ids.protocols = d.defineParameter("DeviceProtocol");
    ids.devProt = d.defineValueBlock("DevProt", VB_SHORT, 1, 1);
    ids.baud = d.defineParameter("BaudRate");
    ids.channel = d.defineParameter("Channel");
    d.endValueBlock();
    d.endValueBlock();
    ids.other = d.defineNamedBlock("DeviceProtocols");
    ids.otherDevProt = d.defineValueBlock(1024ul, "DevProt", VB_SHORT);
    ids.otherDescription = d.defineParameter("Description");
    d.endValueBlock();
}

class FandorInputFile : public ::testing::Test {
  protected:
    std::string put(const std::string& text) {
        const auto path = (dir_ / "dla.tvl").string();
        testsupport::writeFile(path, text);
        return path;
    }
    std::unique_ptr<InputFile> open(const std::string& text) {
        tvlString name;
        const std::string path = put(text);
        name.assign(path.c_str(), 0xFFFF);
        return std::make_unique<InputFile>(name, definition, defineFile, 0);
    }

    testsupport::TempFolder dir_{"fandor"};
    quelt::ReportCapture reports_;
};

std::string adapterText() {
    return tvldata::KeywordText()
        .raw("; two adapters")
        .param("Filename", "dla.tvl")
        .open("Adapters")
        .open("Adapter", 4)
        .param("Description", "first adapter")
        .param("DeviceProtocol", "  0   2 ")
        .open("DevProt", 0)
        .param("baudrate", "250000")  // names compare without regard to case
        .param("Channel", "1 2")
        .close()
        .open("DevProt", 2)
        .close()
        .close()
        .open("ADAPTER", -3)
        .param("Description", "x ; y")  // a quoted ';' is no comment
        .close()
        .close()
        .open("DeviceProtocols")
        .open("DevProt", 0)
        .param("Description", "J1939")
        .close()
        .close()
        .text();
}

TEST_F(FandorInputFile, NavigatesNestedBlocksWithBoundParameters) {
    auto f = open(adapterText());
    ASSERT_EQ(f->verify(), TVL_NO_ERROR);
    TextParam filename, description, baud, otherDescription;
    NumberList protocols, channels;
    f->enableParameter(filename, ids.filename);
    EXPECT_STREQ(filename.get().c_str(), "dla.tvl");  // the top level is selected at first
    f->enableParameter(description, ids.description);
    f->enableParameter(protocols, ids.protocols);
    f->enableParameter(baud, ids.baud);
    f->enableParameter(channels, ids.channel);
    f->enableParameter(otherDescription, ids.otherDescription);

    int32_t count = -1;
    ShortKey key;
    // Value blocks are found only inside their selected parent block.
    EXPECT_EQ(f->firstValueBlock(ids.adapter), TVL_NO_VAL);
    EXPECT_EQ(f->getValueBlockCount(ids.adapter, count), TVL_NO_VAL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f->getCurValueBlock(key), TVL_NO_VAL);

    ASSERT_EQ(f->setNamedBlock(ids.adapters), TVL_NO_ERROR);
    ASSERT_EQ(f->getValueBlockCount(ids.adapter, count), TVL_NO_ERROR);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(f->firstValueBlock(ids.adapter), TVL_NO_ERROR);
    ASSERT_EQ(f->getCurValueBlock(key), TVL_NO_ERROR);
    EXPECT_EQ(key.value(), 4);
    EXPECT_STREQ(description.get().c_str(), "first adapter");
    ASSERT_EQ(protocols.count(), 2);
    EXPECT_EQ(protocols.at(0), 0);
    EXPECT_EQ(protocols.at(1), 2);
    EXPECT_TRUE(filename.hasValue());  // ancestors stay selected
    EXPECT_FALSE(baud.hasValue());

    ASSERT_EQ(f->setValueBlock(ids.devProt, ShortKey(0)), TVL_NO_ERROR);
    EXPECT_STREQ(baud.get().c_str(), "250000");
    ASSERT_EQ(channels.count(), 2);
    EXPECT_EQ(channels.at(1), 2);
    ASSERT_EQ(f->setValueBlock(ids.devProt, ShortKey(2)), TVL_NO_ERROR);
    EXPECT_FALSE(baud.hasValue());
    EXPECT_EQ(channels.count(), 0);
    EXPECT_EQ(f->setValueBlock(ids.devProt, ShortKey(7)), TVL_NO_VAL);

    // The adapter cursor survives the nested selections and reselecting the named block.
    ASSERT_EQ(f->setNamedBlock(ids.adapters), TVL_NO_ERROR);
    ASSERT_EQ(f->nextValueBlock(ids.adapter), TVL_NO_ERROR);
    ASSERT_EQ(f->getCurValueBlock(key), TVL_NO_ERROR);
    EXPECT_EQ(key.value(), -3);
    EXPECT_STREQ(description.get().c_str(), "x ; y");
    EXPECT_FALSE(protocols.hasValue());
    EXPECT_EQ(f->nextValueBlock(ids.adapter), TVL_NO_VAL);
    IncValueT<unsigned long, VB_ULONG> wrongKey;
    EXPECT_EQ(f->getCurValueBlock(wrongKey), TVL_INV_TYPE);

    // One name in two scopes is two parameters.
    ASSERT_EQ(f->setNamedBlock(ids.other), TVL_NO_ERROR);
    EXPECT_EQ(f->nextValueBlock(ids.adapter), TVL_NO_VAL);  // its parent is no longer selected
    ASSERT_EQ(f->firstValueBlock(ids.otherDevProt), TVL_NO_ERROR);
    EXPECT_STREQ(otherDescription.get().c_str(), "J1939");
    EXPECT_FALSE(description.hasValue());

    f->disableParameter(ids.otherDescription);
    ASSERT_EQ(f->setNamedBlock(0), TVL_NO_ERROR);
    EXPECT_TRUE(otherDescription.hasValue());  // unbound: no longer told
    EXPECT_TRUE(reports_.take().empty());
}

TEST_F(FandorInputFile, AbsentBlocksAnswerNoValue) {
    auto f = open(tvldata::KeywordText().param("Filename", "dla.tvl").text());
    ASSERT_EQ(f->verify(), TVL_NO_ERROR);
    int32_t count = -1;
    EXPECT_EQ(f->setNamedBlock(ids.adapters), TVL_NO_VAL);
    EXPECT_EQ(f->setNamedBlock(ids.filename), TVL_NO_VAL);  // not a block
    EXPECT_EQ(f->firstValueBlock(ids.adapters), TVL_NO_VAL);  // not a value block
    ASSERT_EQ(f->setNamedBlock(0), TVL_NO_ERROR);
    EXPECT_EQ(f->getValueBlockCount(ids.adapter, count), TVL_NO_VAL);
}

TEST_F(FandorInputFile, ListsSplitOnBlanks) {
    const struct {
        const char* value;
        std::vector<long> items;
        int16_t count;
    } rows[] = {
        {"7", {7}, 1},
        {"\"  1\t22   333  \"", {1, 22, 333}, 3},
        {"\"\"", {}, 0},
        {"1 x 3", {}, -1},  // an item that does not convert
    };
    for (const auto& r : rows) {
        auto f = open(tvldata::KeywordText()
                          .open("Adapters")
                          .open("Adapter", 1)
                          .raw(std::string("DeviceProtocol = ") + r.value)
                          .close()
                          .close()
                          .text());
        ASSERT_EQ(f->verify(), TVL_NO_ERROR) << r.value;
        NumberList list;
        f->enableParameter(list, ids.protocols);
        ASSERT_EQ(f->setNamedBlock(ids.adapters), TVL_NO_ERROR);
        ASSERT_EQ(f->firstValueBlock(ids.adapter), TVL_NO_ERROR);
        ASSERT_EQ(list.count(), r.count) << r.value;
        for (int16_t i = 0; i < r.count; ++i) EXPECT_EQ(list.at(i), r.items[size_t(i)]) << r.value;
    }
}

TEST_F(FandorInputFile, SyntaxFaultsNameTheirLine) {
    const struct {
        const char* what;
        std::string text;
        long line;
    } rows[] = {
        {"undeclared parameter", "Filename = a\nColour = red\n", 2},
        {"parameter of another scope", "Adapters {\n  Channel = 1\n}\n", 2},
        {"value block without key", "Adapters {\n Adapter {\n }\n}\n", 2},
        {"named block with key", "Adapters 3 {\n}\n", 1},
        {"key out of range", "Adapters {\n Adapter 40000 {\n }\n}\n", 2},
        {"key not a number", "Adapters {\n Adapter 4x {\n }\n}\n", 2},
        {"unpaired close", "Filename = a\n}\n", 2},
        {"open quote", "Filename = \"a b\n", 1},
        {"quote inside a value", "Filename = a\"b\"\n", 1},
        {"block left open", "Adapters {\n Adapter 1 {\n }\n", 4},
        {"no value marker", "Filename a\n", 1},
    };
    for (const auto& r : rows) {
        auto f = open(r.text);
        EXPECT_EQ(f->verify(), TVL_FILE_FMT) << r.what;
        EXPECT_EQ(reports_.take(),
                  Strings{std::string(f->getFileName().at(0)) + ": " + std::to_string(r.line) +
                          ": Syntax error"})
            << r.what;
        EXPECT_EQ(f->setNamedBlock(ids.adapters), TVL_NO_VAL) << r.what;  // nothing was kept
    }
}

TEST_F(FandorInputFile, MissingFileAndReaderStatus) {
    tvlString name;
    const std::string path = (dir_ / "absent.tvl").string();
    name.assign(path.c_str(), 0xFFFF);
    InputFile f(name, definition, defineFile, 128);
    EXPECT_EQ(f.verify(), TVL_NO_FILE);
    EXPECT_EQ(reports_.take(), Strings{path + ": File not found"});
    f.setStatus(TVL_MEM_ERR);
    EXPECT_EQ(f.verify(), TVL_MEM_ERR);
}

}  // namespace
