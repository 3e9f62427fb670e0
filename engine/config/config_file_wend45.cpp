// CConfigFileWend45: construction, the read and the stored texts; see config_file_wend45.h.
#include "config_file_wend45.h"

#include "com/activation.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/vocabulary.h"
#include "kernel/error_report.h"
#include "sax_error_handler.h"
#include "text_read_stream.h"
#include "trace_call.h"

namespace config {
namespace {

// Hands the text over as a "%s" argument, so a percent sign in it, say from a duplicate identifier
// found in the file, is not taken for a format directive.
[[noreturn]] void raiseRead(HRESULT hr, const std::string& text) {
    kernel::raiseError(hr, iidOf<IQzFile>(), "%s", text.c_str());
}

}  // namespace

CConfigFileWend45::CConfigFileWend45() : CConfigFileWend45(nullptr) {}

CConfigFileWend45::CConfigFileWend45(com::Ptr<IUnknown> messages)
    : handler_(com::make<CConfigFileContentSaxHandler>()), messages_(std::move(messages)) {
    // A missing parser or document fails at its first use.
    if (FAILED(com::createInstance(vocabulary::saxReaderProgId, parser_))) parser_.reset();
    if (FAILED(com::createInstance(vocabulary::domDocumentProgId, document_))) document_.reset();
    // Runs only when the caller passed no message object. If creation fails too, the handler below
    // is given a null one.
    if (!messages_ && FAILED(com::createInstance("Halvard.MsgManager", messages_)))
        messages_.reset();
    handler_->setMessageObject(messages_);
}

CConfigFileWend45::~CConfigFileWend45() {
    // The parser holds the handlers of the last parse; let them go before the records.
    if (parser_) {
        parser_->putContentHandler(nullptr);
        parser_->putErrorHandler(nullptr);
    }
}

// Takes the handler off the parser before giving it away, so a later parse here cannot write into
// records another reader now owns. Until reuseStorage supplies a handler, readConfigFile raises
// and records() has nothing to refer to.
CConfigFileWend45::Storage CConfigFileWend45::releaseStorage() {
    if (parser_) parser_->putContentHandler(nullptr);
    return Storage{std::move(handler_), std::move(text_)};
}

void CConfigFileWend45::reuseStorage(Storage storage) {
    text_ = std::move(storage.text);
    // Without a handler in the storage, this reader keeps its own and takes over just the text.
    if (!storage.handler) return;
    handler_ = std::move(storage.handler);
    // The handler may still post through its former reader's message object, so it is bound to
    // this one's.
    handler_->setMessageObject(messages_);
}

// The manager argument is ignored; messages go through messages_.
HRESULT CConfigFileWend45::readConfigFile(IStream* stream, int32_t group, com::Ptr<IQzMsgManager>) {
    traceCall(logger_, "ConfigFileWend45::readConfigFile - to read the configuration file.");
    group_ = group;
    if (!stream)
        raiseRead(E_FAIL, "Can not query the configuration file stream IUnknown interface!");
    // Must precede the parse, because it also fills text_. A mismatch raises before clearTables,
    // so the previous read's records survive it.
    if (!checkFileCrc(stream, &text_)) raiseRead(E_FAIL, "Bad CRC");

    if (!handler_) raiseRead(E_FAIL, "No SAX parse event handler object created!");
    handler_->clearTables();
    handler_->setMsgGroup(group);
    if (!parser_ || FAILED(parser_->putContentHandler(handler_.get())))
        raiseRead(E_FAIL, "Can not set the XML parse event Handler!");

    com::Ptr<CSAXErrorHandlerImpl> errors = com::make<CSAXErrorHandlerImpl>();
    if (!errors) raiseRead(E_FAIL, "Can not create the SAX error event Handler!");
    errors->SetMsgGroup(group);
    errors->setMessageObject(messages_);
    if (FAILED(parser_->putErrorHandler(errors.get())))
        raiseRead(E_FAIL, "Can not set the XML parse error event Handler!");

    com::Ptr<IUnknown> unknown;
    if (FAILED(stream->QueryInterface(iidOf<IUnknown>(), unknown.putVoid())))
        raiseRead(E_FAIL, "Can not query the configuration file stream IUnknown interface!");
    // The text the checksum pass kept is the stream's, read once.
    if (!text_.empty()) unknown = makeTextReadStream(text_);

    const com::Variant input(unknown.get());
    // The most specific cause wins: a failed conversion is rethrown with its own HRESULT, then
    // comes the handler's duplicate text, then the general message.
    if (FAILED(parser_->parse(input.get()))) {
        if (const auto& failure = handler_->conversionFailure()) throw *failure;
        const std::u16string& duplicate = handler_->lastErrorText();
        raiseRead(E_FAIL, duplicate.empty() ? std::string("Failed to parse the configuration file!")
                                            : com::Bstr(duplicate).ansi());
    }
    // A parse can report success without the handler having seen the document's end. Raising here
    // keeps the stored version and description from an earlier read unchanged.
    if (!handler_->documentEnded())
        raiseRead(E_FAIL, "Did not parse the configuration file correctly!");
    fileVersion_ = com::Bstr(handler_->file().version.wide());
    fileDescription_ = com::Bstr(handler_->file().description.wide());
    return S_OK;
}

// With fromFile false the stream is not touched and may be null: the answer is the last successful
// read's text, empty before one. With true, the stream's root is read and the stored text stays as
// it was.
com::Bstr CConfigFileWend45::fileDescription(IStream* stream, bool fromFile) {
    if (!fromFile) return fileDescription_;
    com::Bstr text;
    com::check(readRootDescription(stream, text));
    return text;
}

com::Bstr CConfigFileWend45::fileVersion(IStream* stream, bool fromFile) {
    if (!fromFile) return fileVersion_;
    com::Bstr text;
    com::check(readRootVersion(stream, text));
    return text;
}

}  // namespace config
