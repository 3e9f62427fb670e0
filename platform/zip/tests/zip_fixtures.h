// What the zip control's tests share: a fresh install root with the control registered, a
// scratch folder, files as bytes, a recording event sink, and archives built with libzip.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/safearray.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "zip/control.h"

// Declared here so the fixture can call the registration entry point directly; C linkage makes the
// name match the exported function.
extern "C" HRESULT DllRegisterServer();

namespace zipctl::test {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Every path below `folder`, relative, sorted.
inline std::set<std::string> treeOf(const fs::path& folder) {
    // A folder that doesn't exist puts an error in `ec`, so the loop never starts and the result
    // is an empty set, not an exception. The iterator doesn't descend into linked folders by
    // default, so only what really lies below `folder` is walked.
    std::set<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.insert(fs::relative(it->path(), folder).string());
    return out;
}

// An archive written with libzip directly: (name, content) entries stored as given, with
// `symlinks` marked as symbolic links in their Unix attributes.
inline void buildArchive(const fs::path& path,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::set<std::string>& symlinks = {}) {
    // ASSERT_* returns from this function only: a failed step marks the test as failed, but the
    // caller goes on to its next statement.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only when
        // zip_close writes the archive, so `entries` must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // ZIP_FL_ENC_RAW keeps libzip from interpreting the name's encoding, so names such as
        // "..\\outside.txt" go in byte for byte.
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << name;
        // The Unix mode sits in the upper 16 bits of the external attributes: octal 0120777 is
        // 0xA1FF, a link with mode 777, and becomes 0xA1FF0000. The entry's content then serves as
        // the link's target.
        if (symlinks.count(name))
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    // The archive reaches the disk here, so a bad source or name may only show up as a failure of
    // this call.
    ASSERT_EQ(zip_close(archive), 0);
}

// Records the control's events and answers them as told.
class RecordingSink : public com::Object<RecordingSink, _IZipControlEvents> {
  public:
    // Written back through the event's by-reference flag; set it to VARIANT_FALSE before a run to
    // refuse the disk.
    VARIANT_BOOL diskAnswer = VARIANT_TRUE;
    std::set<std::string> skip;      // file names to skip
    std::set<std::string> toMemory;  // file names to receive in memory

    // Disk numbers in the order they were asked for.
    std::vector<int32_t> disks;
    std::vector<std::string> announced;         // names of ZIPEVENT_PREPROCESS_FILE
    std::map<std::string, std::string> memory;  // ZIPEVENT_FILE_IN_MEMORY
    // Pairs of entry name and result code, in firing order. Nothing here resets the records
    // between runs, so a test that runs twice clears them itself.
    std::vector<std::pair<std::string, int32_t>> warnings;

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // IDispatch passes arguments last to first, so this maps a 1-based position in the event's
        // signature to its slot. With 18 arguments, arg(1) is rgvarg[17] and arg(18) is rgvarg[0].
        auto arg = [&](uint32_t position) -> VARIANT& {
            return params->rgvarg[params->cArgs - position];
        };
        switch (id) {
            case ZIPEVENT_INSERT_DISK:
                EXPECT_EQ(params->cArgs, 2u);
                disks.push_back(arg(1).lVal);
                *arg(2).pboolVal = diskAnswer;
                break;
            case ZIPEVENT_PREPROCESS_FILE: {
                // The count is checked first because arg() derives every slot from it; another
                // count would shift all positions.
                EXPECT_EQ(params->cArgs, 18u);
                EXPECT_EQ(arg(3).vt, VT_BYREF | VT_BSTR);
                EXPECT_EQ(arg(15).vt, VT_BYREF | VT_BOOL);
                EXPECT_EQ(arg(18).vt, VT_BYREF | VT_I4);
                const std::string name = com::bstrToUtf8(*arg(3).pbstrVal);
                announced.push_back(name);
                // Skip and destination are written only for the listed names, so for other files
                // the control's own defaults stay in force.
                if (skip.count(name)) *arg(15).pboolVal = VARIANT_TRUE;
                if (toMemory.count(name)) *arg(18).plVal = ZIP_DEST_MEMORY;
                break;
            }
            case ZIPEVENT_FILE_IN_MEMORY: {
                EXPECT_EQ(params->cArgs, 3u);
                EXPECT_EQ(arg(2).vt, VT_BYREF | VT_VARIANT);
                // The data comes as a VARIANT by reference and is copied out here, since the
                // control's variant lives only for the duration of the event.
                std::vector<uint8_t> bytes;
                EXPECT_EQ(com::variantToBytes(*arg(2).pvarVal, bytes), S_OK);
                memory[com::bstrToUtf8(arg(1).bstrVal)] = std::string(bytes.begin(), bytes.end());
                break;
            }
            case ZIPEVENT_WARNING:
                warnings.emplace_back(com::bstrToUtf8(arg(1).bstrVal), arg(2).lVal);
                break;
            // An event this sink doesn't know fails the test but still returns S_OK, so the run
            // itself isn't disturbed.
            default:
                ADD_FAILURE() << "unexpected event " << id;
        }
        return S_OK;
    }

  protected:
    // Protected, so that outside code can't delete the sink or put it on the stack; its lifetime
    // follows its references.
    ~RecordingSink() = default;
};

class ZipControlTest : public ::testing::Test {
  protected:
    ZipControlTest() {
        // Specs without a drive are relative to the current folder: the test's work folder.
        fs::create_directories(root_ / "work");
        // Remembered before the change, because the current folder belongs to the whole process
        // and the destructor has to put it back.
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
        // Registration comes before createInstance, and installRoot_ has already been set up by
        // then as a member, so the class is registered under this test's own root.
        EXPECT_EQ(DllRegisterServer(), S_OK);
        EXPECT_EQ(com::createInstance(CLSID_ZipControl, control_), S_OK);
        sink_ = com::make<RecordingSink>();
        com::Ptr<IConnectionPointContainer> points = control_.as<IConnectionPointContainer>();
        EXPECT_EQ(points->FindConnectionPoint(iidOf<_IZipControlEvents>(), point_.put()), S_OK);
        // The cookie identifies this connection and is what Unadvise needs later.
        EXPECT_EQ(point_->Advise(sink_->controllingUnknown(), &cookie_), S_OK);
    }
    // The body runs before the members are destroyed: the sink is disconnected while the control
    // still exists, and the process leaves the work folder before folder_ goes away. The
    // error_code overload keeps a failed change of folder from throwing out of a destructor.
    ~ZipControlTest() override {
        point_->Unadvise(cookie_);
        std::error_code ec;
        fs::current_path(previous_, ec);
    }

    // A path below the test's folder; "work/..." is below the current folder.
    fs::path path(const std::string& relative) const { return root_ / relative; }
    static com::Bstr text(const fs::path& p) { return com::Bstr::fromUtf8(p.string()); }
    // Replaces the whole list, as the property's setter clears it before the entries are added one
    // by one. An empty entry would fail, because AddFileToProcess refuses it.
    void files(std::initializer_list<std::string> list) {
        ASSERT_EQ(control_->put_FilesToProcess(com::Bstr(u"")), S_OK);
        for (const std::string& entry : list)
            ASSERT_EQ(control_->AddFileToProcess(com::Bstr::fromUtf8(entry)), S_OK);
    }
    // The HRESULT only says that the call went through; the outcome of the run is the returned
    // code. The -1 remains if the control never wrote one.
    int32_t zip() {
        int32_t result = -1;
        EXPECT_EQ(control_->Zip(&result), S_OK);
        return result;
    }
    int32_t unzip() {
        int32_t result = -1;
        EXPECT_EQ(control_->Unzip(&result), S_OK);
        return result;
    }
    // The listing's names, or the failing result code as text.
    std::vector<std::string> listing() {
        com::Ptr<IZipContents> contents;
        int32_t result = -1;
        EXPECT_EQ(control_->ListContents(contents.put(), &result), S_OK);
        // On failure the control leaves `contents` null, so this has to return before get_Count.
        // Giving the code back as a single string makes it visible in a failed comparison.
        if (result != ZR_OK) return {"result " + std::to_string(result)};
        int32_t count = 0;
        EXPECT_EQ(contents->get_Count(&count), S_OK);
        std::vector<std::string> names;
        // The collection counts from 1, so the last valid index is `count` itself.
        for (int32_t i = 1; i <= count; ++i) {
            com::Ptr<IZipContentItem> item;
            EXPECT_EQ(contents->get_Item(i, item.put()), S_OK);
            com::Bstr name;
            EXPECT_EQ(item->get_FileName(name.out()), S_OK);
            names.push_back(name.utf8());
        }
        return names;
    }

    // Members are built in this order and destroyed in reverse: root_ needs folder_, and
    // installRoot_ needs root_. Moving them would use a path before it exists.
    testsupport::TempFolder folder_{"zip"};
    const fs::path root_ = folder_.path();
    testsupport::InstallRootScope installRoot_{root_ / "root"};
    fs::path previous_;
    com::Ptr<IZipControl> control_;
    // The test keeps its own reference, so the records can be read after a run.
    com::Ptr<RecordingSink> sink_;
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

}  // namespace zipctl::test
