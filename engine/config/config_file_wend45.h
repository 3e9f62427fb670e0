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
// attachToTree hangs the records of the last read into a tree (tree_attachment.h), in the
// default shape (the whole file under the root) or the named shape (one record found by the
// last part of the name); afterwards the Y and Z axes found under the first node named
// "ConfigFile" are linked to their axes under "WendRelatedAxis". transformDescriptor turns a
// type-descriptor text into a node (descriptor_transform.h). Both register X and Y axis items
// in the reader's axis map by parameter identifier, a later item replacing an earlier one.
//
// readRootVersion and readRootDescription load the stream into the reader's DOM document and
// give the root's `version` or `description` attribute (empty when absent). verifyFile checks
// a file as the older readers do: the root's `version` must equal the expected text exactly
// (E_INVALIDARG "The file versions does not match") and the checksum of its `crc` attribute
// must hold (E_INVALIDARG "Bad CRC File").
//
// The DOM helpers answer queries on nodes of a DOM document for the descriptor transform.
#pragma once

#include <cstdint>
#include <map>
#include <string>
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
    HRESULT attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName, BSTR activeVersion,
                         bool shape) override;
    HRESULT transformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                IQzTreeNode** node) override;
    HRESULT readRootVersion(IStream* stream, com::Bstr& version) override;
    HRESULT readRootDescription(IStream* stream, com::Bstr& description) override;
    HRESULT verifyFile(BSTR fileName, BSTR version, IStream* stream) override;

    // True when the file's checksum matches its `crc` attribute (a file without one is checked
    // against 0). Reads every line from the stream's current position, then rewinds the stream
    // to its start. A mismatch posts message 6 under the reader's group.
    bool CheckFileCRC(IStream* stream);
    // The count line by line that CheckFileCRC gives for any text: the checksum of the lines
    // from the stream's position, and the first `crc` attribute's value in `expected` (0
    // without one). The stream is left at its end.
    static uint16_t checksumByLines(IStream* stream, unsigned int& expected);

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
    // What a read keeps its records and the file's text in. A reader hands it to the reader of
    // the next file (which drops what it holds when it reads): reading a large file again then
    // neither frees nor newly maps that memory. This reader is left without records.
    struct Storage {
        com::Ptr<CConfigFileContentSaxHandler> handler;
        std::string text;
    };
    Storage releaseStorage();
    void reuseStorage(Storage storage);
    IXMLDOMDocument* document() const { return document_; }

    // The axis map: X and Y axis items by parameter identifier.
    void registerAxis(int32_t id, IQzSymbolicData* item) { axes_[id] = item; }
    IQzSymbolicData* axis(int32_t id) const;

    // Links every Y axis (file type 11) and Z axis (12) among the children of the first node
    // named "ConfigFile" to its axes: "WendRelatedAxis" = [X] or [X, Y]. Nothing without such
    // a node. An axis missing from the axis map is logged, posted as message 38 and raised
    // (E_FAIL "The dependent X-Axis parameter- <id> does not exist.", or Y-Axis).
    HRESULT resolveAxisReferences(IQzSymbolicTree* tree);
    HRESULT resolveItemAxes(IQzSymbolicTree* tree, IQzTreeNode* node);

  private:
    // CheckFileCRC; when `text` is given and the whole text from the stream's start was read
    // in one pass, it holds that text afterwards (else it is empty).
    bool checkFileCrc(IStream* stream, std::string* text);
    // The root's attribute `name` of the file in the stream.
    com::Bstr readRootAttribute(IStream* stream, std::u16string_view name);
    // The axis registered under `id`, as the X or Y (`which`) axis of `item`; its absence, or
    // an axis that leads back to `item` (a circular reference), is logged, posted as message
    // 38 and raised.
    IQzSymbolicData* requireAxis(IQzSymbolicData* item, int32_t id, const char* which);

    com::Ptr<ISAXXMLReader> parser_;
    com::Ptr<CConfigFileContentSaxHandler> handler_;
    com::Ptr<IUnknown> messages_;
    com::Ptr<IXMLDOMDocument> document_;
    // The file's text as the checksum pass read it, which the parse then reads.
    std::string text_;
    int32_t group_ = 0;
    std::map<int32_t, com::Ptr<IQzSymbolicData>> axes_;
};

}  // namespace config
