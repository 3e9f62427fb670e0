// The compression component (Squeezel): packs files into a zip archive and unpacks them to a
// folder or, for an archive of one file, into memory, by driving the zip control
// (zip/control.h) through COM. Coclass `Compress`, ProgIDs "Halvard.Compress.1" and
// "Halvard.Compress"; a new object, with its own control, per creation.
//
// - Without a control (it could not be created) every method that needs one answers
//   E_UNEXPECTED; AddFileSpec, get_ExtractedFiles, ExtractToMemory and get_MemoryFile still
//   work.
// - The component sets no error information: E_POINTER for the missing pointers its methods
//   name, E_FAIL for every other failure (a control that refuses, a non-zero result code).
// - Compress and CompressSingleFile hand the control each pattern as "./<pattern>" unless it has a
//   drive or a folder that starts with '\' or '/' ("." is put before those: ".\data\a.txt");
//   extraction hands the specs as they are, "*.*" when there are none.
// - During an unzip every file the control does not skip is added to the extracted-files
//   list; with ExtractToMemory the archive must hold exactly one file, whose bytes
//   (VT_ARRAY | VT_UI1) become the memory file.
// - When the control asks for a disk, the component posts a synchronous request message
//   (Identifier 1, Originator MSG_ORIG_COMPRESSION, MSGREQ_INFORMATION, parameter
//   "Disk Number") through the message manager; a Response of MSGRT_OK answers "inserted",
//   anything else (or a failure on the way) "not inserted".
// - One thread uses an object at a time (threading model "Apartment"); it has no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/safearray.h"

enum tagExtractResultEnum : int32_t {
    ExtractSuccess = 0,
    ExtractUnknownError = 1,
    ExtractInsufficientDiskSpace = 2,  // never produced
};
using ExtractResultEnum = tagExtractResultEnum;

enum tagCompressionAlorithmEnum : int32_t {
    zip = 0,
};
using CompressionAlgorithmEnum = tagCompressionAlorithmEnum;

// Dual; DISPIDs 1..18 in slot order.
struct IQzCompression : IDispatch {
    virtual HRESULT AddFileSpec(BSTR bstrFileSpec) = 0;
    virtual HRESULT Compress() = 0;
    virtual HRESULT Extract(ExtractResultEnum* result) = 0;
    virtual HRESULT CompressSingleFile(BSTR bstrFileName) = 0;
    virtual HRESULT ExtractSingleFile(BSTR bstrFileName, ExtractResultEnum* result) = 0;
    virtual HRESULT get_MemoryFile(VARIANT* pMemoryFile) = 0;
    virtual HRESULT get_ExtractedFiles(SAFEARRAY** ppFileList) = 0;
    virtual HRESULT get_ArchiveName(BSTR* pPath) = 0;
    virtual HRESULT put_ArchiveName(BSTR path) = 0;
    virtual HRESULT get_FileSpecs(SAFEARRAY** ppFileSpecs) = 0;
    virtual HRESULT put_FileSpecs(SAFEARRAY* fileSpecs) = 0;
    virtual HRESULT get_ExtractLocation(BSTR* pPath) = 0;
    virtual HRESULT put_ExtractLocation(BSTR path) = 0;
    virtual HRESULT get_CompressionFactor(int32_t* pFactor) = 0;
    virtual HRESULT put_CompressionFactor(int32_t factor) = 0;
    virtual HRESULT get_Password(BSTR* pPassword) = 0;
    virtual HRESULT put_Password(BSTR password) = 0;
    virtual HRESULT get_FileCleanup(VARIANT_BOOL* pvbWillCleanup) = 0;
    virtual HRESULT put_FileCleanup(VARIANT_BOOL willCleanup) = 0;
    virtual HRESULT get_TempPath(BSTR* pPath) = 0;
    virtual HRESULT put_TempPath(BSTR path) = 0;
    virtual HRESULT get_ExtractToMemory(VARIANT_BOOL* pvbIsMemoryExtracted) = 0;
    virtual HRESULT put_ExtractToMemory(VARIANT_BOOL isMemoryExtracted) = 0;
    virtual HRESULT get_SpanDisk(VARIANT_BOOL* pvbIsSpanningDisk) = 0;
    virtual HRESULT put_SpanDisk(VARIANT_BOOL isSpanningDisk) = 0;
    virtual HRESULT get_Algorithm(CompressionAlgorithmEnum* Algorithm) = 0;
    virtual HRESULT put_Algorithm(CompressionAlgorithmEnum Algorithm) = 0;
    virtual HRESULT GetExportedFileName(BSTR* pbstrFileName) = 0;

  protected:
    ~IQzCompression() = default;
};
KAVO_DECLARE_IID(IQzCompression, "C2AA49D5-4384-46DE-AA4E-EC5BF68D1C27");
// The automation binder has no SAFEARRAY parameters, so the three list members are bound by
// hand (kernel::detail below); every other member goes through the usual table.
namespace kernel::detail {

// get_ExtractedFiles / get_FileSpecs: no argument, the array as VT_ARRAY | VT_BSTR.
template <HRESULT (IQzCompression::*Get)(SAFEARRAY**)>
HRESULT invokeListGet(void* object, com::DispatchCall& call) {
    if (call.params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    SAFEARRAY* list = nullptr;
    call.memberCalled = true;
    const HRESULT hr = (static_cast<IQzCompression*>(object)->*Get)(&list);
    if (SUCCEEDED(hr) && call.result) {
        call.result->vt = VT_ARRAY | VT_BSTR;
        call.result->parray = list;
    } else if (SUCCEEDED(hr)) {
        SafeArrayDestroy(list);
    }
    return hr;
}

// FileSpecs put: one VT_ARRAY | VT_BSTR argument (also by reference).
inline HRESULT invokeFileSpecsPut(void* object, com::DispatchCall& call) {
    if (call.params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    const VARIANT& arg = *call.arg(0);
    SAFEARRAY* list = nullptr;
    if (arg.vt == (VT_ARRAY | VT_BSTR))
        list = arg.parray;
    else if (arg.vt == (VT_BYREF | VT_ARRAY | VT_BSTR) && arg.pparray)
        list = *arg.pparray;
    else
        return DISP_E_TYPEMISMATCH;
    call.memberCalled = true;
    return static_cast<IQzCompression*>(object)->put_FileSpecs(list);
}

inline com::DispatchTable compressionTable() {
    com::DispatchTable bound = com::makeDispatchTable<IQzCompression>(
        com::method<&IQzCompression::AddFileSpec>("AddFileSpec", 1),
        com::method<&IQzCompression::Compress>("Compress", 2),
        com::method<&IQzCompression::Extract>("Extract", 3),
        com::method<&IQzCompression::CompressSingleFile>("CompressSingleFile", 4),
        com::method<&IQzCompression::ExtractSingleFile>("ExtractSingleFile", 5),
        com::method<&IQzCompression::get_MemoryFile>("get_MemoryFile", 6),
        com::get<&IQzCompression::get_ArchiveName>("ArchiveName", 8),
        com::put<&IQzCompression::put_ArchiveName>("ArchiveName", 8),
        com::get<&IQzCompression::get_ExtractLocation>("ExtractLocation", 10),
        com::put<&IQzCompression::put_ExtractLocation>("ExtractLocation", 10),
        com::get<&IQzCompression::get_CompressionFactor>("CompressionFactor", 11),
        com::put<&IQzCompression::put_CompressionFactor>("CompressionFactor", 11),
        com::get<&IQzCompression::get_Password>("Password", 12),
        com::put<&IQzCompression::put_Password>("Password", 12),
        com::get<&IQzCompression::get_FileCleanup>("FileCleanup", 13, VT_BOOL),
        com::put<&IQzCompression::put_FileCleanup>("FileCleanup", 13),
        com::get<&IQzCompression::get_TempPath>("TempPath", 14),
        com::put<&IQzCompression::put_TempPath>("TempPath", 14),
        com::get<&IQzCompression::get_ExtractToMemory>("ExtractToMemory", 15, VT_BOOL),
        com::put<&IQzCompression::put_ExtractToMemory>("ExtractToMemory", 15),
        com::get<&IQzCompression::get_SpanDisk>("SpanDisk", 16, VT_BOOL),
        com::put<&IQzCompression::put_SpanDisk>("SpanDisk", 16),
        com::get<&IQzCompression::get_Algorithm>("Algorithm", 17),
        com::put<&IQzCompression::put_Algorithm>("Algorithm", 17),
        com::method<&IQzCompression::GetExportedFileName>("GetExportedFileName", 18));
    std::vector<com::DispatchMember> all(bound.members().begin(), bound.members().end());
    all.push_back({"get_ExtractedFiles", 7, DISPATCH_METHOD, 0, VT_EMPTY,
                   &invokeListGet<&IQzCompression::get_ExtractedFiles>});
    all.push_back({"FileSpecs", 9, DISPATCH_PROPERTYGET, 0, VT_EMPTY,
                   &invokeListGet<&IQzCompression::get_FileSpecs>});
    all.push_back({"FileSpecs", 9, DISPATCH_PROPERTYPUT, 1, VT_EMPTY, &invokeFileSpecsPut});
    return com::DispatchTable(std::move(all));
}

}  // namespace kernel::detail

template <>
struct com::DispatchTableOf<IQzCompression> {
    static constexpr bool defined = true;
    [[gnu::visibility("hidden")]] static const com::DispatchTable& get() {
        static const com::DispatchTable table = kernel::detail::compressionTable();
        return table;
    }
};

namespace kernel {

inline constexpr CLSID CLSID_Compress = com::makeGuid("A0FA1DC6-D69A-4378-805B-E079C4A6AB1C");
// Type library QzLSqueezel.
inline constexpr GUID LIBID_QzLSqueezel = com::makeGuid("22E49B78-86C2-4FED-BEBF-3B3B918DA81D");

}  // namespace kernel
