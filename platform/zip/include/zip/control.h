// The zip control: the outside component that packs files into zip archives and unpacks them,
// reached through COM by its CLSID (it has no ProgID). The compression component drives it.
//
// One object is one job description: the archive (`ZipFile`), the files to process, the
// extraction folder and the options; `Zip`, `Unzip` and `ListContents` run it and answer a
// result code (ZipResult; 0 is success, `ResultText` gives the text of any code). The object
// has no lock: one thread uses it at a time, and the events fire on that thread, inside the
// call that raised them.
//
// - Zip adds the files of the files-to-process list to the archive (created when missing,
//   entries of the same name replaced). An entry of the list is a Windows-style path
//   ("./logs\a.txt", "C:\data\*.log"), relative to the current folder unless it has a drive,
//   whose name part may hold the wildcards * and ? (regular files of that one folder, case
//   ignored). With `PreservePaths` the entry keeps the path as given, less its drive, its root
//   and its "." and ".." steps ("logs/a.txt", "data/x.log"); without, only the file name.
//   A named file that cannot be read fails the whole call; nothing matched is ZR_NOTHING_TO_DO;
//   the archive itself is never taken in.
//   With a `Password` every entry added is encrypted (AES-256); `CompressionMethod` 8 deflates
//   at `CompressionLevel` (0 stores), 0 stores. With `DeleteAfter` the added source files are
//   deleted once the archive is written. With `UseTempFolder` the archive is built in
//   `TempFolder` (the install root's temp folder when that is empty) and moved into place.
// - Unzip extracts the entries that match the list (wildcards against the whole name when the
//   pattern has a folder, else against the file name; "*.*" and an empty list take every
//   entry). Before each file it fires ZIPEVENT_PREPROCESS_FILE, whose sink may skip the file
//   or send it to memory (ZIPEVENT_FILE_IN_MEMORY delivers its bytes) instead of to
//   `ExtractFolder` (created when missing). A name that would land outside the extraction
//   folder (an absolute name, a drive, a ".." step) and a symbolic-link entry make the whole
//   call fail with ZR_UNSAFE_NAME before anything is written; existing symbolic links below
//   the folder are never followed. A file is written beside its target and renamed into place
//   only when complete, so a failed read leaves no partial file. Without `Overwrite` an
//   existing file is kept and reported through ZIPEVENT_WARNING.
// - ListContents gives the file entries (not folders) that match the list (all when empty).
// - With `Spanning` set, Zip and Unzip first ask for the disk through ZIPEVENT_INSERT_DISK
//   (disk 1: archives are written to and read from one medium); a sink that answers
//   VARIANT_FALSE (or no sink) ends the call with ZR_DISK_NOT_INSERTED.
// - `Options` is kept and read back; no bit of it changes what the control does.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// One file entry of a listing.
struct IZipContentItem : IDispatch {
    virtual HRESULT get_FileName(BSTR* name) = 0;
    virtual HRESULT get_Size(double* bytes) = 0;  // uncompressed size
    virtual HRESULT get_Encrypted(VARIANT_BOOL* encrypted) = 0;

  protected:
    ~IZipContentItem() = default;
};
KAVO_DECLARE_IID(IZipContentItem, "4C1E8A52-7D0B-4F36-9E21-5A8B6C3D2E10");
KAVO_DISPATCH_TABLE(IZipContentItem, com::get<&IZipContentItem::get_FileName>("FileName", 1),
                    com::get<&IZipContentItem::get_Size>("Size", 2),
                    com::get<&IZipContentItem::get_Encrypted>("Encrypted", 3, VT_BOOL));

// A listing: items 1 to Count.
struct IZipContents : IDispatch {
    virtual HRESULT get_Count(int32_t* count) = 0;
    // DISP_E_BADINDEX outside 1..Count.
    virtual HRESULT get_Item(int32_t index, IZipContentItem** item) = 0;

  protected:
    ~IZipContents() = default;
};
KAVO_DECLARE_IID(IZipContents, "4C1E8A53-7D0B-4F36-9E21-5A8B6C3D2E10");
KAVO_DISPATCH_TABLE(IZipContents, com::get<&IZipContents::get_Count>("Count", 1),
                    com::get<&IZipContents::get_Item>("Item", 0));

// The control's dual interface. Flags read back as stored; any non-zero value counts as set.
struct IZipControl : IDispatch {
    virtual HRESULT get_ZipFile(BSTR* path) = 0;
    virtual HRESULT put_ZipFile(BSTR path) = 0;
    virtual HRESULT get_ExtractFolder(BSTR* path) = 0;
    virtual HRESULT put_ExtractFolder(BSTR path) = 0;
    virtual HRESULT get_CompressionLevel(int32_t* level) = 0;
    virtual HRESULT put_CompressionLevel(int32_t level) = 0;  // 0..9, else E_INVALIDARG
    virtual HRESULT get_Password(BSTR* password) = 0;
    virtual HRESULT put_Password(BSTR password) = 0;
    virtual HRESULT get_DeleteAfter(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_DeleteAfter(VARIANT_BOOL on) = 0;
    virtual HRESULT get_TempFolder(BSTR* path) = 0;
    virtual HRESULT put_TempFolder(BSTR path) = 0;
    virtual HRESULT get_UseTempFolder(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_UseTempFolder(VARIANT_BOOL on) = 0;
    virtual HRESULT get_Spanning(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_Spanning(VARIANT_BOOL on) = 0;
    virtual HRESULT get_CompressionMethod(int32_t* method) = 0;
    virtual HRESULT put_CompressionMethod(int32_t method) = 0;  // 0 or 8, else E_INVALIDARG
    // The list as one text, entries separated by CR LF; putting a text replaces the list with
    // its lines (the empty text empties it).
    virtual HRESULT get_FilesToProcess(BSTR* list) = 0;
    virtual HRESULT put_FilesToProcess(BSTR list) = 0;
    // Appends one entry; null or empty gives E_INVALIDARG.
    virtual HRESULT AddFileToProcess(BSTR entry) = 0;
    virtual HRESULT Zip(int32_t* result) = 0;
    virtual HRESULT Unzip(int32_t* result) = 0;
    // `contents` is null unless the result is ZR_OK.
    virtual HRESULT ListContents(IZipContents** contents, int32_t* result) = 0;
    virtual HRESULT ResultText(int32_t result, BSTR* text) = 0;
    virtual HRESULT get_Options(int32_t* options) = 0;
    virtual HRESULT put_Options(int32_t options) = 0;
    virtual HRESULT get_PreservePaths(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_PreservePaths(VARIANT_BOOL on) = 0;
    virtual HRESULT get_Overwrite(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_Overwrite(VARIANT_BOOL on) = 0;

  protected:
    ~IZipControl() = default;
};
KAVO_DECLARE_IID(IZipControl, "4C1E8A51-7D0B-4F36-9E21-5A8B6C3D2E10");
KAVO_DISPATCH_TABLE(IZipControl, com::get<&IZipControl::get_ZipFile>("ZipFile", 1),
                    com::put<&IZipControl::put_ZipFile>("ZipFile", 1),
                    com::get<&IZipControl::get_ExtractFolder>("ExtractFolder", 2),
                    com::put<&IZipControl::put_ExtractFolder>("ExtractFolder", 2),
                    com::get<&IZipControl::get_CompressionLevel>("CompressionLevel", 3),
                    com::put<&IZipControl::put_CompressionLevel>("CompressionLevel", 3),
                    com::get<&IZipControl::get_Password>("Password", 4),
                    com::put<&IZipControl::put_Password>("Password", 4),
                    com::get<&IZipControl::get_DeleteAfter>("DeleteAfter", 5, VT_BOOL),
                    com::put<&IZipControl::put_DeleteAfter>("DeleteAfter", 5),
                    com::get<&IZipControl::get_TempFolder>("TempFolder", 6),
                    com::put<&IZipControl::put_TempFolder>("TempFolder", 6),
                    com::get<&IZipControl::get_UseTempFolder>("UseTempFolder", 7, VT_BOOL),
                    com::put<&IZipControl::put_UseTempFolder>("UseTempFolder", 7),
                    com::get<&IZipControl::get_Spanning>("Spanning", 8, VT_BOOL),
                    com::put<&IZipControl::put_Spanning>("Spanning", 8),
                    com::get<&IZipControl::get_CompressionMethod>("CompressionMethod", 9),
                    com::put<&IZipControl::put_CompressionMethod>("CompressionMethod", 9),
                    com::get<&IZipControl::get_FilesToProcess>("FilesToProcess", 10),
                    com::put<&IZipControl::put_FilesToProcess>("FilesToProcess", 10),
                    com::method<&IZipControl::AddFileToProcess>("AddFileToProcess", 11),
                    com::method<&IZipControl::Zip>("Zip", 12),
                    com::method<&IZipControl::Unzip>("Unzip", 13),
                    com::method<&IZipControl::ListContents>("ListContents", 14),
                    com::method<&IZipControl::ResultText>("ResultText", 15),
                    com::get<&IZipControl::get_Options>("Options", 16),
                    com::put<&IZipControl::put_Options>("Options", 16),
                    com::get<&IZipControl::get_PreservePaths>("PreservePaths", 17, VT_BOOL),
                    com::put<&IZipControl::put_PreservePaths>("PreservePaths", 17),
                    com::get<&IZipControl::get_Overwrite>("Overwrite", 18, VT_BOOL),
                    com::put<&IZipControl::put_Overwrite>("Overwrite", 18));

// The control's events: a dispatch interface, called through Invoke with the arguments below
// (by-reference ones as VT_BYREF of their type).
struct _IZipControlEvents : IDispatch {
  protected:
    ~_IZipControlEvents() = default;
};
KAVO_DECLARE_IID(_IZipControlEvents, "DB797691-40E0-11D2-9BD5-0060082AE372");

namespace zipctl {

// Before each file that Unzip takes, 18 arguments:
//   1 archive (BSTR)             2 entry index, 0-based (I4)   3 file name (BSTR, by ref)
//   4 comment (BSTR)             5 size (R8)                   6 compressed size (R8)
//   7 compression method (I4)    8 encrypted (BOOL)            9 CRC-32 (I4)
//  10 modified (DATE)           11 attributes (I4)            12 extraction folder (BSTR)
//  13 disk (I4)                 14 entries taken (I4)         15 skip (BOOL, by ref, FALSE)
//  16 overwrite (BOOL)          17 preserve paths (BOOL)      18 destination (I4, by ref)
// The control reads back 15 (VARIANT_TRUE skips the file) and 18 (ZIP_DEST_DISK or
// ZIP_DEST_MEMORY); a change of the name is not taken.
inline constexpr DISPID ZIPEVENT_PREPROCESS_FILE = 6005;
// A file unzipped into memory: name (BSTR), data (VARIANT by ref: VT_ARRAY | VT_UI1 holding
// the whole file), complete (BOOL, always VARIANT_TRUE: one event per file).
inline constexpr DISPID ZIPEVENT_FILE_IN_MEMORY = 6006;
// Something the control passed over: name (BSTR), the ZipResult saying why (I4).
inline constexpr DISPID ZIPEVENT_WARNING = 6103;
// Insert a disk: disk number (I4), inserted (BOOL, by ref, FALSE until a sink says TRUE).
inline constexpr DISPID ZIPEVENT_INSERT_DISK = 6200;

inline constexpr int32_t ZIP_DEST_DISK = 0;
inline constexpr int32_t ZIP_DEST_MEMORY = 1;

// CompressionMethod values.
inline constexpr int32_t ZIP_METHOD_STORE = 0;
inline constexpr int32_t ZIP_METHOD_DEFLATE = 8;

enum ZipResult : int32_t {
    ZR_OK = 0,
    ZR_NOTHING_TO_DO = 1,
    ZR_NO_ARCHIVE_NAME = 2,
    ZR_OPEN_ARCHIVE = 3,
    ZR_NOT_AN_ARCHIVE = 4,
    ZR_READ_FILE = 5,
    ZR_WRITE_FILE = 6,
    ZR_WRITE_ARCHIVE = 7,
    ZR_PASSWORD = 8,
    ZR_UNSUPPORTED = 9,
    ZR_DISK_NOT_INSERTED = 10,
    ZR_UNSAFE_NAME = 11,
    ZR_NO_EXTRACT_FOLDER = 12,
    ZR_DAMAGED = 13,
    ZR_FILE_EXISTS = 14,
};

// The control's class; registered without a ProgID, threading model "Apartment".
inline constexpr CLSID CLSID_ZipControl = com::makeGuid("DB797690-40E0-11D2-9BD5-0060082AE372");

}  // namespace zipctl
