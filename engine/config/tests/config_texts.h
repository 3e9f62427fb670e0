// What the reader, factory and component tests share: configuration file texts with their
// checksums, streams over them, a private install root for files (and for the temporary files
// the component makes), the failure a reader raised, and the names under a tree node.
#pragma once

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/stream.h"
#include "quenfold_fixtures.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/components.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "util/text_checksum.h"

namespace config::test {

// The checksum line of a file whose other lines are `lines`: TextChecksum16 (parameter 1, from
// 0) over each of them, as four upper-case hex digits.
inline std::string checksumOf(const std::vector<std::string>& lines) {
    uint16_t sum = 0;
    for (const std::string& line : lines) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// The fifteen header records a format 3.8 file must have.
inline std::vector<std::string> headers38() {
    return {"CalibrationVersion=CAL-07",
            "FileDescriptor=Test engine file",
            "ModuleID=M1",
            "ProductID=P100",
            "ModulePN=4711",
            "MarketID=EU",
            "InterfaceLevel=38",
            "CreationDate=2004-03-01",
            "StartBootLoaderVersion=1",
            "EndBootLoaderVersion=9",
            "EngineID=E6",
            "FuelSystemID=F2",
            "ByteOrder=MSB",
            "AddressLength=4",
            "MfpDataLink=J1939"};
}

// The lines of a format 3.8 file after its checksum line: header section, data section.
inline std::vector<std::string> lines38(const std::vector<std::string>& records,
                                        const std::vector<std::string>& headers = headers38()) {
    std::vector<std::string> lines{"[Header Records]"};
    lines.insert(lines.end(), headers.begin(), headers.end());
    lines.push_back("[Data Records]");
    lines.insert(lines.end(), records.begin(), records.end());
    return lines;
}
// The whole file, its checksum line first.
inline std::string file38(const std::vector<std::string>& records,
                          const std::vector<std::string>& headers = headers38()) {
    const std::vector<std::string> lines = lines38(records, headers);
    return checksumOf(lines) + "\r\n" + joined(lines);
}

// A format 2.0 file: its checksum line first (over the lines of 5 characters or more), then
// `lines`.
inline std::string file20(const std::vector<std::string>& lines) {
    std::vector<std::string> summed;
    for (const std::string& line : lines)
        if (line.size() >= 5) summed.push_back(line);
    return checksumOf(summed) + "\n" + joined(lines);
}

inline com::Ptr<IStream> memoryStream(const std::string& text) {
    return com::makeMemoryStream(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline std::string gzipped(const std::string& text) {
    std::string out;
    CryptoPP::StringSource(text, true, new CryptoPP::Gzip(new CryptoPP::StringSink(out)));
    return out;
}

// A failure a reader raised: its HRESULT and its error chain's text.
struct Raised {
    HRESULT hr = S_OK;
    std::string chain;
};
inline Raised raisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& error) {
        return {error.hr(), error.description().ansi()};
    }
    return {};
}

// The names of the items carried by the children of `node`, first child first.
inline std::vector<std::string> childNames(IQzTreeNode* node) {
    std::vector<std::string> names;
    com::Ptr<IQzTreeNode> child;
    if (!node || FAILED(node->get_FirstChild(child.put()))) return names;
    while (child) {
        com::Ptr<IDispatch> data;
        child->get_Data(data.put());
        com::Bstr name;
        if (com::Ptr<IQzSymbolicData> item = data ? data.as<IQzSymbolicData>() : nullptr)
            item->get_Name(name.out());
        names.push_back(name.ansi());
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        child = next;
    }
    return names;
}

// The node at a dotted path from the tree's root; null when there is none.
inline com::Ptr<IQzTreeNode> nodeAt(IQzSymbolicTree* tree, const char* path) {
    com::Ptr<IQzTreeNode> node;
    tree->GetDataByPathName(nullptr, com::Bstr(path), node.put());
    return node;
}
inline com::Ptr<IQzSymbolicData> itemAt(IQzSymbolicTree* tree, const char* path) {
    com::Ptr<IQzTreeNode> node = nodeAt(tree, path);
    com::Ptr<IDispatch> data;
    if (node) node->get_Data(data.put());
    return data ? data.as<IQzSymbolicData>() : nullptr;
}

// An install root of the test's own, where the components the configuration-file component
// creates are registered, with a folder for the test's files; its temp folder (where
// compressed files are expanded) is the test's alone.
class PrivateRoot {
  public:
    PrivateRoot() {
        for (const char* library :
             {"libquenfold.so", "libgaffel.so", "libkavo_xml.so", "libspoorlog.so", "libpostlet.so",
              "libscrivel.so", "libarbolt.so", "libmetadata.so", "libambrel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
    }

    // Writes a file below the root's file folder and gives its path.
    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = root_ / "files" / name;
        testsupport::writeFile(path, bytes);
        return path;
    }
    // What the temp folder holds.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "temp", ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

  private:
    testsupport::TempRoot root_{"quenfold"};
};

}  // namespace config::test
