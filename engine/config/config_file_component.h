// CConfigFileComponent: the coclass ConfigFile ("Halvard.ConfigFile"), through which other
// components read an engine configuration file into a symbolic tree
// (config/quenfold_classes.h says what callers see).
//
// The component knows no format. Every call that names a file opens it through a text file
// stream (expanding a gzip-compressed file into a temporary file), lets ConfigFileFactory make
// the reader of the file's format, and hands the reader the stream:
//   ReadFile             reads the items (messages 101 and 102 around the read); afterwards
//                        FileVersion and FileDescription answer for this file and AttachToTree
//                        hangs its items into a tree. A failed read drops the reader, so a
//                        later AttachToTree fails instead of attaching a partly read file;
//                        FileVersion and FileDescription keep the last good read's.
//   ReadFileVersion      the file's version, read from its header only; it also becomes
//                        FileVersion.
//   ReadFileDescription  the file's description, read from its header only (FileDescription
//                        is not changed).
//   VerifyFile           the reader's check of the file against an expected version and its
//                        own checksum.
// Each of these replaces the reader, so after the last three the reader holds no items. A
// temporary file is deleted at the end of the call that made it, whether the call succeeded
// or not.
//
// CreateNewSymbolicData makes a configuration item (ID -1); while a reader is held it is also
// added to the reader's extra items, which the reader attaches after its own items.
// TransformDescriptor turns a type-descriptor text into a node (config_file_wend45.h), through
// the reader held or, without one, a new format 4.5 reader that then stays the reader.
// AttachStructures attaches a product's data structures for a software phase
// (software_phase_attach_structures.h); it does not use the reader.
//
// Lock: one critical section per object, held for the whole of ReadFile, ReadFileDescription,
// ReadFileVersion, VerifyFile, FileDescription, FileVersion, CanRead, CanWrite,
// CreateNewSymbolicData, AttachToTree, TransformDescriptor and AttachStructures; the others
// take no lock. Diagnostic messages a reader posts are delivered synchronously under it: a
// receiver must not call back into the same component.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>

#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "config/file_interface.h"
#include "config/quenfold_classes.h"
#include "config/symbolic_init.h"
#include "config_file.h"
#include "kernel/assign_msg_group.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace config {

// Where AttachToTree hangs a file's items: under a node of the given name ("ConfigFile" for a
// null or empty one); `shape` is set exactly when the name is not "ConfigFile" (compared with
// regard to case). The readers of formats 2.0 and 3.8 do not use it.
struct AttachTarget {
    std::u16string nodeName;
    bool shape = false;
};
AttachTarget attachTargetOf(BSTR name);

class CConfigFileComponent
    : public com::Object<
          CConfigFileComponent, IQzFile, IQzSymbolicInit, IQzAssignMsgGroup, IQzSymbolicInit2,
          com::SupportErrorInfo<IQzFile, IQzSymbolicInit, IQzAssignMsgGroup, IQzSymbolicInit2>> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_ConfigFile, "Halvard.ConfigFile.1", "Halvard.ConfigFile", "ConfigFile Class",
        "Both",           LIBID_QzLQuenfold};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzFile>,
                                                com::Marked<0x20000, IQzSymbolicInit>,
                                                com::Marked<0x30000, IQzAssignMsgGroup>>;

    // IQzFile
    HRESULT ReadFile(BSTR fileName) override;
    HRESULT WriteFile(BSTR fileName, int32_t overwrite) override;
    HRESULT ReadFileDescription(BSTR fileName, BSTR* description) override;
    HRESULT VerifyFile(BSTR fileName, BSTR version) override;
    HRESULT ReadFileVersion(BSTR fileName, BSTR* version) override;
    HRESULT get_FileExtensions(VARIANT* extensions) override;
    HRESULT get_Configuration(BSTR* configuration) override;
    HRESULT put_Configuration(BSTR configuration) override;
    HRESULT get_FileDescription(BSTR* description) override;
    HRESULT get_FileVersion(BSTR* version) override;
    HRESULT get_Description(BSTR* description) override;
    HRESULT get_Version(BSTR* version) override;
    HRESULT get_CanRead(int32_t* canRead) override;
    HRESULT get_CanWrite(int32_t* canWrite) override;

    // IQzSymbolicInit
    HRESULT CreateNewSymbolicData(BSTR name, tagQzSymbolicType type,
                                  IQzSymbolicData** data) override;
    HRESULT AttachToTree(IQzSymbolicTree* tree, BSTR name, BSTR activeVersion) override;
    HRESULT TransformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                IQzTreeNode** node) override;

    // IQzSymbolicInit2
    HRESULT AttachStructures(IQzSymbolicTree* tree, BSTR groupName, BSTR productsSelector) override;

    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    ~CConfigFileComponent();
    // Creates the logger, the message manager and the product metadata component; the result
    // is the metadata's creation.
    HRESULT finalConstruct();

  private:
    // The steps every call that names a file shares: the file's stream, with a new reader of
    // its format in reader_. Runs `work` with them, then deletes a temporary file made on the
    // way, whatever happened.
    template <class Work>
    void withFileLocked(const std::unique_lock<std::mutex>& held, BSTR fileName, Work&& work);
    // The trace record of a method; a missing logger fails the method with E_POINTER.
    void trace(const char* text, std::source_location where = std::source_location::current());

    std::unique_ptr<ConfigFile> reader_;
    std::atomic<int32_t> group_{-1};
    std::mutex lock_;
    com::Bstr fileVersion_;
    com::Bstr fileDescription_;
    std::once_flag versionOnce_;
    std::string versionText_;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgManager> messageManager_;
    std::filesystem::path temporaryFile_;
    com::Ptr<IUnknown> metadata_;
};

}  // namespace config
