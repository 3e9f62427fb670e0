// Extraction of the production configuration file from its archive.
#include "commlib/production_config_file.h"

#include <stdlib.h>

#include <system_error>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "com/safearray.h"
#include "kernel/compression.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/temp_file.h"

namespace {

constexpr char kPcfgSettingsFile[] = "PELMAR.INI";
constexpr char kPcfgSettingsSection[] = "ProductionConfig";
constexpr char kPcfgPasswordKey[] = "ArchivePassword";
constexpr char kPcfgDefaultPassword[] = "&VERMOL-Pkt?Assemblage Record Unit:";
// Appended to the configuration's name: "ab" looks for "ab_cfgfile.qzc".
constexpr char kPcfgOwnSuffix[] = "_cfgfile.qzc";
constexpr char kPcfgDefaultArchive[] = "productioncfgfile.qzc";

// The name becomes part of a file name, so separators and ".." are refused to keep it within the
// data directory. A harmless "a..b" is refused as well.
bool pcfgNameIsSafe(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

std::filesystem::path pcfgInDataDirectory(const std::string& dataDirectory,
                                          const std::string& file) {
    return win::toNativePath(dataDirectory + "\\" + file);
}

// The error_code overload makes a missing or inaccessible file answer false instead of throwing.
bool pcfgReadable(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

// Whether `file` lies below `folder`, compared by whole path components: a sibling whose name
// merely begins with the folder's ("pcfAB" and "pcfABC") is outside.
bool pcfgInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // For the folder /t/pcfAB, the file /t/pcfAB/x gives "x" and passes. /t/pcfABC/x gives
    // "../pcfABC/x" and fails, and the folder itself gives "." and fails too.
    const std::filesystem::path relative =
        file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A folder of its own below the temp folder, readable only by this user; removed when the
// holder goes.
class PcfgExtractFolder {
  public:
    explicit PcfgExtractFolder(const std::filesystem::path& tempDirectory) {
        // mkdtemp replaces the six X characters in the string itself, so the pattern holds the
        // real name afterwards. If it fails, path_ stays empty, which callers have to test.
        std::string pattern = (tempDirectory / "pcfXXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PcfgExtractFolder() {
        // Errors go into ec and are dropped, since a destructor must not throw.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other holder still
    // uses it.
    PcfgExtractFolder(const PcfgExtractFolder&) = delete;
    PcfgExtractFolder& operator=(const PcfgExtractFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The first name of the extracted-files list; empty when there is none.
std::string pcfgFirstExtracted(IQzCompression& compress) {
    SAFEARRAY* list = nullptr;
    if (FAILED(compress.get_ExtractedFiles(&list)) || list == nullptr) return {};
    std::string first;
    // The starting bounds describe an empty list, so if neither bound can be read the result is an
    // empty name.
    int32_t low = 0, high = -1;
    SafeArrayGetLBound(list, 1, &low);
    SafeArrayGetUBound(list, 1, &high);
    if (low <= high) {
        com::Bstr element;
        if (SUCCEEDED(SafeArrayGetElement(list, &low, element.out()))) first = element.utf8();
    }
    // The list belongs to the caller of get_ExtractedFiles and has to be destroyed here; the name
    // has already been copied out.
    SafeArrayDestroy(list);
    return first;
}

// Unpacks the archive into `folder`; the extracted configuration file, or empty.
std::filesystem::path pcfgUnpack(const std::filesystem::path& archive,
                                 const std::filesystem::path& folder) {
    com::Ptr<IQzCompression> compress;
    if (FAILED(com::createInstance(
            "Halvard.Compress", compress, nullptr,
            CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)) ||
        compress == nullptr)
        return {};
    const std::string password =
        win::IniFile(kPcfgSettingsFile)
            .getString(kPcfgSettingsSection, kPcfgPasswordKey, kPcfgDefaultPassword);
    // Starts as an error, so a call that reports success without setting the result is not taken
    // for a good extraction.
    ExtractResultEnum result = ExtractUnknownError;
    // The conditions run left to right and stop at the first failure, so Extract starts only once
    // the archive, password, file filter and target folder are all set.
    if (FAILED(compress->put_ArchiveName(com::Bstr::fromUtf8(archive.string()))) ||
        FAILED(compress->put_Password(com::Bstr::fromUtf8(password))) ||
        FAILED(compress->AddFileSpec(com::Bstr::fromUtf8("*.*cfg"))) ||
        FAILED(compress->put_ExtractLocation(com::Bstr::fromUtf8(folder.string()))) ||
        FAILED(compress->Extract(&result)) || result != ExtractSuccess)
        return {};
    const std::string first = pcfgFirstExtracted(*compress);
    if (first.empty()) return {};
    std::filesystem::path extracted = win::toNativePath(first);
    // A relative name is taken to be below the extraction folder. An absolute one is kept, and
    // extract checks where it lies.
    if (extracted.is_relative()) extracted = folder / extracted;
    return extracted;
}

}  // namespace

bool ExtractProductionConfigFile::hasOwnConfigFile(const std::string& dataDirectory,
                                                   const std::string& name) {
    // The name is checked first, so a refused name never reaches the file system.
    return pcfgNameIsSafe(name) &&
           pcfgReadable(pcfgInDataDirectory(dataDirectory, name + kPcfgOwnSuffix));
}

std::filesystem::path ExtractProductionConfigFile::archivePath() const {
    // A configuration's own archive takes precedence over the shared default. If neither can be
    // read, the path is empty and extract fails.
    if (hasOwnConfigFile(dataDirectory_, name_))
        return pcfgInDataDirectory(dataDirectory_, name_ + kPcfgOwnSuffix);
    std::filesystem::path fallback = pcfgInDataDirectory(dataDirectory_, kPcfgDefaultArchive);
    return pcfgReadable(fallback) ? fallback : std::filesystem::path();
}

// On success the caller receives the path of a temporary file and has to remove it when done. On
// failure tempFile is left unchanged.
bool ExtractProductionConfigFile::extract(std::filesystem::path& tempFile) const {
    const std::filesystem::path tempDirectory = win::tempDirectory();
    std::filesystem::path made;
    if (win::createTempFile(tempDirectory, "pcf", made) != 0) return false;
    bool done = false;
    {
        // The inner block ends the folder's life as soon as the copy is made, so the unpacked
        // files are gone before the result is handled.
        const std::filesystem::path archive = archivePath();
        PcfgExtractFolder folder(tempDirectory);
        if (!archive.empty() && !folder.path().empty()) {
            const std::filesystem::path extracted = pcfgUnpack(archive, folder.path());
            std::error_code ec;
            // The copy is made only if the extracted path lies inside the folder. The target
            // already exists, created above to reserve its name, hence overwrite_existing.
            done = !extracted.empty() &&
                   pcfgInsideFolder(extracted, folder.path()) &&
                   std::filesystem::copy_file(
                       extracted, made, std::filesystem::copy_options::overwrite_existing, ec) &&
                   !ec;
        }
    }
    // The reserved file would otherwise stay behind, empty or partly written.
    if (!done) {
        std::error_code ec;
        std::filesystem::remove(made, ec);
        return false;
    }
    tempFile = made;
    return true;
}
