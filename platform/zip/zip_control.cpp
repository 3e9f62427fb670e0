/*
 * Checks and stores the properties that have rules, and runs the archive work. Each run copies the
 * properties into a ZipJob, and packing and extracting also pass an EventBridge, through which the
 * archive code asks and informs the client while the call is still in progress. The bridge needs
 * its job before the run starts, because the per-file event quotes from it. Outcomes travel in the
 * result parameter, while the HRESULT reports only that the call itself was valid.
 */
#include "zip_control.h"

#include <array>

#include "com/ole_date.h"
#include "com/safearray.h"
#include "contents.h"
#include "win/install_root.h"

namespace zipctl {
namespace {

// An unset property becomes an empty path without going through the conversion.
std::filesystem::path nativeOf(const com::Bstr& text) {
    return text.empty() ? std::filesystem::path() : win::toNativePath(text.view());
}

// The variant holds only the address, so the flag must outlive the event that carries it.
com::Variant byRef(VARIANT_BOOL* flag) {
    com::Variant v;
    v.ptr()->vt = VT_BYREF | VT_BOOL;
    v.ptr()->pboolVal = flag;
    return v;
}

}  // namespace

// Turns the archive code's callbacks into the control's events, on the calling thread.
class ZipControl::EventBridge final : public ZipEvents {
  public:
    explicit EventBridge(ZipControl& owner) : owner_(owner) {}

    bool insertDisk(int32_t disk) override {
        // Starts as "no": if no sink answers, the disk counts as not inserted.
        VARIANT_BOOL inserted = VARIANT_FALSE;
        // Arguments are listed in signature order, so args[0] is what a sink sees as its first
        // parameter.
        std::array<com::Variant, 2> args{com::Variant(disk), byRef(&inserted)};
        fire(ZIPEVENT_INSERT_DISK, args);
        return inserted != VARIANT_FALSE;
    }

    FileDecision beforeFile(const EntryFacts& entry) override {
        // Detached into a plain BSTR because the sink gets its address and may free it and store
        // another; an owning wrapper would not notice the exchange.
        BSTR name = com::Bstr::fromUtf8(entry.name).detach();
        VARIANT_BOOL skip = VARIANT_FALSE;
        int32_t destination = ZIP_DEST_DISK;
        // Index n here is parameter n + 1 of the event: the skip flag in args[14] is the
        // fifteenth. Clients read by position, so the order must not change.
        std::array<com::Variant, 18> args;
        args[0] = com::Variant(std::string_view(job_.archiveText));
        args[1] = com::Variant(int32_t(entry.index));
        args[2].ptr()->vt = VT_BYREF | VT_BSTR;
        args[2].ptr()->pbstrVal = &name;
        args[3] = com::Variant(com::Bstr::fromUtf8(entry.comment).view());
        // Sizes go out as doubles, which hold whole numbers exactly up to 2^53; a 32-bit integer
        // would fail from 2 GB on.
        args[4] = com::Variant(double(entry.size));
        args[5] = com::Variant(double(entry.compressedSize));
        args[6] = com::Variant(entry.method);
        args[7] = com::Variant(entry.encrypted);
        // The cast keeps the bits, so a checksum with the top bit set reaches the client as a
        // negative number: 0xFFFFFFFF arrives as -1.
        args[8] = com::Variant(int32_t(entry.crc));
        // Multiplied by 1000 because the date helper takes milliseconds.
        args[9] = com::Variant::date(com::dateFromUtcEpochMs(entry.modified * 1000));
        args[10] = com::Variant(int32_t(entry.attributes));
        args[11] = com::Variant(std::string_view(job_.extractFolderText));
        args[12] = com::Variant(int32_t(1));
        args[13] = com::Variant(entry.entriesTaken);
        args[14] = byRef(&skip);
        args[15] = com::Variant(job_.overwrite);
        args[16] = com::Variant(job_.preservePaths);
        args[17].ptr()->vt = VT_BYREF | VT_I4;
        args[17].ptr()->plVal = &destination;
        fire(ZIPEVENT_PREPROCESS_FILE, args);
        SysFreeString(name);  // a sink may have replaced it; whatever it holds is ours
        return {skip != VARIANT_FALSE, destination};
    }

    void fileInMemory(const std::string& name, const std::vector<uint8_t>& data) override {
        // Declared outside the argument array because args[1] only points to it; it must live
        // until the event returns. If the byte array can't be made, no event is fired.
        com::Variant bytes;
        if (FAILED(com::byteArrayVariant(data, bytes.ptr()))) return;
        std::array<com::Variant, 3> args{com::Variant(com::Bstr::fromUtf8(name).view()),
                                         com::Variant(), com::Variant(true)};
        args[1].ptr()->vt = VT_BYREF | VT_VARIANT;
        args[1].ptr()->pvarVal = bytes.ptr();
        fire(ZIPEVENT_FILE_IN_MEMORY, args);
    }

    void warning(const std::string& name, ZipResult why) override {
        std::array<com::Variant, 2> args{com::Variant(com::Bstr::fromUtf8(name).view()),
                                         com::Variant(int32_t(why))};
        fire(ZIPEVENT_WARNING, args);
    }

    // Filled by Zip and Unzip after construction and before the run; beforeFile reads the archive
    // and folder texts and the flags from it.
    ZipJob job_;

  private:
    // Taking a span lets events with 2, 3 and 18 arguments share this one path.
    void fire(DISPID id, std::span<com::Variant> args) {
        owner_.connectionPoint<_IZipControlEvents>().fire(id, args);
    }

    ZipControl& owner_;
};

HRESULT ZipControl::put_CompressionLevel(int32_t level) {
    // A refused value leaves the previous level in place.
    if (level < 0 || level > 9) return E_INVALIDARG;
    level_ = level;
    return S_OK;
}

HRESULT ZipControl::put_CompressionMethod(int32_t method) {
    if (method != ZIP_METHOD_STORE && method != ZIP_METHOD_DEFLATE) return E_INVALIDARG;
    method_ = method;
    return S_OK;
}

HRESULT ZipControl::get_FilesToProcess(BSTR* list) {
    if (!list) return E_POINTER;
    std::string text;
    for (const std::string& entry : files_) {
        // The separator goes only between entries, so the text has no trailing line break. This
        // works because neither way of adding a file lets an empty entry in.
        if (!text.empty()) text += "\r\n";
        text += entry;
    }
    *list = com::Bstr::fromUtf8(text).detach();
    return S_OK;
}

HRESULT ZipControl::put_FilesToProcess(BSTR list) {
    // Assigning replaces the list, including entries added through AddFileToProcess.
    files_.clear();
    const std::string text = com::bstrToUtf8(list);
    size_t from = 0;
    // CR and LF each end an entry and empty pieces are dropped, so CRLF needs no special case. For
    // "a\r\nb", `from` goes 0, 2, 3, 5: "a" is stored, the gap between CR and LF is skipped, "b"
    // is stored, and 5 exceeds the size of 4. Since `from` always moves past `end`, the loop
    // terminates.
    while (from <= text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        if (end > from) files_.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return S_OK;
}

HRESULT ZipControl::AddFileToProcess(BSTR entry) {
    // SysStringLen gives 0 for a null BSTR, so null and empty are refused alike.
    if (SysStringLen(entry) == 0) return E_INVALIDARG;
    files_.push_back(com::bstrToUtf8(entry));
    return S_OK;
}

// A copy, not a view: if a sink changes properties from within an event, the run in progress keeps
// the values it started with.
ZipJob ZipControl::job() const {
    ZipJob job;
    job.archive = nativeOf(zipFile_);
    job.extractFolder = nativeOf(extractFolder_);
    // The texts are kept beside the native paths because the per-file event shows the client the
    // paths as it gave them.
    job.archiveText = zipFile_.ansi();
    job.extractFolderText = extractFolder_.ansi();
    job.files = files_;
    job.password = password_.utf8();
    job.level = level_;
    job.method = method_;
    // Any nonzero VARIANT_BOOL counts as true, not just VARIANT_TRUE (-1).
    job.deleteAfter = deleteAfter_ != VARIANT_FALSE;
    job.useTempFolder = useTempFolder_ != VARIANT_FALSE;
    job.tempFolder = nativeOf(tempFolder_);
    job.spanning = spanning_ != VARIANT_FALSE;
    job.preservePaths = preservePaths_ != VARIANT_FALSE;
    job.overwrite = overwrite_ != VARIANT_FALSE;
    return job;
}

HRESULT ZipControl::Zip(int32_t* result) {
    if (!result) return E_POINTER;
    EventBridge events(*this);
    // Must precede the run, as the bridge's callbacks read this job.
    events.job_ = job();
    *result = runZip(events.job_, events);
    return S_OK;
}

HRESULT ZipControl::Unzip(int32_t* result) {
    if (!result) return E_POINTER;
    EventBridge events(*this);
    events.job_ = job();
    *result = runUnzip(events.job_, events);
    return S_OK;
}

HRESULT ZipControl::ListContents(IZipContents** contents, int32_t* result) {
    if (!contents || !result) return E_POINTER;
    *contents = nullptr;
    // Listing takes no event bridge, so it reports only through its result. `contents` was nulled
    // first and stays null unless the result is ZR_OK; detach then passes the reference to the
    // caller, who releases it.
    std::vector<ListedEntry> entries;
    *result = listEntries(job(), entries);
    if (*result == ZR_OK) *contents = makeContents(std::move(entries)).detach();
    return S_OK;
}

HRESULT ZipControl::ResultText(int32_t result, BSTR* text) {
    if (!text) return E_POINTER;
    *text = com::Bstr(resultText(result)).detach();
    return S_OK;
}

}  // namespace zipctl
