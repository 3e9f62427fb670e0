// The SAX reader object ("Msxml2.SAXXMLReader"): runs the core event parse into the
// component's content and error handlers. One parse at a time per reader; the handlers are
// taken when a parse starts.
#pragma once

#include <atomic>
#include <mutex>

#include "com/object.h"
#include "com/registration.h"
#include "xml/classes.h"
#include "xml/sax.h"

namespace xml {

class SaxReader : public com::Object<SaxReader, ISAXXMLReader> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_SAXXMLReader, "Msxml2.SAXXMLReader",
                                              "Msxml2.SAXXMLReader", "SAX XML Reader"};

    HRESULT getFeature(const OLECHAR* name, VARIANT_BOOL* value) override;
    HRESULT putFeature(const OLECHAR* name, VARIANT_BOOL value) override;
    HRESULT getContentHandler(ISAXContentHandler** handler) override;
    HRESULT putContentHandler(ISAXContentHandler* handler) override;
    HRESULT getErrorHandler(ISAXErrorHandler** handler) override;
    HRESULT putErrorHandler(ISAXErrorHandler* handler) override;
    HRESULT parse(VARIANT varInput) override;

  protected:
    ~SaxReader() = default;

  private:
    template <class I>
    HRESULT handler(com::Ptr<I>& slot, I** out);
    template <class I>
    HRESULT setHandler(com::Ptr<I>& slot, I* handler);

    std::mutex mutex_;  // guards the handlers
    com::Ptr<ISAXContentHandler> content_;
    com::Ptr<ISAXErrorHandler> errors_;
    std::atomic<bool> parsing_{false};
};

}  // namespace xml
