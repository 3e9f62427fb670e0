// CCompress: the compression component's one class (see kernel/compression.h). Every method
// that needs the zip control checks for it first; the control's answers are turned into
// E_FAIL, and the control's error texts are asked for (the control expects it) but not passed
// on. The object has no lock: the component is apartment-threaded, and the control's events
// arrive on the calling thread inside the control call that raised them.
#include <filesystem>
#include <system_error>

#include "com/activation.h"
#include "com/connection_point.h"
#include "com/module.h"
#include "com/object.h"
#include "com/variant.h"
#include "compress_event_sink.h"
#include "disk_prompt.h"
#include "file_pattern.h"
#include "kernel/compression.h"
#include "string_lists.h"
#include "win/install_root.h"
#include "zip/control.h"

namespace squeezel {
namespace {

using com::Bstr;

constexpr int32_t kControlOptions = 0x18014;
constexpr char16_t kAllFiles[] = u"*.*";

// The object keeps the file patterns, the extracted names and the in-memory file; archive name,
// folders, password and the other options live in the control and are read back from it. Compress
// and Extract hand the patterns over and then run the control, whose events come back through the
// sink to the private SinkOwner methods and fill `extracted_` and `memoryFile_`. A host reads
// those results after the call.
class CCompress : public com::Object<CCompress, IQzCompression>, private SinkOwner {
  public:
    static constexpr com::ClassInfo classInfo{
        kernel::CLSID_Compress,   "Halvard.Compress.1", "Halvard.Compress",
        "Halvard Compress Class", "Apartment",          kernel::LIBID_QzLSqueezel};

    HRESULT AddFileSpec(BSTR pattern) override {
        // Needs no control, as the pattern is just stored here until Compress or Extract passes it
        // on. Patterns add up over calls, and a repeated one is kept twice.
        if (!pattern) return E_POINTER;
        specs_.push_back(Bstr::copyOf(pattern));
        return S_OK;
    }

    HRESULT Compress() override {
        if (!control_) return E_UNEXPECTED;
        if (specs_.empty() || archiveNameEmpty()) return E_FAIL;
        if (FAILED(control_->put_FilesToProcess(Bstr(u"")))) return E_FAIL;
        // The normalised form goes to the control alone; `specs_` keeps the caller's spelling,
        // which get_FileSpecs gives back. One refused pattern ends the call before any zipping
        // starts.
        for (const Bstr& pattern : specs_)
            if (FAILED(control_->AddFileToProcess(Bstr(normaliseFileSpec(pattern.view())))))
                return E_FAIL;
        return zipAndCheck();
    }

    HRESULT CompressSingleFile(BSTR name) override {
        if (!control_) return E_UNEXPECTED;
        if (!name) return E_POINTER;
        if (archiveNameEmpty()) return E_FAIL;
        // Works past `specs_`, neither using nor changing it, so patterns collected for a later
        // Compress stay in place.
        if (FAILED(control_->put_FilesToProcess(Bstr(u""))) ||
            FAILED(control_->AddFileToProcess(Bstr(normaliseFileSpec(com::bstrView(name))))))
            return E_FAIL;
        return zipAndCheck();
    }

    HRESULT Extract(ExtractResultEnum* result) override {
        if (!control_) return E_UNEXPECTED;
        if (!result) return E_POINTER;
        *result = ExtractUnknownError;
        // From here on each failure leaves ExtractUnknownError in `result`, set just above, and
        // the names of an earlier run are gone, so a caller cannot take old results for new ones.
        extracted_.clear();
        // The folder is required even when extracting to memory.
        if (archiveNameEmpty() || controlText(&IZipControl::get_ExtractFolder).empty())
            return E_FAIL;
        if (FAILED(control_->put_FilesToProcess(Bstr(u"")))) return E_FAIL;
        // No patterns means the whole archive; the loop below then has nothing to add.
        if (specs_.empty()) {
            if (FAILED(control_->AddFileToProcess(Bstr(kAllFiles)))) return E_FAIL;
        }
        for (const Bstr& pattern : specs_)
            if (FAILED(control_->AddFileToProcess(pattern))) return E_FAIL;
        // Memory holds one file, so the archive must contain exactly one. The count is of the
        // whole archive, not of the files matching the patterns: an archive of two is refused even
        // if the patterns pick one. A failed listing counts as -1 and is refused too.
        if (extractToMemory_ && listContents() != 1) return E_FAIL;
        return unzipAndFinish(result);
    }

    HRESULT ExtractSingleFile(BSTR name, ExtractResultEnum* result) override {
        if (!control_) return E_UNEXPECTED;
        if (!name || !result) return E_POINTER;
        *result = ExtractUnknownError;
        extracted_.clear();
        if (archiveNameEmpty()) return E_FAIL;
        // The name goes to the control as given, without the normalising that CompressSingleFile
        // does, and `specs_` is not consulted.
        if (FAILED(control_->put_FilesToProcess(Bstr(u""))) ||
            FAILED(control_->AddFileToProcess(name)))
            return E_FAIL;
        return unzipAndFinish(result);
    }

    HRESULT get_MemoryFile(VARIANT* out) override {
        if (!out || !extractToMemory_) return E_FAIL;
        // VariantCopy first frees what the destination holds, so the caller's possibly
        // uninitialised VARIANT has to be made empty before it. The caller gets a copy of its own,
        // which outlives later extractions.
        VariantInit(out);
        return SUCCEEDED(VariantCopy(out, memoryFile_.ptr())) ? S_OK : E_FAIL;
    }

    HRESULT get_ExtractedFiles(SAFEARRAY** out) override { return listOut(extracted_, out); }

    HRESULT get_ArchiveName(BSTR* path) override {
        return getFromControl(&IZipControl::get_ZipFile, path);
    }
    HRESULT put_ArchiveName(BSTR path) override {
        return putToControl(&IZipControl::put_ZipFile, path);
    }

    HRESULT get_FileSpecs(SAFEARRAY** out) override {
        if (!control_) return E_UNEXPECTED;
        return listOut(specs_, out);
    }
    HRESULT put_FileSpecs(SAFEARRAY* specs) override {
        if (!control_) return E_UNEXPECTED;
        if (!specs) return E_POINTER;
        // Read into a local list first, so an array that cannot be converted leaves the present
        // patterns as they were. On success the new list replaces the old one, where AddFileSpec
        // would append.
        std::vector<Bstr> given;
        if (!stringsOfArray(specs, given)) return E_FAIL;
        specs_ = std::move(given);
        return S_OK;
    }

    HRESULT get_ExtractLocation(BSTR* path) override {
        return getFromControl(&IZipControl::get_ExtractFolder, path);
    }
    HRESULT put_ExtractLocation(BSTR path) override {
        return putToControl(&IZipControl::put_ExtractFolder, path);
    }

    HRESULT get_CompressionFactor(int32_t* factor) override {
        return getFromControl(&IZipControl::get_CompressionLevel, factor);
    }
    HRESULT put_CompressionFactor(int32_t factor) override {
        if (!control_) return E_UNEXPECTED;
        // Levels 0 to 9 pass; -1 or 10 is refused here and the control keeps its level.
        if (factor < 0 || factor > 9) return E_FAIL;
        return putToControl(&IZipControl::put_CompressionLevel, factor);
    }

    HRESULT get_Password(BSTR* password) override {
        return getFromControl(&IZipControl::get_Password, password);
    }
    HRESULT put_Password(BSTR password) override {
        return putToControl(&IZipControl::put_Password, password);
    }

    HRESULT get_FileCleanup(VARIANT_BOOL* willCleanup) override {
        return getFromControl(&IZipControl::get_DeleteAfter, willCleanup);
    }
    HRESULT put_FileCleanup(VARIANT_BOOL willCleanup) override {
        // VARIANT_TRUE is -1, and callers may pass another non-zero value for true; 1, for
        // example, reaches the control as -1.
        return putToControl(&IZipControl::put_DeleteAfter,
                            willCleanup ? VARIANT_TRUE : VARIANT_FALSE);
    }

    HRESULT get_TempPath(BSTR* path) override {
        return getFromControl(&IZipControl::get_TempFolder, path);
    }
    // A null string switches the temporary folder off; any other (even empty) switches it on.
    HRESULT put_TempPath(BSTR path) override {
        if (!control_) return E_UNEXPECTED;
        if (FAILED(control_->put_UseTempFolder(path ? VARIANT_TRUE : VARIANT_FALSE))) return E_FAIL;
        if (path && FAILED(control_->put_TempFolder(path))) return E_FAIL;
        return S_OK;
    }

    HRESULT get_ExtractToMemory(VARIANT_BOOL* on) override {
        if (!on) return E_POINTER;
        *on = extractToMemory_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_ExtractToMemory(VARIANT_BOOL on) override {
        extractToMemory_ = on != VARIANT_FALSE;
        return S_OK;
    }

    HRESULT get_SpanDisk(VARIANT_BOOL* on) override {
        if (!control_) return E_UNEXPECTED;
        if (!on) return E_POINTER;
        // Read into a local because the control may answer with its own 1 for "on", which the
        // caller must see as VARIANT_TRUE (-1). On failure the caller's variable stays untouched.
        VARIANT_BOOL spanning = VARIANT_FALSE;
        if (FAILED(control_->get_Spanning(&spanning))) return E_FAIL;
        *on = spanning ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The control takes 1 for "on".
    HRESULT put_SpanDisk(VARIANT_BOOL on) override {
        return putToControl(&IZipControl::put_Spanning, VARIANT_BOOL(on ? 1 : 0));
    }

    HRESULT get_Algorithm(CompressionAlgorithmEnum* algorithm) override {
        if (!control_) return E_UNEXPECTED;
        if (!algorithm) return E_POINTER;
        int32_t method = 0;
        if (FAILED(control_->get_CompressionMethod(&method))) return E_FAIL;
        *algorithm = zip;
        return S_OK;
    }
    HRESULT put_Algorithm(CompressionAlgorithmEnum algorithm) override {
        if (!control_) return E_UNEXPECTED;
        // One algorithm is accepted, and it maps to the control's deflate method; any other value
        // fails before the control is touched.
        if (algorithm != zip) return E_FAIL;
        return putToControl(&IZipControl::put_CompressionMethod, zipctl::ZIP_METHOD_DEFLATE);
    }

    // The name of the archive's one file; any other count leaves `name` as it was.
    HRESULT GetExportedFileName(BSTR* name) override {
        if (!control_) return E_UNEXPECTED;
        if (!name) return E_POINTER;
        try {
            // The listing is gathered in the extracted-files list, so this call replaces the names
            // of the last extraction: get_ExtractedFiles afterwards shows the archive's contents.
            extracted_.clear();
            if (listContents() == 1) *name = extracted_.front().copy();
            return S_OK;
        } catch (...) {
            // Listing and copying names can throw; the exception must end here, since it may not
            // cross a COM method.
            return E_FAIL;
        }
    }

  protected:
    ~CCompress() = default;

    // Succeeds even when the control cannot be created. The methods that need it then answer
    // E_UNEXPECTED, while AddFileSpec and the memory switch go on working.
    HRESULT finalConstruct() {
        if (FAILED(com::createInstance(zipctl::CLSID_ZipControl, control_)) || !control_) {
            control_.reset();  // the object lives on without a control
            return S_OK;
        }
        control_->put_Options(kControlOptions);
        if (com::Ptr<IConnectionPointContainer> points = control_.as<IConnectionPointContainer>()) {
            if (SUCCEEDED(com::create(sink_)) &&
                SUCCEEDED(points->FindConnectionPoint(iidOf<_IZipControlEvents>(), point_.put()))) {
                // Attached before Advise, so that the sink already knows its owner when the first
                // event can arrive. If Advise fails, the cookie goes back to 0, which finalRelease
                // reads as "nothing to disconnect", and the object carries on without events.
                sink_->attach(this);
                if (FAILED(point_->Advise(sink_->controllingUnknown(), &cookie_))) cookie_ = 0;
            }
        }
        // Starting values, set after the options; their results are not looked at. Level, cleanup,
        // spanning and method can be changed later through properties, whereas kept paths and
        // overwriting have no property in this class and stay on.
        put_CompressionFactor(6);
        control_->put_DeleteAfter(VARIANT_FALSE);
        control_->put_Spanning(VARIANT_FALSE);
        control_->put_CompressionMethod(zipctl::ZIP_METHOD_DEFLATE);
        control_->put_PreservePaths(VARIANT_TRUE);
        control_->put_Overwrite(VARIANT_TRUE);
        return S_OK;
    }

    void finalRelease() {
        // The order matters: first the connection is ended, then the sink loses its pointer to
        // this object, and the data its callbacks write to is cleared after that. The detach is
        // needed besides Unadvise because someone else may still hold a reference on the sink,
        // which would then outlive its owner.
        if (point_ && cookie_) point_->Unadvise(cookie_);
        if (sink_) sink_->detach();
        memoryFile_.clear();
        specs_.clear();
        extracted_.clear();
        point_.reset();
        sink_.reset();
        control_.reset();
    }

  private:
    // SinkOwner
    bool extractsToMemory() const override { return extractToMemory_; }
    // Stores a copy, because the list is read by get_ExtractedFiles after the event and its string
    // are gone.
    void fileExtracted(BSTR name) override { extracted_.push_back(Bstr::copyOf(name)); }
    // VariantCopyInd follows a by-reference variant to the value itself, so what is kept does not
    // point into the event sender's memory. Each arrival replaces the one before.
    void memoryFileArrived(const VARIANT& data) override {
        memoryFile_.clear();
        VariantCopyInd(memoryFile_.ptr(), &data);
    }
    VARIANT_BOOL insertDisk(int32_t disk) override { return askForDisk(disk); }

    // Carries the shared checks of the plain getters: a missing control is reported before a null
    // pointer, and whatever failure the control gives becomes E_FAIL. get_ArchiveName, for
    // instance, is this call with `get_ZipFile`.
    template <class T>
    HRESULT getFromControl(HRESULT (IZipControl::*get)(T*), T* out) {
        if (!control_) return E_UNEXPECTED;
        if (!out) return E_POINTER;
        return SUCCEEDED((control_.get()->*get)(out)) ? S_OK : E_FAIL;
    }
    template <class T>
    HRESULT putToControl(HRESULT (IZipControl::*put)(T), T value) {
        if (!control_) return E_UNEXPECTED;
        return SUCCEEDED((control_.get()->*put)(value)) ? S_OK : E_FAIL;
    }
    // Callers must have checked `control_` first. The control's result is not looked at: if it
    // fails without writing a text, the answer is an empty string, which the callers treat like a
    // name that was not set.
    Bstr controlText(HRESULT (IZipControl::*get)(BSTR*)) {
        Bstr text;
        (control_.get()->*get)(text.out());
        return text;
    }
    bool archiveNameEmpty() { return controlText(&IZipControl::get_ZipFile).empty(); }

    // A null array from `arrayOfStrings` is the sign of failure. An array handed out belongs to
    // the caller, as COM out-parameters do.
    static HRESULT listOut(const std::vector<Bstr>& list, SAFEARRAY** out) {
        if (!out) return E_POINTER;
        *out = arrayOfStrings(list);
        return *out ? S_OK : E_FAIL;
    }

    // A zip, unzip or listing call's outcome: its own failure, else E_FAIL for a non-zero
    // result code (after asking for the code's text, which is not used).
    HRESULT checked(HRESULT hr, int32_t code) {
        // The call's own failure comes first, since the result code says something just when the
        // call went through.
        if (FAILED(hr)) return hr;
        if (code != zipctl::ZR_OK) {
            Bstr text;
            control_->ResultText(code, text.out());
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT zipAndCheck() {
        int32_t code = zipctl::ZR_OK;
        const HRESULT hr = control_->Zip(&code);
        // Folds both kinds of failure into one, so Compress and CompressSingleFile report E_FAIL
        // whatever the control answered.
        return FAILED(checked(hr, code)) ? E_FAIL : S_OK;
    }

    HRESULT unzipAndFinish(ExtractResultEnum* result) {
        int32_t code = zipctl::ZR_OK;
        const HRESULT hr = control_->Unzip(&code);
        if (FAILED(checked(hr, code))) return E_FAIL;
        *result = ExtractSuccess;
        VARIANT_BOOL cleanup = VARIANT_FALSE;
        // Reached after a successful unzip, so a failed extraction does not cost the archive. With
        // cleanup on, it is the archive itself that goes; `result` is already ExtractSuccess, and
        // a delete that fails changes neither it nor the returned S_OK.
        if (SUCCEEDED(get_FileCleanup(&cleanup)) && cleanup) {
            const Bstr archive = controlText(&IZipControl::get_ZipFile);
            std::error_code ignored;  // the outcome of the delete is not checked
            // The overload with an error code reports a failed delete through `ignored` instead of
            // throwing.
            if (!archive.empty())
                std::filesystem::remove(win::toNativePath(archive.view()), ignored);
        }
        return S_OK;
    }

    // Lists the archive's contents into the extracted-files list; the count, or -1 when the
    // control failed.
    int32_t listContents() {
        com::Ptr<IZipContents> contents;
        int32_t code = zipctl::ZR_OK;
        const HRESULT hr = control_->ListContents(contents.put(), &code);
        if (FAILED(checked(hr, code)) || !contents) return -1;
        int32_t count = 0;
        com::check(contents->get_Count(&count));
        // The control numbers its items from 1, so three files are items 1, 2 and 3. Names are
        // appended, which is why the callers clear `extracted_` beforehand. An empty archive gives
        // 0, distinct from the -1 of a failed listing.
        for (int32_t i = 1; i <= count; ++i) {
            com::Ptr<IZipContentItem> item;
            com::check(contents->get_Item(i, item.put()));
            Bstr name;
            com::check(item->get_FileName(name.out()));
            extracted_.push_back(std::move(name));
        }
        return count;
    }

    // Null when creation failed; methods test it before use.
    com::Ptr<IZipControl> control_;
    com::Ptr<CCompressEventSink> sink_;
    com::Ptr<IConnectionPoint> point_;
    // 0 stands for "no event connection".
    uint32_t cookie_ = 0;
    // Patterns as the caller gave them; they survive Compress and Extract, so a second run uses
    // them again.
    std::vector<Bstr> specs_;
    std::vector<Bstr> extracted_;
    bool extractToMemory_ = false;
    com::Variant memoryFile_;
};

}  // namespace
}  // namespace squeezel

KAVO_COM_MODULE(com::creatable<squeezel::CCompress>());
