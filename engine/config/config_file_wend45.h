// CConfigFileWend45: the reader of format 4.5 files (XML) behind the reader interface.
//
// A read checks the file's checksum (the root's `crc` attribute, CheckFileCRC), then parses the
// file in one SAX pass into the content handler's records; the handler and its records live as
// long as the reader, and each read starts from empty tables. After a read that reached the end
// of the document, the root's `version` and `description` are the file version and description.
// Every failure leaves readConfigFile as a raised error against IQzFile (kernel/error_report.h):
// "Bad CRC", the duplicate-identifier text, "Failed to parse the configuration file!" for XML
// that is not well formed, or a failed conversion's own HRESULT and text.
//
// The parser is the platform's (no DTD, no external entities, bounded entity expansion). The
// reader posts through its own message object (by default the one made by ProgID
// "Halvard.MsgManager"), also for the handlers it drives.
//
// The DOM helpers answer queries on nodes of the reader's DOM document for the descriptor
// transform. Attaching, verifying and the root readers of the stream are not done by this
// reader yet: they answer E_NOTIMPL.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "com/bstr.h"
#include "com/ptr.h"
#include "config_file.h"
#include "content_sax_handler.h"
#include "xml/dom.h"
#include "xml/sax.h"

namespace config {

class CConfigFileWend45 : public ConfigFile {
  public:
    CConfigFileWend45();
    // The same, posting through `messages` (an object with IQzMsgFactory and IQzMsgManager).
    explicit CConfigFileWend45(com::Ptr<IUnknown> messages);
    ~CConfigFileWend45() override;

    HRESULT readConfigFile(IStream* stream, int32_t group,
                           com::Ptr<IQzMsgManager> manager) override;
    HRESULT writeConfigFile(IStream*) override { return E_NOTIMPL; }
    com::Bstr fileDescription(IStream* stream, bool fromFile) override;
    com::Bstr fileVersion(IStream* stream, bool fromFile) override;
    HRESULT attachToTree(IQzSymbolicTree*, std::u16string_view, BSTR, bool) override {
        return E_NOTIMPL;
    }
    HRESULT transformDescriptor(IQzSymbolicTree*, BSTR, BSTR, IQzTreeNode**) override {
        return E_NOTIMPL;
    }
    HRESULT readRootVersion(IStream*, com::Bstr&) override { return E_NOTIMPL; }
    HRESULT readRootDescription(IStream*, com::Bstr&) override { return E_NOTIMPL; }
    HRESULT verifyFile(BSTR, BSTR, IStream*) override { return E_NOTIMPL; }

    // True when the file's checksum matches its `crc` attribute (a file without one is checked
    // against 0). Reads every line from the stream's current position, then rewinds the stream
    // to its start. A mismatch posts message 6 under the reader's group.
    bool CheckFileCRC(IStream* stream);

    // The text of the first child (deep: descendant) element `name` of the node; empty when
    // there is none. S_OK.
    HRESULT getChildText(IXMLDOMNode* node, std::u16string_view name, com::Bstr& text, bool deep);
    // The text of the node's attribute `name`; empty when absent. S_OK.
    HRESULT getAttributeText(IXMLDOMNode* node, std::u16string_view name, com::Bstr& text);
    // A 3 x n array of VARIANT texts over the node's children `name`: (0, i) the child's
    // `numeric_value` as upper-case hexadecimal, (1, i) its `symbolic_value`, (2, i) the text of
    // its first `description` descendant. S_OK.
    HRESULT getEnumerationTable(IXMLDOMNode* node, std::u16string_view name, VARIANT* table);

    // The records of the last read.
    const CConfigFileContentSaxHandler& records() const { return *handler_; }
    IXMLDOMDocument* document() const { return document_; }

  private:
    com::Ptr<ISAXXMLReader> parser_;
    com::Ptr<CConfigFileContentSaxHandler> handler_;
    com::Ptr<IUnknown> messages_;
    com::Ptr<IXMLDOMDocument> document_;
    int32_t group_ = 0;
};

}  // namespace config
