// The data server's configuration: the text a client puts (or autoConfigure builds from the
// tree's header items) is loaded into a DOM and kept as its root element, then checked. A
// refused text stays stored, as get Configuration shows; only the client's accepted texts
// raise the generation and protect the configuration from autoConfigure.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "entity_messages.h"
#include "kernel/error_report.h"
#include "win/thread.h"
#include "xml/classes.h"

namespace caldata {

namespace {

constexpr const char* kNotLoaded = "Failed to load the input XML string into a DOM!";
constexpr const char* kAutoConfigureSignature = "STDMETHODIMP CQzAmbrel::autoConfigure()";

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "true", "false", "0", or a leading decimal integer that is not zero.
bool isTruthValue(const std::string& text) {
    if (equalsNoCase(text, "true") || equalsNoCase(text, "false") || text == "0") return true;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && value != 0;
}

// The text of the root's child `name`; false when there is none.
bool childText(IXMLDOMElement* root, const char* name, std::string* text) {
    com::Ptr<IXMLDOMNode> child;
    if (FAILED(root->selectSingleNode(com::Bstr(name), child.put())) || !child) return false;
    com::Bstr value;
    com::check(child->get_text(value.out()));
    *text = value.ansi();
    return true;
}

}  // namespace

void CQzAmbrel::ApplyConfiguration(BSTR text) {
    std::lock_guard hold(lock_);
    const IID& iid = iidOf<IQzAmbrel>();
    com::Ptr<IXMLDOMDocument> doc;
    com::check(com::createInstance(xml::CLSID_DOMDocument, doc));
    com::check(doc->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::Ptr<IXMLDOMElement> root;
    if (FAILED(doc->loadXML(text, &loaded)) || loaded != VARIANT_TRUE ||
        FAILED(doc->get_documentElement(root.put())) || !root)
        kernel::raiseError(E_INVALIDARG, iid, "%s", kNotLoaded);
    com::Ptr<IXMLDOMElement> previous = root;
    {
        std::lock_guard valueHold(configurationValueLock_);
        previous.swap(configuration_);
    }

    std::string level;
    if (!childText(root.get(), "Wend_Level", &level)) {
        com::Bstr own;
        com::check(root->get_text(own.out()));
        level = own.ansi();
    }
    if (!equalsNoCase(level, "Wend45") && !equalsNoCase(level, "Wend38") &&
        !equalsNoCase(level, "Wend2"))
        kernel::raiseError(E_INVALIDARG, iid, "%s Invalid Wend_Level", kNotLoaded);
    for (const char* flag : {"AllowValueClipping", "AllowErrorOnOutOfRange"}) {
        std::string value;
        if (childText(root.get(), flag, &value) && !isTruthValue(value))
            kernel::raiseError(E_INVALIDARG, iid, "%s Invalid %s", kNotLoaded, flag);
    }
}

HRESULT CQzAmbrel::put_Configuration(BSTR configuration) {
    std::lock_guard configurationHold(configurationLock_);
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_Configuration()");
    return kernel::guardMethod("CQzAmbrel::put_Configuration", CLSID_QzAmbrel, [&]() -> HRESULT {
        ApplyConfiguration(configuration);
        ++generation_;
        configuredByClient_ = true;
        return S_OK;
    });
}

// Neither the configuration lock nor the object lock: the data access reads the configuration
// back under its own lock, both inside the server's reads (object lock first) and when an
// entity asks it for an address directly (its lock first). Only the stored element is taken,
// under the innermost lock, and its text is made after that is released.
HRESULT CQzAmbrel::get_Configuration(BSTR* configuration) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_Configuration()");
    return kernel::guardMethod("CQzAmbrel::get_Configuration", CLSID_QzAmbrel, [&]() -> HRESULT {
        if (!configuration)
            kernel::raiseError(E_POINTER, iidOf<IQzAmbrel>(),
                               "The pointer supplied for the return value was empty.");
        com::Ptr<IXMLDOMElement> root;
        {
            std::lock_guard valueHold(configurationValueLock_);
            root = configuration_;
        }
        if (!root) return S_OK;  // nothing accepted yet: the caller's value stays
        com::Bstr text;
        com::check(root->get_xml(text.out()));
        SysFreeString(*configuration);
        *configuration = text.detach();
        return S_OK;
    });
}

// --- autoConfigure --------------------------------------------------------------------------

void CQzAmbrel::postAutoConfigure(const char* text, MsgSeverityTypeEnum severity,
                                  uint32_t category) {
    if (logger_)
        logger_->LogMessage(com::Bstr(text), QzHighLevel, int32_t(category), com::Bstr(__FILE__),
                            __LINE__, int32_t(win::currentThreadId()));
    PostDiagnosticMsg(MSG_DIAG_AUTOCONFIGFAIL, group_, kAutoConfigureSignature, text, severity,
                      MSGREQ_INFORMATION, nullptr, postingFile(), postingLine());
}

bool CQzAmbrel::headerValue(const char* path, const char* otherPath, std::string* value) {
    com::Ptr<IQzTreeNode> node;
    if (FAILED(tree_->GetDataByPathName(nullptr, com::Bstr(path), node.put()))) {
        SetErrorInfo(0, nullptr);
        if (FAILED(tree_->GetDataByPathName(nullptr, com::Bstr(otherPath), node.put()))) {
            SetErrorInfo(0, nullptr);
            return false;
        }
    }
    if (!node) return false;
    com::Ptr<IDispatch> data;
    if (FAILED(node->get_Data(data.put())) || !data) return false;
    auto item = data.as<IQzSymbolicData>();
    if (!item) return false;
    com::Variant raw, text;
    if (FAILED(item->get_NonAddressableData(raw.out())) ||
        FAILED(VariantChangeType(text.out(), &raw.get(), 0, VT_BSTR))) {
        SetErrorInfo(0, nullptr);
        return false;
    }
    *value = com::Bstr::copyOf(text.get().bstrVal).ansi();
    return true;
}

// Never fails its caller: what goes wrong is posted as message 52 and logged.
void CQzAmbrel::autoConfigure() {
    try {
        if (configuredByClient_) {
            postAutoConfigure(
                "Unable to auto-configure the Ambrel as it has already been "
                "configured by the client, will not overwrite client "
                "configuration.",
                MSGSEV_INFORMATIONAL, QzLogWarning);
            return;
        }
        if (!tree_) {
            postAutoConfigure("Unable to auto configure the Ambrel. No symbolic tree available.",
                              MSGSEV_WARNING, QzLogWarning);
            return;
        }
        std::string value;
        std::string level = "Wend2";
        if (headerValue("ConfigHeaders.interface_level", "ConfigHeaders.InterfaceLevel", &value)) {
            if (value == "38")
                level = "Wend38";
            else if (value.compare(0, 3, "4.5") == 0)
                level = "Wend45";
        } else {
            postAutoConfigure(
                "Unable to configure the Wend level property automatically. Using "
                "default value of Wend2.",
                MSGSEV_WARNING, QzLogWarning);
        }
        ApplyConfiguration(
            com::Bstr("<Configuration><Wend_Level>" + level + "</Wend_Level></Configuration>"));
        if (headerValue("ConfigHeaders.ByteOrder", "ConfigHeaders.byte_order", &value)) {
            byteOrder_ =
                int32_t(value == "LittleEndian" ? tagQzByteOrder::LSB : tagQzByteOrder::MSB);
        } else {
            postAutoConfigure(
                "Unable to configure the byte order property automatically. Using "
                "default value.",
                MSGSEV_WARNING, QzLogWarning);
        }
    } catch (const com::ComError& error) {
        try {
            postAutoConfigure(error.description().ansi().c_str(), MSGSEV_ERROR, QzLogError);
        } catch (...) {
        }
    } catch (...) {
        try {
            postAutoConfigure(
                "An error occurred while attempting to auto configure Ambrel, no "
                "configurations have been made.",
                MSGSEV_ERROR, QzLogError);
        } catch (...) {
        }
    }
    SetErrorInfo(0, nullptr);
}

}  // namespace caldata
