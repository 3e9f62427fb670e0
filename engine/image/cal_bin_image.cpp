// The calibration image component; see cal_bin_image.h.
#include "cal_bin_image.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cal_bin_image_wend20.h"
#include "cal_bin_image_wend38.h"
#include "cal_bin_image_wend45.h"
#include "base/text.h"
#include "com/activation.h"
#include "com/safearray.h"
#include "com/stream.h"
#include "configuration_xml.h"
#include "hex_record.h"
#include "image/cal_bin_image_messages.h"
#include "kernel/error_report.h"
#include "util/file_checksum.h"
#include "util/module_version_info.h"
#include "util/stream_reader.h"
#include "win/install_root.h"
#include "win/library.h"

namespace image {
namespace {

// Text-file stream modes: an existing file for reading; a file created or truncated.
constexpr uint32_t kOpenForReading = 32;
constexpr uint32_t kCreateForWriting = 33;
// The tree node name AttachToTree falls back on when its caller gives none.
constexpr char kCalHeadersGroup[] = "CalHeaders";

// Passes its own address, so that the library is looked for beside the module that holds this code
// and not beside the program that loaded it.
std::string ownProductVersion() {
    const std::filesystem::path file =
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&ownProductVersion)) /
        win::nativeLibraryNames("LUMBRIX.DLL").front();
    return util::ModuleVersionInfo(file, nullptr, nullptr).productVersion;
}

// File names stay wide text on their way to the file system, so that no letter is lost.
bool canRead(std::u16string_view name) {
    return ::access(win::toNativePath(name).c_str(), R_OK) == 0;
}

// True also for a file the user may not read or write; WriteFile needs that difference to tell
// "already there" from "not writable".
bool exists(std::u16string_view name) {
    return ::access(win::toNativePath(name).c_str(), F_OK) == 0;
}

// A missing file answers false too, so the result means "no permission" only after `exists` has
// answered true.
bool canWrite(std::u16string_view name) {
    return ::access(win::toNativePath(name).c_str(), W_OK) == 0;
}

// The file opened through a text-file stream; the HRESULT of the open.
HRESULT openFile(std::u16string_view name, uint32_t mode, com::Ptr<IPersistFile>& file) {
    // Load opens the file in both modes; even a file to be written is created through it, not
    // through Save. When Load fails, `file` still holds the stream object, and the caller releases
    // it.
    HRESULT hr = com::createInstance("Halvard.Scrivel", file);
    if (FAILED(hr)) return hr;
    const com::Bstr wide(name);
    return file->Load(wide.get(), mode);
}

// The whole file in memory: the checks and the load walk it three times and ask the position
// of many lines, which on the file itself would each be a system call. Null when a read fails.
com::Ptr<IStream> inMemory(IPersistFile* file) {
    com::Ptr<IStream> stream = com::Ptr<IPersistFile>(file).as<IStream>();
    if (!stream) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        uint32_t got = 0;
        // A read may deliver less than the chunk, so the loop goes on until a read gives 0 bytes.
        // A failure in the middle drops what was collected, and no caller sees half a file.
        if (FAILED(stream->Read(chunk, sizeof chunk, &got))) return nullptr;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return com::makeMemoryStream(bytes);
}

// Each reader or check leaves the stream somewhere past the start, so the next user has to begin
// with this call.
void rewind(IStream* stream) {
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

// Everything in `from`, from its start, written to `to`; false when a read or write fails.
bool copyAll(IStream* from, IStream* to) {
    // `from` may stand anywhere, as it is rewound first; `to` is written from its current
    // position. A write that takes fewer bytes than offered counts as a failure, so a full disk
    // cannot pass for success.
    rewind(from);
    uint8_t chunk[65536];
    for (;;) {
        uint32_t got = 0;
        if (FAILED(from->Read(chunk, sizeof chunk, &got))) return false;
        if (got == 0) return true;
        uint32_t written = 0;
        if (FAILED(to->Write(chunk, got, &written)) || written != got) return false;
    }
}

// detach gives the string to the COM caller, who frees it. Running out of memory throws before the
// caller's assignment takes place, so the out parameter keeps its value.
BSTR handOut(const std::string& text) {
    BSTR copy = com::Bstr(text).detach();
    if (!copy) throw com::ComError(E_OUTOFMEMORY);
    return copy;
}

// The text between the end of `tag` and the next "<" in `text`; false without the tag.
bool elementText(const std::string& text, std::string_view tag, std::string& value) {
    // `tag` is given with its angle brackets. For "<calibration_version>4.5</calibration_version>"
    // the value starts after the ">" and ends before "</", giving "4.5". Without a following "<"
    // the rest of the text is taken; without the tag `value` is left alone.
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) return false;
    const std::size_t start = at + tag.size();
    const std::size_t end = text.find('<', start);
    value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// A temporary file beside the target that no other write uses at the same time.
std::u16string temporaryBeside(const std::u16string& target) {
    // The process id keeps processes apart, and the address of the caller's string keeps apart
    // calls running at once in one process, as two live objects cannot share an address. Adding to
    // the target's own path keeps both files in one directory, which the final rename in WriteFile
    // relies on.
    return target + base::ansiToUtf16(".tmp" + std::to_string(::getpid()) + "_" +
                                      std::to_string(reinterpret_cast<uintptr_t>(&target)));
}

}  // namespace

CQzCalBinImage::CQzCalBinImage() : messenger_(ImageMessenger::forComponent()) {}

// The product version is read once here; get_Version answers from this copy.
HRESULT CQzCalBinImage::finalConstruct() {
    version_ = ownProductVersion();
    if (messenger_.logger()) messenger_.trace("QzCalBinImage::QzCalBinImage()");
    return S_OK;
}

CQzCalBinImage::~CQzCalBinImage() {
    if (messenger_.logger()) {
        // An exception that leaves a destructor ends the program, so a failing trace is swallowed.
        try {
            messenger_.trace("QzCalBinImage::~QzCalBinImage()");
        } catch (...) {
        }
    }
    // Releases the format object while the messenger and the other members still exist, since
    // members are destroyed after this body.
    format_.reset();
}

// ---- internal operations ----

bool CQzCalBinImage::setLevelFrom(const std::string& wendLevel) {
    // Translates the level name used in a configuration into the level text the rest of the class
    // compares with, such as "Wend38" into "3.8". An unknown name answers false and leaves
    // `level_` as it was.
    if (wendLevel == "Wend2") {
        level_ = "2.0";
    } else if (wendLevel == "Wend38") {
        level_ = "3.8";
    } else if (wendLevel == "Wend45") {
        level_ = "4.5";
    } else {
        return false;
    }
    return true;
}

// Turns `level_` into the matching format object. An object that exists already is kept and
// `level_` is then not looked at; an empty or unknown level answers false and creates nothing.
bool CQzCalBinImage::CreateImplementationClass() {
    if (format_) return true;
    if (level_ == "2.0") {
        format_ = std::make_unique<CCalBinImageWend20Impl>(level_);
    } else if (level_ == "3.8") {
        format_ = std::make_unique<CCalBinImageWend38Impl>();
    } else if (level_ == "4.5") {
        format_ = std::make_unique<CCalBinImageWend45Impl>();
    } else {
        return false;
    }
    // The block list reads its split addresses through this pointer, so it has to be set before
    // any record is loaded. The message group is handed on as well, because put_Group may have
    // been called while there was no format object.
    blocks_.setFormat(format_.get());
    format_->SetMessageGroup(messenger_.group());
    return true;
}

// Accepts a stream that has a first line and passes either of the two checksum checks. The
// position afterwards is unspecified, so callers rewind or call something that does.
bool CQzCalBinImage::IsFileValid(IStream* stream) {
    rewind(stream);
    {
        // The inner scope ends the reader before the stream is rewound for the checksum.
        util::CStreamReader reader(stream, 1024);
        std::string line;
        if (reader.ReadLine(line) != S_OK) return false;
    }
    rewind(stream);
    if (util::CheckStreamChecksum(stream, util::kCheckHexHeader, 1)) return true;
    rewind(stream);
    return util::CheckStreamChecksum(stream, util::kCheckFirstLine, 1);
}

// Works in two passes: the first finds the level from the first marker line, the second picks up
// version and description in the way of that level. The results go into `level_`, `fileVersion_`
// and `fileDescription_`, so a caller that merely asks about a file must save and restore these
// three.
bool CQzCalBinImage::GetFileInformation(IStream* stream) {
    messenger_.postProgress(MSG_PROG_FETCH_FILE_INFO, "Retrieving file information");
    // An empty level keeps the search loop running and ends it at the first match. When no marker
    // turns up it stays empty, and CreateImplementationClass then has nothing to create from.
    level_.clear();
    rewind(stream);
    std::string line;
    {
        util::CStreamReader reader(stream, 1024);
        // The first line is read and dropped; markers count from the second line on.
        reader.ReadLine(line);
        HexRecord record;
        while (level_.empty() && reader.ReadLine(line) == S_OK) {
            if (line.starts_with("[Header Records]")) {
                level_ = "3.8";
            } else if (line.starts_with("<compatibility_header>")) {
                level_ = "4.5";
            } else if (line.starts_with(":") && record.parse(line) && record.type == kDataRecord) {
                // Other record types that start with ":" do not decide, so the search goes on past
                // them and a section marker further down is still found.
                level_ = "2.0";
                fileVersion_ = "2.0";
            }
        }
    }
    rewind(stream);
    fileDescription_.clear();
    util::CStreamReader reader(stream, 1024);
    if (level_ == "2.0") {
        fileDescription_ = "Wend2 Calibration File";
    } else if (level_ == "3.8") {
        // The search stops at the first record line or at the descriptor, whichever comes first,
        // so the version is taken from lines above the descriptor. "CalibrationVersion=12" gives
        // "12".
        while (reader.ReadLine(line) == S_OK && !line.starts_with(":")) {
            if (line.starts_with("CalibrationVersion=")) {
                fileVersion_ = line.substr(std::strlen("CalibrationVersion="));
            } else if (line.starts_with("FileDescriptor=")) {
                fileDescription_ = line.substr(std::strlen("FileDescriptor="));
                break;
            }
        }
    } else if (level_ == "4.5") {
        std::string text;
        // At most 100 lines are gathered. They are joined and searched again from the front each
        // time, so a tag broken across two lines is still found.
        for (int i = 0; i < 100 && reader.ReadLine(line) == S_OK; ++i) {
            text += line;
            // Evaluated anew after each line: if one line ends in "<calibration_version>4." and
            // the next starts with "5<", the value is first "4." and then "4.5".
            elementText(text, "<calibration_version>", fileVersion_);
            if (elementText(text, "<file_descriptor>", fileDescription_)) break;
        }
    }
    rewind(stream);
    return true;
}

// Removes the master record from the front of `headers_`, the one place it is looked for. Level
// 4.5 has none and answers true; an empty list or another record in front answers false and
// changes nothing.
bool CQzCalBinImage::ExtractMasterRecord() {
    if (level_ != "2.0" && level_ != "3.8") return true;
    HexRecord record;
    if (headers_.empty() || !record.parse(headers_.front()) || record.type != kMasterHeaderRecord)
        return false;
    headers_.erase(headers_.begin());
    return true;
}

// Puts a newly built master record in front of the headers for the time of a write; WriteFile
// takes it out again with ExtractMasterRecord.
bool CQzCalBinImage::InsertMasterRecord() {
    if (level_ != "2.0" && level_ != "3.8") return true;
    // An old master record has to go first: it would otherwise be counted as a header and stand in
    // the file twice.
    ExtractMasterRecord();
    const std::size_t count = headers_.size();
    HexRecord master;
    master.type = kMasterHeaderRecord;
    master.length = 4;
    // The header count goes in with its low byte first: 300 headers are 0x012C, stored as 0x2C and
    // then 0x01.
    master.data[0] = uint8_t(count & 0xFF);
    master.data[1] = uint8_t((count >> 8) & 0xFF);
    master.dataPresent = true;
    std::string line = master.format();
    // A master record without its record checksum would make the file unreadable.
    RecordChecksum(line, true);
    headers_.insert(headers_.begin(), line);
    return true;
}

// ---- IQzFile ----

HRESULT CQzCalBinImage::ReadFile(BSTR fileName) {
    constexpr char kMethod[] = "QzCalBinImage::ReadFile";
    // Each step needs the one before: the file is copied to memory, checked, scanned for its
    // level, given a format object and then loaded. A failed open raises error information; the
    // other failures ahead of the load post a diagnostic and return a plain HRESULT.
    return kernel::guardMethod(kMethod, CLSID_QzCalBinImage, [&]() -> HRESULT {
        messenger_.trace("QzCalBinImage::ReadFile( BSTR bstrFilename )");
        const std::string name = com::bstrToAnsi(fileName);
        const std::u16string wide(com::bstrView(fileName));
        messenger_.log("Beginning to read calibration file.", QzLogLevels(1),
                       int32_t(QzLogGeneral | QzLogInfo));
        messenger_.postProgress(MSG_PROG_START_READ, "Starting read the file");
        messenger_.postProgress(MSG_PROG_VERIFY_FILE, "Verifying the file");
        // Testing access first lets a missing or unreadable file answer STG_E_FILENOTFOUND instead
        // of the general open error below. An empty name is caught here too.
        if (wide.empty() || !canRead(wide)) {
            messenger_.postDiagnostic(MSG_DIAG_FILE_NOT_FOUND,
                                      "File Not Found or No Read Permission.", kMethod);
            return STG_E_FILENOTFOUND;
        }
        com::Ptr<IPersistFile> file;
        if (FAILED(openFile(wide, kOpenForReading, file))) {
            const std::string text =
                "QzCalBinImage::ReadFile() - Error Reading File - Unable to open input file for "
                "reading: " +
                name;
            messenger_.postDiagnostic(MSG_DIAG_FILE_READ_ERR, text, kMethod);
            messenger_.log(text, QzLowLevel, QzLogError);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "%s", text.c_str());
        }
        com::Ptr<IStream> stream = inMemory(file.get());
        if (!stream) {
            messenger_.postDiagnostic(MSG_DIAG_ISTREAM_FAIL, "Unable to open IStream.", kMethod);
            return E_ACCESSDENIED;
        }
        if (!IsFileValid(stream.get())) {
            messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, "Invalid File Format.", kMethod);
            messenger_.trace(
                "QzCalBinImage::ReadFile () - Invalid File Format. CRC or EOF record is bad / "
                "missing. ");
            return STG_E_INVALIDHEADER;
        }
        // The level, version and description members are overwritten from here on; a failure
        // further up leaves them as they were.
        GetFileInformation(stream.get());
        if (!CreateImplementationClass()) {
            messenger_.postDiagnostic(MSG_DIAG_CREATION_ERROR,
                                      "Unable to create implementation class.", kMethod);
            return E_OUTOFMEMORY;
        }
        messenger_.postProgress(MSG_PROG_START_LOAD, "Starting to load calibration file");
        rewind(stream.get());
        util::CStreamReader reader(stream, 1024);
        // The format's error information, why the load failed, stays for the caller.
        if (!format_->LoadRecords(reader, headers_, blocks_)) {
            messenger_.postDiagnostic(MSG_DIAG_LOAD_FAILED, "Failed loading the file", kMethod);
            return E_UNEXPECTED;
        }
        // Outside a write `headers_` is kept without the master record, so get_CalHeaderCount and
        // GetCalHeader deal with the other headers alone. WriteFile builds a fresh one with the
        // count of that moment.
        ExtractMasterRecord();
        // This result becomes the result of ReadFile, but the file name is remembered and the
        // completion message posted whatever it is.
        const HRESULT hr = blocks_.SetCurrentImageByIndex(0);
        // fileInformation compares with this name to answer for the loaded file without opening
        // it.
        loadedFileName_ = wide;
        messenger_.postProgress(MSG_PROG_COMPLETE_LOAD, "Completed the loading");
        return hr;
    });
}

HRESULT CQzCalBinImage::WriteFile(BSTR fileName, int32_t overwrite) {
    constexpr char kMethod[] = "QzCalBinImage::WriteFile";
    return kernel::guardMethod(kMethod, CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::WriteFile( BSTR bstrFilename, long bOverwrite )");
        const std::string name = com::bstrToAnsi(fileName);
        const std::u16string wide(com::bstrView(fileName));
        // Posts the diagnostic and then raises, so it does not return; the code after each call
        // relies on that. The `function` argument changes the name in the diagnostic, not the
        // raised text.
        auto fail = [&](int32_t message, const std::string& text,
                        const char* function = "QzCalBinImage::WriteFile") {
            messenger_.postDiagnostic(message, text, function);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "%s", text.c_str());
        };
        // Checked before any file is touched, so an empty image cannot replace an existing file.
        if (blocks_.blocks().empty())
            fail(MSG_DIAG_WRITE_CAL_ERROR, "The calibration image list is empty.");
        // An empty name counts as not present and fails later, at the open, with the message for a
        // file that cannot be created.
        const bool present = !wide.empty() && exists(wide);
        if (!overwrite && present)
            fail(MSG_DIAG_OVERWRITE_ERROR, "Cannot overwrite existing file.",
                 "QzCalBinImage::QzCalBinImage::WriteFile");
        // The rename at the end needs rights on the directory, not on the file it replaces.
        // Without this test a write-protected target would be replaced all the same.
        if (present && !canWrite(wide))
            fail(MSG_DIAG_WRITE_PERM_ERROR, "Unable to obtain write permission.");

        // The file is written beside the target and replaces it only when complete.
        const std::u16string temporary = temporaryBeside(wide);
        com::Ptr<IPersistFile> file;
        com::Ptr<IStream> stream;
        // Runs on each way out, including a raised error. It closes stream and file before it
        // removes the temporary file, and ignores a failed removal so that the first error is the
        // one reported. It holds references, so it must be declared after the three objects it
        // names, to be destroyed before them.
        struct Discard {
            com::Ptr<IPersistFile>& file;
            com::Ptr<IStream>& stream;
            const std::u16string& path;
            bool keep = false;
            ~Discard() {
                stream.reset();
                file.reset();
                std::error_code ignored;
                if (!keep) std::filesystem::remove(win::toNativePath(path), ignored);
            }
        } discard{file, stream, temporary};
        // The open is skipped for an empty name, because the temporary name is not empty even then
        // and would create a stray file.
        if (wide.empty() || FAILED(openFile(temporary, kCreateForWriting, file))) {
            const std::string text =
                "QzCalBinImage::WriteFile () - Error Writing File - Unable to open output file "
                "for writing: " +
                name;
            messenger_.log(text, QzLowLevel, QzLogError);
            fail(MSG_DIAG_FILE_WRITE_ERR, text);
        }
        stream = file.as<IStream>();
        if (!stream) fail(MSG_DIAG_FILE_OPEN_ERROR, "Unable to open file.");

        messenger_.postProgress(MSG_PROG_START_WRITE, "Starting to write the file");
        // A format object may still be missing when the blocks were added by calls and not read
        // from a file. It is then created from `level_`, and an empty level ends the write here.
        if (!CreateImplementationClass())
            fail(MSG_DIAG_CREATION_ERROR, "Unable to create implementation class.");
        InsertMasterRecord();
        // The file is composed and stamped in memory, then written at once: line by
        // line, each write and each position asked would be a system call.
        com::Ptr<IStream> text = com::makeMemoryStream();
        const bool written = format_->WriteRecords(text, headers_, blocks_);
        if (!written) {
            ExtractMasterRecord();
            // Drops the error information the format object may have left, so that the chain
            // starts with the text raised next.
            SetErrorInfo(0, nullptr);
            fail(MSG_DIAG_WRITE_CAL_ERROR, "Unable to write calibration file.");
        }
        ExtractMasterRecord();
        rewind(text.get());
        messenger_.postProgress(MSG_PROG_CALC_CRC, "Calculating the CRC for the file");
        // The CRC covers the records, so it can be stamped only after the last one is written and
        // must be in place before the copy. copyAll rewinds the text itself, wherever the stamping
        // left the position.
        if (!format_->CheckFileCRC(text, true) || !copyAll(text.get(), stream.get()))
            fail(MSG_DIAG_FILE_WRITE_ERR, "Error Writing File.");
        messenger_.postProgress(MSG_PROG_COMPLETE_WRITE, "Completed writing the file");
        // A null name saves to the file that is already open. A failure here still leads to the
        // removal of the temporary file and leaves the target as it was.
        if (FAILED(file->Save(nullptr, 1))) fail(MSG_DIAG_FILE_WRITE_ERR, "Error Writing File.");
        // Both are released before the rename, so the file is closed when it takes the target's
        // name.
        stream.reset();
        file.reset();
        std::error_code error;
        // Source and target share a directory, so the rename replaces an existing target in one
        // step: other programs see the old file or the complete new one.
        std::filesystem::rename(win::toNativePath(temporary), win::toNativePath(wide), error);
        if (error) fail(MSG_DIAG_FILE_WRITE_ERR, "Error Writing File.");
        // Set last, so that each earlier exit removes the temporary file. Once renamed, there is
        // nothing left under that name.
        discard.keep = true;
        return S_OK;
    });
}

// The common body of ReadFileDescription and ReadFileVersion. It looks into a file without loading
// it: blocks, headers and format object are not touched.
HRESULT CQzCalBinImage::fileInformation(BSTR fileName, BSTR* out, bool description) {
    const char* method =
        description ? "QzCalBinImage::ReadFileDescription" : "QzCalBinImage::ReadFileVersion";
    return kernel::guardMethod(method, CLSID_QzCalBinImage, [&]() -> HRESULT {
        messenger_.trace(description ? "QzCalBinImage::ReadFileDescription( BSTR bstrFilename, "
                                       "BSTR * pbstrDescription )"
                                     : "QzCalBinImage::ReadFileVersion( BSTR bstrFilename, BSTR "
                                       "* pbstrVersion )");
        if (!out) return E_POINTER;
        const std::string name = com::bstrToAnsi(fileName);
        const std::u16string wide(com::bstrView(fileName));
        // For the loaded file the answer is what was found at loading, even if the file on disk
        // has changed since. The names are compared as text, so another spelling of the same path
        // is read from disk.
        if (!loadedFileName_.empty() && wide == loadedFileName_) {
            *out = handOut(description ? fileDescription_ : fileVersion_);
            return S_OK;
        }
        if (wide.empty() || !canRead(wide)) {
            messenger_.postDiagnostic(
                MSG_DIAG_FILE_NOT_FOUND, "File Not Found or No Read Permission.",
                description ? "QzCalBinImage::ReadFile" : "QzCalBinImage::ReadFileVersion");
            return STG_E_FILENOTFOUND;
        }
        com::Ptr<IPersistFile> file;
        if (FAILED(openFile(wide, kOpenForReading, file))) {
            // The two callers differ here: a version request returns a plain E_ACCESSDENIED, while
            // a description request goes on to log nothing but raise E_FAIL with the file name in
            // the text.
            if (!description) {
                messenger_.postDiagnostic(MSG_DIAG_FILE_OPEN_ERROR, "Unable to open file.", method);
                return E_ACCESSDENIED;
            }
            const std::string text =
                "QzCalBinImage::ReadFile() - Error Reading File - Unable to open input file for "
                "reading: " +
                name;
            messenger_.postDiagnostic(MSG_DIAG_FILE_READ_ERR, text, method);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "%s", text.c_str());
        }
        com::Ptr<IStream> stream = inMemory(file.get());
        if (!stream) {
            messenger_.postDiagnostic(MSG_DIAG_ISTREAM_FAIL, "Unable to open IStream.", method);
            return E_ACCESSDENIED;
        }
        if (!IsFileValid(stream.get())) {
            messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, "Invalid File Format.", method);
            return STG_E_INVALIDHEADER;
        }
        // GetFileInformation writes its findings into the members, so the values that belong to
        // the loaded image are set aside and put back afterwards. The string is handed out after
        // that, so running out of memory there does not disturb them.
        const std::string level = level_;
        const std::string version = fileVersion_;
        const std::string fileDescription = fileDescription_;
        GetFileInformation(stream.get());
        const std::string found = description ? fileDescription_ : fileVersion_;
        level_ = level;
        fileVersion_ = version;
        fileDescription_ = fileDescription;
        *out = handOut(found);
        return S_OK;
    });
}

HRESULT CQzCalBinImage::ReadFileDescription(BSTR fileName, BSTR* description) {
    return fileInformation(fileName, description, true);
}

HRESULT CQzCalBinImage::ReadFileVersion(BSTR fileName, BSTR* version) {
    return fileInformation(fileName, version, false);
}

HRESULT CQzCalBinImage::VerifyFile(BSTR fileName, BSTR version) {
    constexpr char kMethod[] = "QzCalBinImage::VerifyFile";
    return kernel::guardMethod(kMethod, CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::VerifyFile( BSTR bstrFilename, BSTR bstrVersion )");
        com::Bstr fileVersion;
        // The cause may have left error information of its own; it is cleared and replaced by one
        // text for any failure to get the version.
        if (FAILED(ReadFileVersion(fileName, fileVersion.out()))) {
            SetErrorInfo(0, nullptr);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to open the file.");
        }
        // Compared as text, character by character, and only identical texts pass. "1.2" against a
        // file with "1.3" gives a negative order, reported as the older location version; "1.3"
        // against "1.2" is the newer one.
        const int order = std::strcmp(com::bstrToAnsi(version).c_str(), fileVersion.ansi().c_str());
        if (order < 0) {
            messenger_.postDiagnostic(MSG_DIAG_LOC_VERS_OLDER, "Location version older", kMethod);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Location version older.");
        }
        if (order > 0) {
            messenger_.postDiagnostic(MSG_DIAG_LOC_VERS_NEWER, "Location version newer", kMethod);
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Location version newer.");
        }
        return S_OK;
    });
}

HRESULT CQzCalBinImage::get_FileExtensions(VARIANT* extensions) {
    return kernel::guardMethod("QzCalBinImage::get_FileExtensions", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_FileExtensions( VARIANT * pVal )");
        if (!extensions) return E_POINTER;
        com::SafeArray array = com::SafeArray::vector(VT_VARIANT, 1);
        if (!array) throw com::ComError(E_OUTOFMEMORY);
        const int32_t index = 0;
        com::Variant star("*");
        // SafeArrayPutElement stores a copy, so `star` still frees its own string.
        com::check(SafeArrayPutElement(array.get(), &index, star.ptr()));
        // The caller's variant is treated as uninitialised: old content is overwritten, not freed.
        // It is written after the last step that can fail, so an error leaves it alone, and detach
        // passes the array to the caller.
        VariantInit(extensions);
        extensions->vt = VT_ARRAY | VT_VARIANT;
        extensions->parray = array.detach();
        return S_OK;
    });
}

HRESULT CQzCalBinImage::get_Configuration(BSTR* configuration) {
    return kernel::guardMethod("QzCalBinImage::get_Configuration", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_Configuration( BSTR * pVal )");
        // A configuration exists only together with a format object, which ReadFile, WriteFile or
        // put_Configuration creates.
        if (!format_) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "m_CalBinImageImpl is NULL");
        format_->get_Configuration(configuration);
        return S_OK;
    });
}

HRESULT CQzCalBinImage::put_Configuration(BSTR configuration) {
    return kernel::guardMethod("QzCalBinImage::put_Configuration", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::put_Configuration( BSTR newVal )");
        if (SysStringLen(configuration) == 0)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Invalid Pointer.");
        // Without a format object the configuration itself has to name the level: "Wend38" in
        // `Wend_Level` sets `level_` to "3.8" and leads to CCalBinImageWend38Impl. With one in
        // place the level in the text is not read here.
        if (!format_) {
            com::Ptr<IXMLDOMElement> root = ParsedXmlElement(configuration, true);
            if (!root) kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "Unable to parse XML string.");
            com::Ptr<IXMLDOMNode> level;
            com::check(root->selectSingleNode(com::Bstr("Wend_Level"), level.put()));
            if (!level) throw com::ComError(E_POINTER);
            setLevelFrom(XmlTextOf(level.get()).ansi());
            if (!CreateImplementationClass())
                kernel::raiseError(E_FAIL, iidOf<IQzFile>(),
                                   "Unable to create implementation class.");
        }
        // The text handed over here is what the next merge pass reads its split addresses from.
        format_->put_Configuration(configuration);
        return S_OK;
    });
}

// Answers what ReadFile found in the loaded file; ReadFileDescription on another file does not
// change it.
HRESULT CQzCalBinImage::get_FileDescription(BSTR* description) {
    return kernel::guardMethod("QzCalBinImage::get_FileDescription", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_FileDescription( BSTR * pVal )");
        if (!description) return E_POINTER;
        *description = handOut(fileDescription_);
        return S_OK;
    });
}

HRESULT CQzCalBinImage::get_FileVersion(BSTR* version) {
    return kernel::guardMethod("QzCalBinImage::get_FileVersion", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_FileVersion( BSTR * pVal )");
        if (!version) return E_POINTER;
        *version = handOut(fileVersion_);
        return S_OK;
    });
}

// There is no description of the component: the text is empty in all cases.
HRESULT CQzCalBinImage::get_Description(BSTR* description) {
    return kernel::guardMethod("QzCalBinImage::get_Description", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_Description( BSTR * pVal )");
        if (!description) return E_POINTER;
        *description = handOut("");
        return S_OK;
    });
}

// The product version of the component's library, in contrast to get_FileVersion, which concerns
// the loaded file.
HRESULT CQzCalBinImage::get_Version(BSTR* version) {
    return kernel::guardMethod("QzCalBinImage::get_Version", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_Version( BSTR * pVal )");
        if (!version) return E_POINTER;
        *version = handOut(version_);
        return S_OK;
    });
}

// Answers yes without looking at any file; -1 is the value of VARIANT_TRUE, here in a long.
HRESULT CQzCalBinImage::get_CanRead(int32_t* canRead) {
    return kernel::guardMethod("QzCalBinImage::get_CanRead", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_CanRead( long * pVal )");
        if (!canRead) return E_POINTER;
        *canRead = -1;
        return S_OK;
    });
}

HRESULT CQzCalBinImage::get_CanWrite(int32_t* canWrite) {
    return kernel::guardMethod("QzCalBinImage::get_CanWrite", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_CanWrite( long * pVal )");
        if (!canWrite) return E_POINTER;
        *canWrite = -1;
        return S_OK;
    });
}

// ---- IQzBinImage and IQzBinaryDataList: the block list's ----

HRESULT CQzCalBinImage::AddImageData(int32_t address, QzBinImageData record) {
    // The members down to WriteDataValues have no guardMethod around them, because the block list
    // traces and reports errors under the component's own member names.
    return blocks_.AddImageData(address, record);
}
HRESULT CQzCalBinImage::AddNewImage(int32_t address, int32_t length) {
    return blocks_.AddNewImage(address, length);
}
HRESULT CQzCalBinImage::ClearImages() {
    return blocks_.ClearImages();
}
HRESULT CQzCalBinImage::SetCurrentImageByIndex(int32_t index) {
    return blocks_.SetCurrentImageByIndex(index);
}
HRESULT CQzCalBinImage::SetCurrentImageByAddress(int32_t address) {
    return blocks_.SetCurrentImageByAddress(address);
}
HRESULT CQzCalBinImage::GetImageDataByIndex(int32_t index, QzBinImageData* record) {
    return blocks_.GetImageDataByIndex(index, record);
}
HRESULT CQzCalBinImage::GetImageDataByAddress(int32_t address, QzBinImageData* record) {
    return blocks_.GetImageDataByAddress(address, record);
}
HRESULT CQzCalBinImage::get_ImageCount(int32_t* count) {
    return blocks_.get_ImageCount(count);
}
HRESULT CQzCalBinImage::get_ImageAddress(int32_t* address) {
    return blocks_.get_ImageAddress(address);
}
HRESULT CQzCalBinImage::get_ImageLength(int32_t* length) {
    return blocks_.get_ImageLength(length);
}
HRESULT CQzCalBinImage::get_ImageData(VARIANT* data) {
    return blocks_.get_ImageData(data);
}
HRESULT CQzCalBinImage::put_ImageData(VARIANT data) {
    return blocks_.put_ImageData(data);
}
HRESULT CQzCalBinImage::get_CurrentImage(IQzBinaryData** image) {
    return blocks_.get_CurrentImage(image);
}
HRESULT CQzCalBinImage::SetCurrentImageByLocation(int32_t location, int32_t offset) {
    return blocks_.SetCurrentImageByLocation(location, offset);
}
HRESULT CQzCalBinImage::GetImage(int32_t index, IQzBinaryData** image) {
    return blocks_.GetImage(index, image);
}
HRESULT CQzCalBinImage::PutImage(int32_t index, IQzBinaryData* image) {
    return blocks_.PutImage(index, image);
}
HRESULT CQzCalBinImage::AddImage(IQzBinaryData* image) {
    return blocks_.AddImage(image);
}
HRESULT CQzCalBinImage::GetDataValues(int32_t location, int32_t offset, int32_t length,
                                      VARIANT* values) {
    return blocks_.GetDataValues(location, offset, length, values);
}
HRESULT CQzCalBinImage::WriteDataValues(int32_t location, int32_t offset, int32_t length,
                                        VARIANT* values) {
    return blocks_.WriteDataValues(location, offset, length, values);
}

// ---- IQzHeaderRecords ----

HRESULT CQzCalBinImage::ClearCalHeaders() {
    // Blocks, level and format object stay; a later write then has a master record with a count of
    // 0.
    return kernel::guardMethod("QzCalBinImage::ClearCalHeaders", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::ClearCalHeaders()");
        headers_.clear();
        return S_OK;
    });
}

HRESULT CQzCalBinImage::AppendCalHeader(BSTR header) {
    constexpr char kMethod[] = "QzCalBinImage::AppendCalHeader";
    return kernel::guardMethod(kMethod, CLSID_QzCalBinImage, [&]() -> HRESULT {
        messenger_.trace("QzCalBinImage::AppendCalHeader( BSTR bstrHeader )");
        // Whether headers are allowed depends on the level. When none is known it is taken from
        // `Wend_Level` in the configuration, and without a format object there is no configuration
        // to ask.
        if (level_.empty()) {
            if (!format_) return E_POINTER;
            com::Bstr configuration;
            format_->get_Configuration(configuration.out());
            com::Ptr<IXMLDOMElement> root = ParsedXmlElement(configuration, true);
            com::Ptr<IXMLDOMNode> level;
            if (!root || FAILED(root->selectSingleNode(com::Bstr("Wend_Level"), level.put())) ||
                !level)
                return E_POINTER;
            setLevelFrom(XmlTextOf(level.get()).ansi());
        }
        if (level_ == "4.5") {
            constexpr char kDenied[] =
                "Attempt to add cal header record is denied. Not Allowed for Wend4.5";
            messenger_.postDiagnostic(MSG_DIAG_FILE_FORMAT, kDenied, kMethod);
            messenger_.log(kDenied, QzLowLevel, int32_t(QzLogError | QzLogInfo | QzLogWarning));
            return E_NOTIMPL;
        }
        std::string line = com::bstrToAnsi(header);
        if (line.empty()) {
            messenger_.trace("QzCalBinImage::AppendCalHeader() - Invalid Argument (No length).");
            return E_INVALIDARG;
        }
        HexRecord record;
        // With false RecordChecksum tests the checksum at the end of the line; with true, as in
        // InsertMasterRecord, it supplies one.
        if (!record.parse(line) || !RecordChecksum(line, false)) {
            messenger_.trace(
                "QzCalBinImage::AppendCalHeader() - Invalid Argument (Bad header record).");
            return E_INVALIDARG;
        }
        // Address records carry exactly two data bytes. Others need at least one, and a line long
        // enough to hold them: in the Intel HEX layout the colon, two length digits, four address
        // digits and two type digits make 9, so a length of 4 asks for at least 4 * 2 + 9 = 17
        // characters.
        const bool complete =
            (record.type == kSegmentAddressRecord || record.type == kLinearAddressRecord)
                ? record.length == 2
                : record.length >= 1 && line.size() >= 2u * record.length + 9;
        if (!complete) {
            messenger_.postDiagnostic(MSG_DIAG_BAD_CHKSUM, "Attempted to add cal header record",
                                      kMethod);
            messenger_.trace("QzCalBinImage::AppendCalHeader() - Bad line checksum");
            messenger_.trace(
                "QzCalBinImage::AppendCalHeader() - Invalid Argument (Bad header record).");
            return E_INVALIDARG;
        }
        // The order of the calls is the order in `headers_`, and so the index GetCalHeader
        // expects.
        headers_.push_back(std::move(line));
        return S_OK;
    });
}

HRESULT CQzCalBinImage::get_CalHeaderCount(int32_t* count) {
    return kernel::guardMethod("QzCalBinImage::get_CalHeaderCount", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_CalHeaderCount( long * pVal )");
        if (!count) return E_POINTER;
        *count = int32_t(headers_.size());
        return S_OK;
    });
}

// Indexes run from 0 to get_CalHeaderCount - 1; the caller receives a copy of the line and frees
// it.
HRESULT CQzCalBinImage::GetCalHeader(int32_t index, BSTR* header) {
    return kernel::guardMethod("QzCalBinImage::GetCalHeader", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::GetCalHeader( long lIndex, BSTR * pbstrHeader )");
        if (!header) {
            messenger_.trace("QzCalBinImage::GetCalHeader() - Invalid pointer.");
            return E_POINTER;
        }
        if (index < 0 || std::size_t(index) >= headers_.size()) {
            messenger_.trace("QzCalBinImage::GetCalHeader() - Invalid Argument.");
            return E_INVALIDARG;
        }
        *header = handOut(headers_[std::size_t(index)]);
        return S_OK;
    });
}

// ---- IQzSymbolicInit ----

HRESULT CQzCalBinImage::CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                              IQzSymbolicData** data) {
    return kernel::guardMethod("QzCalBinImage::CreateNewSymbolicData", CLSID_QzCalBinImage, [&] {
        // Of the members here, CreateNewSymbolicData and AttachToTree take this lock; it keeps
        // those two apart from each other but not from a ReadFile or put_Configuration running
        // beside them.
        std::lock_guard guard(lock_);
        messenger_.trace(
            "QzCalBinImage::CreateNewSymbolicData( BSTR bstrName, tagQzSymbolicType eType, "
            "IQzSymbolicData ** pData )");
        if (!format_)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "m_CalBinImageImpl is NULL");
        format_->CreateNewSymbolicData(name, type, data);
        return S_OK;
    });
}

HRESULT CQzCalBinImage::AttachToTree(IQzSymbolicTree* tree, BSTR name, BSTR activeVersion) {
    return kernel::guardMethod("QzCalBinImage::AttachToTree", CLSID_QzCalBinImage, [&] {
        std::lock_guard guard(lock_);
        messenger_.trace(
            "QzCalBinImage::AttachToTree( IQzSymbolicTree * pTree, BSTR bstrName, BSTR "
            "bstrActiveVersion )");
        if (!format_)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "m_CalBinImageImpl is NULL");
        if (!tree)
            kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(),
                               "Invalid IQzSymbolicTree pointer");
        // The name is copied because the argument belongs to the caller. It is stored before the
        // attach, so it stays even when the attach fails.
        treeNodeName_ =
            SysStringLen(name) == 0 ? com::Bstr(kCalHeadersGroup) : com::Bstr::copyOf(name);
        format_->AttachASCIIHeaderRecordsToTree(tree, treeNodeName_, activeVersion);
        return S_OK;
    });
}

HRESULT CQzCalBinImage::TransformDescriptor(IQzSymbolicTree*, BSTR, BSTR, IQzTreeNode**) {
    // Answers without a trace or error information and leaves the out parameter untouched.
    return E_NOTIMPL;
}

// ---- IQzAssignMsgGroup ----

HRESULT CQzCalBinImage::get_Group(int32_t* group) {
    return kernel::guardMethod("QzCalBinImage::get_Group", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_Group( long * pVal )");
        if (!group) return E_POINTER;
        *group = messenger_.group();
        return S_OK;
    });
}

HRESULT CQzCalBinImage::put_Group(int32_t group) {
    return kernel::guardMethod("QzCalBinImage::put_Group", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::put_Group( long newVal )");
        messenger_.setGroup(group);
        // The format object posts messages too and must use the same group. If there is none yet,
        // CreateImplementationClass passes the group on when it makes one.
        if (format_) format_->SetMessageGroup(group);
        return S_OK;
    });
}

}  // namespace image
