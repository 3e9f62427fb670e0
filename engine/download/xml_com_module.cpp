// The shared XML resource of the download library's component objects.
#include "download/xml_com_module.h"

#include <algorithm>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "xml/dom.h"

namespace download {

// Keeps one XML document of texts for the whole process and finds a text in it by number. The
// first load creates the document, further loads only count while it is held, and the release that
// brings the count to zero drops it. The state sits behind one lock; a lookup takes its own
// reference under the lock and queries the document after leaving it. LoadResourceString wraps the
// lookup for callers that want a BSTR.
CXMLComModule& CXMLComModule::instance() {
    static CXMLComModule module;
    return module;
}

HRESULT CXMLComModule::LoadXMLResource(std::u16string_view fileName) {
    std::lock_guard guard(lock_);
    if (xmlResource_) {
        ++references_;
        return S_OK;
    }
    try {
        com::Ptr<IXMLDOMDocument> document;
        HRESULT hr = com::createInstance("Microsoft.FreeThreadedXMLDOM", document);
        if (FAILED(hr)) return hr;
        hr = document->put_async(VARIANT_FALSE);
        if (FAILED(hr)) return hr;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        com::Variant source(fileName);
        // The outcome is read from the flag alone: a file that cannot be parsed leaves it false,
        // yet the document is kept and counted, and GetResourceString then answers E_FAIL.
        document->load(*source.ptr(), &loaded);
        xmlResourceLoaded_ = loaded == VARIANT_TRUE;
        xmlResource_ = std::move(document);
        references_ = 1;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

void CXMLComModule::ReleaseXMLResource() {
    com::Ptr<IXMLDOMDocument> dropped;  // released outside the lock
    std::lock_guard guard(lock_);
    // A release without a matching load finds 0 and returns before the decrement, so the count
    // stays at zero.
    if (references_ == 0 || --references_ > 0) return;
    dropped = std::move(xmlResource_);
    xmlResourceLoaded_ = false;
}

HRESULT CXMLComModule::GetResourceString(uint32_t number, char16_t* buffer,
                                         uint32_t capacity) const {
    com::Ptr<IXMLDOMDocument> document;
    {
        std::lock_guard guard(lock_);
        if (!xmlResourceLoaded_) return E_FAIL;
        document = xmlResource_;
    }
    com::Ptr<IXMLDOMNode> resource, string;
    HRESULT hr =
        document->selectSingleNode(com::Bstr(u"//RESOURCE[@Tag=\"1001\"]"), resource.put());
    // A query without a match answers S_FALSE, which is no failure code, so a missing text returns
    // S_FALSE with the buffer untouched.
    if (hr != S_OK || !resource) return hr;
    const std::string query = "STRING[@ID=\"" + std::to_string(number) + "\"]";
    hr = resource->selectSingleNode(com::Bstr(query), string.put());
    if (hr != S_OK || !string) return hr;
    com::Bstr text;
    hr = string->get_text(text.out());
    if (FAILED(hr) || capacity == 0) return hr;
    // One unit is kept for the terminator: a capacity of 2048 holds at most 2047 units of text.
    // Capacity 0 has already returned, as the subtraction would wrap.
    const size_t length = std::min<size_t>(text.length(), capacity - 1);
    std::copy_n(text.view().data(), length, buffer);
    buffer[length] = u'\0';
    return hr;
}

bool CXMLComModule::IsXMLResourceLoaded() const {
    std::lock_guard guard(lock_);
    return xmlResourceLoaded_;
}

uint32_t CXMLComModule::XMLResourceReferences() const {
    std::lock_guard guard(lock_);
    return references_;
}

IXMLDOMDocument* CXMLComModule::XMLResource() const {
    std::lock_guard guard(lock_);
    return xmlResource_.get();
}

win::ModuleHandle CXMLComModule::GetResourceInstance() const {
    std::lock_guard guard(lock_);
    return resourceInstance_;
}

void CXMLComModule::SetResourceInstance(win::ModuleHandle instance) {
    std::lock_guard guard(lock_);
    resourceInstance_ = instance;
}

bool LoadResourceString(uint32_t number, BSTR* text, const CXMLComModule& module) {
    constexpr uint32_t kResourceStringCapacity = 2048;
    // Zero-filled because GetResourceString leaves the buffer alone when it finds nothing; the
    // empty text that remains then makes the return value false.
    std::vector<char16_t> buffer(kResourceStringCapacity, u'\0');
    module.GetResourceString(number, buffer.data(), kResourceStringCapacity);
    std::u16string_view found(buffer.data());
    if (text) {
        SysFreeString(*text);
        *text = com::bstrFromUtf16(found);
    }
    return !found.empty();
}

}  // namespace download
