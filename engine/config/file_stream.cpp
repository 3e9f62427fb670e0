// GetFileStream and ReleaseTemporaryFile; see file_stream.h.
#include "file_stream.h"

#include <cryptopp/files.h>
#include <cryptopp/gzip.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "com/bstr.h"
#include "com/com_error.h"
#include "config/file_interface.h"
#include "kernel/error_report.h"
#include "util/stream_reader.h"
#include "win/install_root.h"
#include "win/temp_file.h"

namespace config {
namespace {

constexpr uint32_t kStreamBufferSize = 10000;
// The temporary file name's prefix.
constexpr std::string_view kTemporaryPrefix = "CF";
// The Load mode that only closes the stream's file.
constexpr uint32_t kCloseOnly = 0x04000000;

com::Ptr<IPersistFile> persistOf(IStream* stream) {
    com::Ptr<IPersistFile> file;
    com::check(stream->QueryInterface(iidOf<IPersistFile>(), file.putVoid()));
    return file;
}

bool looksCompressed(const std::string& firstLine) {
    const std::size_t first = firstLine.find_first_not_of(' ');
    return first != std::string::npos && static_cast<signed char>(firstLine[first]) < '0';
}

// Expands the whole gzip file into `target` in one pass.
void expand(const std::filesystem::path& source, std::filesystem::path& target) {
    if (win::createTempFile({}, kTemporaryPrefix, target) != 0) throw std::runtime_error("temp");
    CryptoPP::FileSource(source.c_str(), true,
                         new CryptoPP::Gunzip(new CryptoPP::FileSink(target.c_str(), true)));
}

}  // namespace

HRESULT GetFileStream(IStream* stream, BSTR fileName, std::filesystem::path& temporaryFile) {
    const com::Ptr<IPersistFile> file = persistOf(stream);
    if (FAILED(file->Load(fileName, STGM_READ)))
        kernel::raiseChainedError(kernel::kChainAppend, E_FAIL, iidOf<IQzFile>(),
                                  "An Error Occurred while opening the File %s",
                                  com::bstrToAnsi(fileName).c_str());

    std::string firstLine;
    util::CStreamReader reader(stream, kStreamBufferSize);
    HRESULT result = reader.ReadLine(firstLine);
    if (FAILED(result)) throw com::ComError(result);

    if (result == S_OK && looksCompressed(firstLine)) {
        try {
            expand(win::toNativePath(com::bstrView(fileName)), temporaryFile);
        } catch (...) {
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(),
                               "CConfigFileComponent::GetFileStream - Unable to unzip the file.");
        }
        // The stream closes the compressed file and goes on with the expanded text.
        result = file->Load(com::Bstr::fromUtf8(temporaryFile.string()), STGM_READ);
    }
    // A rewind that fails leaves the stream where it is; nothing loaded can fail it.
    stream->Revert();
    return result;
}

void ReleaseTemporaryFile(IStream* stream, std::filesystem::path& temporaryFile) {
    if (temporaryFile.empty()) return;
    if (stream) {
        com::Ptr<IPersistFile> file;
        if (SUCCEEDED(stream->QueryInterface(iidOf<IPersistFile>(), file.putVoid())) && file)
            file->Load(nullptr, kCloseOnly);
    }
    std::error_code ignored;
    std::filesystem::remove(temporaryFile, ignored);
    temporaryFile.clear();
}

}  // namespace config
