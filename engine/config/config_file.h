// ConfigFile: the reader interface behind which the configuration-file component drives the
// reader of one file format (2.0, 3.8 or 4.5).
//
// The component's factory picks the reader from the first lines of the file and creates it;
// the component owns the reader it holds, deletes it before it reads the next file and in its
// own destructor, and forwards each IQzFile and IQzSymbolicInit operation to one operation
// here. HRESULT-returning operations may also leave through an error raised with the
// error-report helper, which the component's method catches and reports.
//
// The base keeps what every reader has: the file version and description the last read
// stored (empty before), a logger made by ProgID "Halvard.Logger" (null when it cannot be
// made), and the extra items: configuration items the component created while this reader was
// held, for the attach step to place in the tree. They are kept apart from the items a reader
// reads itself and released with the reader.
//
// A reader is not safe for concurrent use; the component serialises its calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "com/automation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "com/stream.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "symtree/symbolic_tree.h"

namespace config {

class ConfigFile {
  public:
    using ItemList = std::vector<com::Ptr<IQzSymbolicData>>;

    ConfigFile();
    virtual ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    // Parses the file from the stream (positioned at its start), posting under `group`.
    virtual HRESULT readConfigFile(IStream* stream, int32_t group,
                                   com::Ptr<IQzMsgManager> manager) = 0;
    // Nothing in the system writes configuration files.
    virtual HRESULT writeConfigFile(IStream* stream) = 0;
    // fromFile clear: what the last read stored; set: read from the stream.
    virtual com::Bstr fileDescription(IStream* stream, bool fromFile) = 0;
    virtual ItemList& extraItems() { return extraItems_; }
    virtual com::Bstr fileVersion(IStream* stream, bool fromFile) = 0;
    // Hangs the read items into the tree under a node of that name; `shape` is set exactly
    // when the name is not "ConfigFile".
    virtual HRESULT attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName,
                                 BSTR activeVersion, bool shape) = 0;
    // Turns a type-descriptor text into a tree node (`node` in and out).
    virtual HRESULT transformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                        IQzTreeNode** node) = 0;
    virtual HRESULT readRootVersion(IStream* stream, com::Bstr& version) = 0;
    virtual HRESULT readRootDescription(IStream* stream, com::Bstr& description) = 0;
    // Checks the named file against the expected version and its own checksum.
    virtual HRESULT verifyFile(BSTR fileName, BSTR version, IStream* stream) = 0;

  protected:
    com::Bstr fileVersion_;
    com::Bstr fileDescription_;
    com::Ptr<IQzLog> logger_;

  private:
    ItemList extraItems_;
};

}  // namespace config
