// CXMLComModule: the download library's module object, holding the service tool's XML resource
// that every component object of the process shares, and the resource library in use.
//
// The document is made ("Microsoft.FreeThreadedXMLDOM") and loaded by the first component
// object; later ones only count a reference, and the last release drops it. Making it is done
// under the module's lock, so two first objects on two threads make one document. Texts are
// read from any thread (the calibration thread and the message delivery thread) outside the
// lock: the document is free-threaded.
//
// A missing or unreadable file is no error: every text is then empty.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "com/automation.h"
#include "com/ptr.h"
#include "win/library.h"
#include "xml/dom.h"

namespace download {

class CXMLComModule {
  public:
    CXMLComModule() = default;
    CXMLComModule(const CXMLComModule&) = delete;
    CXMLComModule& operator=(const CXMLComModule&) = delete;

    // The library's own module object (one per process, as the component's classes expect).
    static CXMLComModule& instance();

    // Adds a reference when the document exists; otherwise makes it and loads the file. The
    // HRESULT of making the document or switching off asynchronous loading (E_FAIL when either
    // raised); a failed load still answers S_OK.
    HRESULT LoadXMLResource(std::u16string_view fileName);
    // Drops one reference; the last one drops the document and the loaded flag.
    void ReleaseXMLResource();
    // The text of STRING `number` under the RESOURCE whose Tag is "1001", copied into `buffer`
    // (at most `capacity` characters with the terminating NUL). E_FAIL when no resource is
    // loaded; a missing string leaves the buffer untouched.
    HRESULT GetResourceString(uint32_t number, char16_t* buffer, uint32_t capacity) const;

    bool IsXMLResourceLoaded() const;
    // The document's references (0 when there is none).
    uint32_t XMLResourceReferences() const;
    // The document itself, to tell two holders' documents apart.
    IXMLDOMDocument* XMLResource() const;

    win::ModuleHandle GetResourceInstance() const;
    void SetResourceInstance(win::ModuleHandle instance);

  private:
    mutable std::mutex lock_;
    com::Ptr<IXMLDOMDocument> xmlResource_;
    uint32_t references_ = 0;
    bool xmlResourceLoaded_ = false;
    win::ModuleHandle resourceInstance_ = nullptr;
};

// Replaces `text` with STRING `number` of the module's resource, or with an empty text when
// there is none; true when the text is not empty.
bool LoadResourceString(uint32_t number, BSTR* text,
                        const CXMLComModule& module = CXMLComModule::instance());

}  // namespace download
