// The zip control's class (CLSID_ZipControl): properties kept as given, the three runs handed
// to the archive code with a ZipJob, its callbacks fired as _IZipControlEvents. No lock: one
// thread uses an object at a time (threading model "Apartment").
#pragma once

#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/registration.h"
#include "zip/control.h"
#include "zip_job.h"

namespace zipctl {

// Most accessors go through the four small helpers below. The setters declared without a body here
// either validate or parse their input, and the methods that run archive work read the properties
// only through job().
class ZipControl
    : public com::Object<ZipControl, IZipControl, com::ConnectionPoints<_IZipControlEvents>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_ZipControl, "", "", "Zip Control", "Apartment"};

    HRESULT get_ZipFile(BSTR* path) override { return getText(zipFile_, path); }
    HRESULT put_ZipFile(BSTR path) override { return putText(zipFile_, path); }
    HRESULT get_ExtractFolder(BSTR* path) override { return getText(extractFolder_, path); }
    HRESULT put_ExtractFolder(BSTR path) override { return putText(extractFolder_, path); }
    HRESULT get_CompressionLevel(int32_t* level) override { return getValue(level_, level); }
    // Accepts 0 to 9 and answers E_INVALIDARG otherwise.
    HRESULT put_CompressionLevel(int32_t level) override;
    HRESULT get_Password(BSTR* password) override { return getText(password_, password); }
    HRESULT put_Password(BSTR password) override { return putText(password_, password); }
    HRESULT get_DeleteAfter(VARIANT_BOOL* on) override { return getValue(deleteAfter_, on); }
    HRESULT put_DeleteAfter(VARIANT_BOOL on) override { return putValue(deleteAfter_, on); }
    HRESULT get_TempFolder(BSTR* path) override { return getText(tempFolder_, path); }
    HRESULT put_TempFolder(BSTR path) override { return putText(tempFolder_, path); }
    HRESULT get_UseTempFolder(VARIANT_BOOL* on) override { return getValue(useTempFolder_, on); }
    HRESULT put_UseTempFolder(VARIANT_BOOL on) override { return putValue(useTempFolder_, on); }
    HRESULT get_Spanning(VARIANT_BOOL* on) override { return getValue(spanning_, on); }
    HRESULT put_Spanning(VARIANT_BOOL on) override { return putValue(spanning_, on); }
    HRESULT get_CompressionMethod(int32_t* method) override { return getValue(method_, method); }
    // Takes only the store and deflate methods, so method_ never holds another value.
    HRESULT put_CompressionMethod(int32_t method) override;
    HRESULT get_FilesToProcess(BSTR* list) override;
    // Takes one entry per line and replaces the list; AddFileToProcess appends to it instead.
    HRESULT put_FilesToProcess(BSTR list) override;
    HRESULT AddFileToProcess(BSTR entry) override;
    HRESULT Zip(int32_t* result) override;
    // S_OK doesn't mean the files were extracted: callers must look at `result` as well.
    HRESULT Unzip(int32_t* result) override;
    HRESULT ListContents(IZipContents** contents, int32_t* result) override;
    HRESULT ResultText(int32_t result, BSTR* text) override;
    HRESULT get_Options(int32_t* options) override { return getValue(options_, options); }
    HRESULT put_Options(int32_t options) override { return putValue(options_, options); }
    HRESULT get_PreservePaths(VARIANT_BOOL* on) override { return getValue(preservePaths_, on); }
    HRESULT put_PreservePaths(VARIANT_BOOL on) override { return putValue(preservePaths_, on); }
    HRESULT get_Overwrite(VARIANT_BOOL* on) override { return getValue(overwrite_, on); }
    HRESULT put_Overwrite(VARIANT_BOOL on) override { return putValue(overwrite_, on); }

  protected:
    // Protected so that clients let go of the object through Release, never through delete.
    ~ZipControl() = default;

  private:
    // Defined in the .cpp file. Being nested, it may use this class's private and protected
    // members when it fires events.
    class EventBridge;

    // Hands out a fresh copy that the caller frees with SysFreeString; later changes to the
    // property don't affect it.
    static HRESULT getText(const com::Bstr& value, BSTR* out) {
        if (!out) return E_POINTER;
        *out = value.copy();
        return S_OK;
    }
    // Copies the text, since an incoming BSTR still belongs to the caller and may be freed as soon
    // as the call returns.
    static HRESULT putText(com::Bstr& value, BSTR text) {
        value = com::Bstr::copyOf(text);
        return S_OK;
    }
    // T is deduced from both arguments, so the property's type and the out parameter's must be the
    // same; a mismatch fails to compile instead of converting silently.
    template <class T>
    static HRESULT getValue(const T& value, T* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    template <class T>
    static HRESULT putValue(T& value, T given) {
        // Stored without a check. Flags keep the exact value given, and job() later treats
        // anything but VARIANT_FALSE as true.
        value = given;
        return S_OK;
    }

    // Collects the current properties for one run, converting paths to native form and flags to
    // bool. A new property that should affect runs has to be copied there too.
    ZipJob job() const;

    // The path texts are kept as the client wrote them, so the getters return them unchanged;
    // conversion happens anew for each run.
    com::Bstr zipFile_;
    com::Bstr extractFolder_;
    com::Bstr password_;
    com::Bstr tempFolder_;
    std::vector<std::string> files_;  // UTF-8
    // Must stay within the 0 to 9 that put_CompressionLevel enforces, as the default doesn't pass
    // through that check.
    int32_t level_ = 6;
    int32_t method_ = ZIP_METHOD_DEFLATE;
    int32_t options_ = 0;
    VARIANT_BOOL deleteAfter_ = VARIANT_FALSE;
    VARIANT_BOOL useTempFolder_ = VARIANT_FALSE;
    VARIANT_BOOL spanning_ = VARIANT_FALSE;
    // This and overwriting are the two flags that start out on: without further settings,
    // extraction recreates the stored folders and replaces existing files.
    VARIANT_BOOL preservePaths_ = VARIANT_TRUE;
    VARIANT_BOOL overwrite_ = VARIANT_TRUE;
};

}  // namespace zipctl
