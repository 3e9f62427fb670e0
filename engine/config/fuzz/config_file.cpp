// Configuration files come from other sites: any text read as a configuration file ends in
// the reader's error or in items that hang into a tree, and any type descriptor ends in a node
// or the transform's error; never past a buffer, never a hang.
//
// Input: byte 0 picks what the rest is and how it is read:
//   bits 0-1  0 a format 2.0 text, 1 a format 3.8 text (each given its checksum line first),
//             2 a format 4.5 document (its crc attribute, when it has one, stamped), 3 a type
//             descriptor for the format 4.5 transform;
//   bit 2     the text is taken as it is (no checksum given or stamped);
//   bit 3     the items hang under "Engine" (named shape) rather than "ConfigFile";
//   bit 4     only items active at version "B" hang in the tree.
// The checksums are given so that the readers behind the check see mutated files too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/stream.h"
#include "config_file_factory.h"
#include "config_file_wend45.h"
#include "symtree/symbolic_tree.h"
#include "tests/message_doubles.h"
#include "testsupport/install_root.h"
#include "tree_building.h"
#include "util/text_checksum.h"
#include "wend_reader.h"

namespace {

using config::kWendChecksumParameter;

struct Setup {
    testsupport::BuildRootScope root;  // where the build registered the components
};

com::Ptr<IStream> streamOver(const std::string& text) {
    return com::makeMemoryStream(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The text's lines (cut at line feeds) that `counts` lets into the checksum, summed as the
// format 2.0 and 3.8 readers sum them.
template <class Counts>
uint16_t linesChecksum(std::string_view text, Counts counts) {
    uint16_t sum = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        if (counts(line)) sum = util::TextChecksum16(sum, line.c_str(), 0, kWendChecksumParameter);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return sum;
}

std::string withChecksumLine(std::string_view text, uint16_t sum) {
    char line[8];
    std::snprintf(line, sizeof line, "%04X\n", sum);
    return line + std::string(text);
}

// The document with the four characters after its first `crc="` replaced by its checksum (the
// count leaves those characters out).
std::string stamped45(std::string text) {
    const std::size_t at = text.find("crc=\"");
    if (at == std::string::npos || at + 9 > text.size()) return text;
    unsigned int expected = 0;
    const uint16_t sum = config::CConfigFileWend45::checksumByLines(streamOver(text), expected);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", sum);
    text.replace(at + 5, 4, digits);
    return text;
}

void readFile(const std::string& text, uint8_t flags) {
    com::Ptr<IStream> stream = streamOver(text);
    auto messages = com::make<config::test::RecordingMessageObject>();
    config::ConfigFileFactory factory;
    std::unique_ptr<config::ConfigFile> reader;
    try {
        if (factory.create(stream, reader) != S_OK || !reader) return;
        if (reader->readConfigFile(stream, 7, messages.as<IQzMsgManager>()) != S_OK) return;
        (void)reader->fileVersion(stream, false);
        (void)reader->fileDescription(stream, false);
        com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        if (!tree) std::abort();
        const std::u16string_view name = (flags & 8) ? u"Engine" : u"ConfigFile";
        (void)reader->attachToTree(tree, name, (flags & 16) ? com::Bstr("B") : com::Bstr(),
                                   name != u"ConfigFile");
        com::Bstr version;
        (void)reader->readRootVersion(stream, version);
    } catch (const com::ComError&) {
        // The reader's own refusal.
    }
}

void transform(const std::string& descriptor) {
    auto messages = com::make<config::test::RecordingMessageObject>();
    config::CConfigFileWend45 reader(messages->controllingUnknown());
    com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    if (!tree) std::abort();
    com::Ptr<IQzTreeNode> node;
    try {
        (void)reader.transformDescriptor(tree, com::Bstr(descriptor), com::Bstr("P"), node.put());
    } catch (const com::ComError&) {
    }
    // The node was never placed in a tree: unlink it so that it goes.
    if (node) config::dismantle(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool raw = flags & 4;
    switch (flags & 3) {
        case 0:
            readFile(raw ? rest
                         : withChecksumLine(
                               rest, linesChecksum(
                                         rest, [](const std::string& l) { return l.size() > 4; })),
                     flags);
            break;
        case 1:
            readFile(raw ? rest
                         : withChecksumLine(
                               rest, linesChecksum(rest, [](const std::string&) { return true; })),
                     flags);
            break;
        case 2:
            readFile(raw ? rest : stamped45(rest), flags);
            break;
        default:
            transform(rest);
            break;
    }
    return 0;
}
