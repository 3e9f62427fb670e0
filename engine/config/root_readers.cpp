// CConfigFileWend45's reads of the file's root element and its check of a file against an
// expected version; see config_file_wend45.h.
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "kernel/error_report.h"

namespace config {
namespace {

// The text goes through "%s" so that a percent sign in it is not taken as a format.
[[noreturn]] void raiseFile(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzFile>(), "%s", text);
}

}  // namespace

// Loads the whole stream into the shared document_, from the stream's current position, and
// returns one attribute of the root. Callers must position the stream first and must not expect to
// find it there afterwards.
com::Bstr CConfigFileWend45::readRootAttribute(IStream* stream, std::u16string_view name) {
    com::Ptr<IUnknown> unknown;
    if (!stream || FAILED(stream->QueryInterface(iidOf<IUnknown>(), unknown.putVoid())))
        raiseFile(E_FAIL, "Can not query the configuration file stream IUnknown interface!");
    if (!document_) raiseFile(E_FAIL, "Can not load the configuration file!");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The loaded flag is not consulted: a text that does not parse can still return a success
    // code, and the missing root below catches it.
    if (FAILED(document_->load(com::Variant(unknown.get()).get(), &loaded)))
        raiseFile(E_FAIL, "Can not load the configuration file!");
    com::Ptr<IXMLDOMElement> root;
    if (FAILED(document_->get_documentElement(root.put())))
        raiseFile(E_FAIL, "Can not get the root element of the loaded document!");
    // A text that does not parse leaves no root element.
    if (!root) raiseFile(E_POINTER, "Can not get the root element of the loaded document!");
    com::Bstr text;
    getAttributeText(root, name, text);
    return text;
}

// Failures are raised by readRootAttribute, so S_OK is the only value returned.
HRESULT CConfigFileWend45::readRootVersion(IStream* stream, com::Bstr& version) {
    version = readRootAttribute(stream, u"version");
    return S_OK;
}

HRESULT CConfigFileWend45::readRootDescription(IStream* stream, com::Bstr& description) {
    description = readRootAttribute(stream, u"description");
    return S_OK;
}

// Checks the version first and the CRC second, each from the start of the stream. The file name is
// only tested for null.
HRESULT CConfigFileWend45::verifyFile(BSTR fileName, BSTR version, IStream* stream) {
    if (!fileName) raiseFile(E_INVALIDARG, "Unable to read the file");
    com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    com::Bstr found;
    readRootVersion(stream, found);
    // The texts must match exactly: "4.5" and "4.50" differ.
    if (found.view() != com::bstrView(version))
        raiseFile(E_INVALIDARG, "The file versions does not match");
    // Reading the version moved the stream, so it is rewound before the CRC is computed.
    com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    if (!CheckFileCRC(stream)) raiseFile(E_INVALIDARG, "Bad CRC File");
    return S_OK;
}

}  // namespace config
