// What the compression component's tests share: a scratch folder that is also the current
// folder (specs without a drive are relative to it), the component made by ProgID, and the
// names an archive holds, read with libzip.
#pragma once

#include <zip.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/safearray.h"
#include "kernel/compression.h"
#include "msg_manager_fixtures.h"
#include "scratch_folder.h"

namespace kernel::test {

// Moves the process into a scratch folder for the length of a test and turns archives, folders,
// arrays and variants into standard containers that tests can compare. The current folder belongs
// to the whole process, so tests on this fixture can't overlap in one process. scratch_ is built
// before the constructor body enters it and removed after the destructor body has left it.
class SqueezelTest : public MsgManagerTest {
  protected:
    SqueezelTest() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.path());
    }
    ~SqueezelTest() override {
        // The error_code overload keeps a failed return to the old folder from throwing out of the
        // destructor, which would end the process.
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

    com::Ptr<IQzCompression> newCompress() {
        com::Ptr<IQzCompression> compress;
        EXPECT_EQ(com::createInstance("Halvard.Compress", compress), S_OK);
        return compress;
    }
    std::filesystem::path at(const std::string& name) const { return scratch_ / name; }
    com::Bstr text(const std::string& name) const { return com::Bstr::fromUtf8(at(name).string()); }

    // The entry names of an archive, in order.
    static std::vector<std::string> entriesOf(const std::filesystem::path& archive) {
        std::vector<std::string> names;
        int error = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        // A marker entry rather than an empty list, so an unreadable archive can't pass for one
        // without entries.
        if (!z) return {"(cannot open)"};
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            names.push_back(zip_get_name(z, zip_uint64_t(i), 0));
        zip_discard(z);
        return names;
    }
    // Every path below `folder`, relative.
    static std::set<std::string> treeOf(const std::filesystem::path& folder) {
        std::set<std::string> out;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
            out.insert(std::filesystem::relative(it->path(), folder).string());
        return out;
    }
    static std::vector<std::string> stringsOf(SAFEARRAY* array) {
        std::vector<std::string> out;
        // Bounds are inclusive: three elements give 0 and 2, none gives 0 and -1. Starting from
        // the empty pair means the loop does nothing if neither call writes a bound.
        int32_t low = 0, high = -1;
        SafeArrayGetLBound(array, 1, &low);
        SafeArrayGetUBound(array, 1, &high);
        EXPECT_EQ(low, 0);
        for (int32_t i = low; i <= high; ++i) {
            com::Bstr element;
            SafeArrayGetElement(array, &i, element.out());
            out.push_back(element.utf8());
        }
        // Takes over the caller's array, which must not be used or destroyed afterwards.
        SafeArrayDestroy(array);
        return out;
    }
    static std::vector<std::string> extractedFiles(IQzCompression* compress) {
        SAFEARRAY* list = nullptr;
        EXPECT_EQ(compress->get_ExtractedFiles(&list), S_OK);
        return stringsOf(list);
    }
    static std::string bytesOf(const VARIANT& v) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(com::variantToBytes(v, bytes), S_OK);
        // Built from the range, so zero bytes inside the data are kept.
        return std::string(bytes.begin(), bytes.end());
    }

    testsupport::TempFolder scratch_{"squeezel"};
    std::filesystem::path previous_;
};

}  // namespace kernel::test
