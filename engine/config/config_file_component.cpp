// The configuration-file component; see config_file_component.h.
#include "config_file_component.h"

#include <cassert>

#include "com/activation.h"
#include "com/safearray.h"
#include "config/quenfold_messages.h"
#include "config/vocabulary.h"
#include "config_file_factory.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "file_stream.h"
#include "kernel/error_report.h"
#include "software_phase_attach_structures.h"
#include "trace_call.h"
#include "util/module_version_info.h"
#include "win/library.h"

namespace config {
namespace {

constexpr const char* kNoResult = "The pointer supplied for the return value was empty.";

// Leaves by exception, so it may only be called inside a guardMethod body, which turns the error
// into the method's HRESULT.
void requireResult(const void* out) {
    if (!out) kernel::raiseError(E_POINTER, iidOf<IQzFile>(), "%s", kNoResult);
}

// A copy the caller owns; a text that cannot be copied is out of memory.
BSTR handOut(const com::Bstr& text) {
    // A null text gives a null copy and is no error; only a null copy of a text that is not null
    // means the allocation failed.
    BSTR copy = text.copy();
    if (!text.isNull() && !copy) throw com::ComError(E_OUTOFMEMORY);
    return copy;
}

// The extensions of the files the component reads.
constexpr const char* kFileExtensions[] = {"KZF", "KZW", "xml", "gz"};

// The product version of this library's own file.
std::string ownProductVersion() {
    // The address of this function identifies the module it was linked into, so the directory
    // found is the library's own and not that of the host program.
    const std::filesystem::path file =
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&ownProductVersion)) /
        win::nativeLibraryNames("QUENFOLD.DLL").front();
    return util::ModuleVersionInfo(file, nullptr, nullptr).productVersion;
}

}  // namespace

AttachTarget attachTargetOf(BSTR name) {
    const std::u16string root = com::Bstr(vocabulary::ConfigFile).str();
    AttachTarget target;
    // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both take the default
    // name and leave shape false. A name of "configfile" is kept as it is and sets shape, because
    // the comparison below is exact.
    target.nodeName = SysStringLen(name) == 0 ? root : std::u16string(com::bstrView(name));
    target.shape = target.nodeName != root;
    return target;
}

HRESULT CConfigFileComponent::finalConstruct() {
    // Without a logger or a message manager the object still comes to life; the calls that
    // need one fail with E_POINTER when they reach it.
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) logger_.reset();
    if (FAILED(com::createInstance("Halvard.MsgManager", messageManager_))) messageManager_.reset();
    return com::createInstance("Halvard.Metadata", metadata_);
}

// The reader goes first, since it may have been given the message manager when it was created or
// when it read; the manager and the logger are released after it.
CConfigFileComponent::~CConfigFileComponent() {
    if (reader_) reader_->extraItems().clear();
    reader_.reset();
    metadata_.reset();
    messageManager_.reset();
    logger_.reset();
}

// The default argument for `where` is evaluated at the call, so the record carries the position of
// the calling method and not of this one. Methods that do not trace, such as get_FileVersion,
// still work without a logger.
void CConfigFileComponent::trace(const char* text, std::source_location where) {
    if (!logger_) throw com::ComError(E_POINTER);
    traceCall(logger_, text, where);
}

// Callers pass the lock they hold as proof, because reader_ and temporaryFile_ are changed here.
// The stream lives only as long as this call, so `work` must finish with it before returning. Any
// failure on the way leaves as an exception, after the clean-up.
template <class Work>
void CConfigFileComponent::withFileLocked([[maybe_unused]] const std::unique_lock<std::mutex>& held,
                                          BSTR fileName, Work&& work) {
    assert(held.owns_lock() && held.mutex() == &lock_);
    com::Ptr<IStream> stream;
    com::check(com::createInstance("Halvard.Scrivel", stream));
    // Declared before GetFileStream runs, so a temporary file is also released when opening,
    // choosing the reader or `work` throws. It refers to temporaryFile_ and so sees the path
    // filled in later. Being declared after `stream`, it is destroyed first, while the stream
    // still exists.
    struct Release {
        IStream* stream;
        std::filesystem::path& file;
        ~Release() { ReleaseTemporaryFile(stream, file); }
    } release{stream, temporaryFile_};
    com::check(GetFileStream(stream, fileName, temporaryFile_));
    // A format 4.5 reader passes its storage on to the next one.
    CConfigFileWend45::Storage storage;
    // The storage has to be taken before the old reader is deleted. On the first call reader_ is
    // null, the cast gives null and `storage` stays as constructed.
    if (auto* previous = dynamic_cast<CConfigFileWend45*>(reader_.get()))
        storage = previous->releaseStorage();
    // From here until the factory succeeds no reader is held, so a file whose format is refused
    // leaves none behind, and the old reader's extra items are gone too.
    reader_.reset();
    ConfigFileFactory factory;
    com::check(factory.create(stream, reader_));
    // If the new reader is of another format, the storage is simply dropped when this call ends.
    if (auto* next = dynamic_cast<CConfigFileWend45*>(reader_.get()))
        next->reuseStorage(std::move(storage));
    work(stream.get());
}

// ---- IQzFile ----

HRESULT CConfigFileComponent::ReadFile(BSTR fileName) {
    return kernel::guardMethod("CConfigFileComponent::ReadFile", CLSID_ConfigFile, [&] {
        // The lock is taken before the first member is used and is released when the lambda is
        // left, by return or by exception.
        std::unique_lock guard(lock_);
        trace("CConfigFileComponent::ReadFile - Read the Config File. ");
        // Only null is refused here; an empty name goes on to GetFileStream.
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Unable to read the file");
        withFileLocked(guard, fileName, [&](IStream* stream) {
            try {
                // The progress messages are posted inside the try block, so an error while posting
                // drops the reader just as a parse error does.
                PostProgressMessage(
                    messageManager_, MSG_PROG_READ_START, group_, kConfigFileOriginator,
                    com::Bstr("Begin read of configuration file."), MSGPROG_MAJOR, nullptr);
                com::check(reader_->readConfigFile(stream, group_, messageManager_));
                // Both texts are first held in locals. The members are assigned only after the end
                // message, when nothing that could fail is left, so a failed read cannot change
                // what FileVersion and FileDescription return.
                com::Bstr version = reader_->fileVersion(stream, false);
                com::Bstr description = reader_->fileDescription(stream, false);
                PostProgressMessage(
                    messageManager_, MSG_PROG_MSG_READ_END, group_, kConfigFileOriginator,
                    com::Bstr("End of read of configuration file."), MSGPROG_MAJOR, nullptr);
                fileVersion_ = std::move(version);
                fileDescription_ = std::move(description);
            } catch (...) {
                // Nothing of a file that failed may be attached later.
                reader_.reset();
                // Rethrown so that withFileLocked still releases the temporary file and
                // guardMethod reports the error.
                throw;
            }
        });
        return S_OK;
    });
}

HRESULT CConfigFileComponent::WriteFile(BSTR, int32_t) {
    return E_NOTIMPL;
}

HRESULT CConfigFileComponent::ReadFileDescription(BSTR fileName, BSTR* description) {
    return kernel::guardMethod("CConfigFileComponent::ReadFileDescription", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace("CConfigFileComponent::ReadFileDescription - Read the Config File description.");
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Unable to read the file");
        // Both arguments are checked before the file is opened, because opening would already
        // replace the reader and lose the items of an earlier ReadFile.
        if (!description)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Unable to read the file, because the output BSTR passed in was "
                               "NULL.");
        withFileLocked(guard, fileName, [&](IStream* stream) {
            *description = handOut(reader_->fileDescription(stream, true));
        });
        return S_OK;
    });
}

HRESULT CConfigFileComponent::VerifyFile(BSTR fileName, BSTR version) {
    return kernel::guardMethod("CConfigFileComponent::VerifyFile", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace("CConfigFileComponent::VerifyFile - Verify the Config File Version and ConfigFile.");
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Unable to read the file, because the file is not specified.");
        if (!version)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Unable to read the file, because the version is not specified.");
        // `work` returns nothing to withFileLocked, so the reader's code is carried out through
        // this variable. Failures are thrown by check; a success code other than S_OK reaches the
        // caller unchanged.
        HRESULT result = S_OK;
        withFileLocked(guard, fileName, [&](IStream* stream) {
            result = com::check(reader_->verifyFile(fileName, version, stream));
        });
        return result;
    });
}

HRESULT CConfigFileComponent::ReadFileVersion(BSTR fileName, BSTR* version) {
    return kernel::guardMethod("CConfigFileComponent::ReadFileVersion", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace("CConfigFileComponent::ReadFileVersion - Read the Config File version.");
        if (!version)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Unable to read the file, because the output BSTR passed in was "
                               "NULL.");
        if (!fileName)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(),
                               "Unable to read the file, because the specified file name is "
                               "empty.");
        withFileLocked(guard, fileName, [&](IStream* stream) {
            // The member keeps its own text and the caller receives a separate copy, so freeing
            // one does not touch the other.
            fileVersion_ = reader_->fileVersion(stream, true);
            *version = handOut(fileVersion_);
        });
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_FileExtensions(VARIANT* extensions) {
    return kernel::guardMethod("CConfigFileComponent::get_FileExtensions", CLSID_ConfigFile, [&] {
        requireResult(extensions);
        // The array has one element for each entry of kFileExtensions, at present four with
        // indices 0 to 3. No lock is needed, as the table is constant.
        com::SafeArray array =
            com::SafeArray::vector(VT_BSTR, uint32_t(std::size(kFileExtensions)));
        if (!array) throw com::ComError(E_OUTOFMEMORY);
        for (int32_t i = 0; i < int32_t(std::size(kFileExtensions)); ++i) {
            const com::Bstr text(kFileExtensions[i]);
            // SafeArrayPutElement stores a copy of the string, so `text` may free its own at the
            // end of each pass.
            com::check(SafeArrayPutElement(array.get(), &i, text.get()));
        }
        // VariantInit does not free what the variant held, which suits an output argument that may
        // be uninitialised. It comes after the array is complete, so an error while filling leaves
        // the caller's variant untouched.
        VariantInit(extensions);
        extensions->vt = VT_ARRAY | VT_BSTR;
        // detach hands the array to the variant; from here the caller frees it, strings included,
        // with VariantClear.
        extensions->parray = array.detach();
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_Configuration(BSTR*) {
    return E_NOTIMPL;
}

HRESULT CConfigFileComponent::put_Configuration(BSTR) {
    return E_NOTIMPL;
}

HRESULT CConfigFileComponent::get_FileDescription(BSTR* description) {
    return kernel::guardMethod("CConfigFileComponent::get_FileDescription", CLSID_ConfigFile, [&] {
        // Without the lock the text could be copied while ReadFile replaces it on another thread.
        // The price is that this call waits for a running read to finish.
        std::unique_lock guard(lock_);
        requireResult(description);
        *description = handOut(fileDescription_);
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_FileVersion(BSTR* version) {
    return kernel::guardMethod("CConfigFileComponent::get_FileVersion", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        requireResult(version);
        *version = handOut(fileVersion_);
        return S_OK;
    });
}

// Nothing ever sets the component's description.
HRESULT CConfigFileComponent::get_Description(BSTR* description) {
    return kernel::guardMethod("CConfigFileComponent::get_Description", CLSID_ConfigFile, [&] {
        requireResult(description);
        *description = nullptr;
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_Version(BSTR* version) {
    return kernel::guardMethod("CConfigFileComponent::get_Version", CLSID_ConfigFile, [&] {
        requireResult(version);
        // Only the first call looks up the version; versionText_ does not change afterwards, so it
        // can be read without the object lock. If the lookup throws, the flag stays unset and the
        // next call tries again.
        std::call_once(versionOnce_, [&] { versionText_ = ownProductVersion(); });
        *version = handOut(com::Bstr(versionText_));
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_CanRead(int32_t* canRead) {
    return kernel::guardMethod("CConfigFileComponent::get_CanRead", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        requireResult(canRead);
        *canRead = 1;
        return S_OK;
    });
}

HRESULT CConfigFileComponent::get_CanWrite(int32_t* canWrite) {
    return kernel::guardMethod("CConfigFileComponent::get_CanWrite", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        requireResult(canWrite);
        *canWrite = 0;
        return S_OK;
    });
}

// ---- IQzSymbolicInit ----

HRESULT CConfigFileComponent::CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                                    IQzSymbolicData** data) {
    return kernel::guardMethod("CConfigFileComponent::CreateNewSymbolicData", CLSID_ConfigFile,
                               [&] {
                                   std::unique_lock guard(lock_);
                                   CreateSymbolicData(name, type, data);
                                   // Extra items belong to the reader held now. An item made with
                                   // no reader, or before the next call that opens a file, is
                                   // therefore not attached with that file.
                                   if (reader_) reader_->extraItems().emplace_back(*data);
                                   return S_OK;
                               });
}

HRESULT CConfigFileComponent::AttachToTree(IQzSymbolicTree* tree, BSTR name, BSTR activeVersion) {
    return kernel::guardMethod("CConfigFileComponent::AttachToTree", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace("CConfigFileComponent::AttachToTree(): Attaching the tree.");
        if (!tree) throw com::ComError(E_INVALIDARG);
        // There is no reader before the first file is opened or after a failed read.
        if (!reader_)
            kernel::raiseError(E_FAIL, iidOf<IQzFile>(), "No configuration file has been read.");
        const AttachTarget target = attachTargetOf(name);
        // check throws on failure and otherwise returns the reader's code, so a success code other
        // than S_OK is passed on.
        return com::check(
            reader_->attachToTree(tree, target.nodeName, activeVersion, target.shape));
    });
}

HRESULT CConfigFileComponent::TransformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                                  IQzTreeNode** node) {
    return kernel::guardMethod("CConfigFileComponent::TransformDescriptor", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace(
            "CConfigFileComponent::TransformDescriptor(...) - Transform the descriptor to "
            "symbolic data.");
        if (!tree) throw com::ComError(E_INVALIDARG);
        // Without a file read, a format 4.5 reader does the transform and stays.
        if (!reader_) reader_ = std::make_unique<CConfigFileWend45>(messageManager_);
        return com::check(reader_->transformDescriptor(tree, descriptor, name, node));
    });
}

// ---- IQzSymbolicInit2 ----

HRESULT CConfigFileComponent::AttachStructures(IQzSymbolicTree* tree, BSTR groupName,
                                               BSTR productsSelector) {
    return kernel::guardMethod("CConfigFileComponent::AttachStructures", CLSID_ConfigFile, [&] {
        std::unique_lock guard(lock_);
        trace(
            "CConfigFileComponent::AttachStructures(...) - Attaching data structures to "
            "symbolic tree");
        if (!tree) throw com::ComError(E_INVALIDARG);
        // Built anew for each call, so nothing is kept here from one attachment to the next.
        SoftwarePhaseAttachStructures structures(logger_, messageManager_);
        structures.AttachStructures(tree, groupName, productsSelector, group_);
        return S_OK;
    });
}

// ---- IQzAssignMsgGroup ----

HRESULT CConfigFileComponent::get_Group(int32_t* group) {
    // Works without the lock because group_ is atomic, so the group can be asked for while another
    // thread is inside a long read.
    return kernel::guardMethod("CConfigFileComponent::get_Group", CLSID_ConfigFile, [&] {
        trace("CConfigFileComponent::get_Group() - Get the message group ID.");
        if (!group)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzAssignMsgGroup>(), "Invalid input argument.");
        *group = group_;
        return S_OK;
    });
}

HRESULT CConfigFileComponent::put_Group(int32_t group) {
    return kernel::guardMethod("CConfigFileComponent::put_Group", CLSID_ConfigFile, [&] {
        trace("CConfigFileComponent::put_Group() - Set the message group ID.");
        // ReadFile loads group_ separately for its start message, for the reader and for its end
        // message. A change made during a read therefore does not alter the number already passed
        // to the reader, but the end message uses the new one.
        group_ = group;
        return S_OK;
    });
}

}  // namespace config
