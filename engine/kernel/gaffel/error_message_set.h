// CErrorMessageSet: the coclass ErrorMessageSet (see kernel/error_message_set.h for the
// contract seen from outside).
//
// State: the DOM document (made at construction; when that fails every method that needs it
// answers "Invalid or missing XML data."), the cursor (a child node of the root element, or
// none) and the BOF/EOF flags:
//   empty set            BOF  EOF  no cursor   (construction, reset, failed loadXML)
//   on a record          -    -    the record
//   before the first     BOF  -    no cursor   (MovePrevious from the first)
//   after the last       -    EOF  no cursor   (MoveNext from the last)
// A failed move or field access leaves the state as it was. No lock: one thread at a time.
// The document keeps white space (a description of blanks only reads back as written after
// the chain has been parsed again); a hand-written chain indented between its records
// therefore shows the indentation as records without fields.
#pragma once

#include <string_view>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "kernel/error_message_set.h"
#include "xml/dom.h"

namespace gaffel {

class CErrorMessageSet : public com::Object<CErrorMessageSet, IQzErrorMessageSet,
                                            com::SupportErrorInfo<IQzErrorMessageSet>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_ErrorMessageSet,
                                              "Halvard.ErrorMessageSet.1",
                                              "Halvard.ErrorMessageSet",
                                              "ErrorMessageSet Class",
                                              "Both",
                                              kernel::LIBID_QzLError};

    HRESULT get_MsgBOF(int32_t* bof) override;
    HRESULT get_MsgEOF(int32_t* eof) override;
    HRESULT get_description(BSTR* text) override;
    HRESULT put_description(BSTR text) override;
    HRESULT get_fileName(BSTR* text) override;
    HRESULT put_fileName(BSTR text) override;
    HRESULT get_lineNumber(int32_t* line) override;
    HRESULT put_lineNumber(int32_t line) override;
    HRESULT get_xml(BSTR* text) override;
    HRESULT get_errorCode(int32_t* hr) override;
    HRESULT put_errorCode(int32_t hr) override;
    HRESULT get_refID(int32_t* id) override;
    HRESULT put_refID(int32_t id) override;
    HRESULT get_threadID(BSTR* id) override;
    HRESULT get_timeStamp(DATE* when) override;
    HRESULT MoveFirst() override;
    HRESULT MoveLast() override;
    HRESULT MovePrevious() override;
    HRESULT MoveNext() override;
    HRESULT AddNew() override;
    HRESULT loadXML(BSTR xmlString) override;

  protected:
    ~CErrorMessageSet() = default;
    HRESULT finalConstruct();

  private:
    // The component's error texts, by their resource numbers.
    enum class Text { NullOut = 101, AfterEnd = 102, BeforeStart = 103, NoData = 104 };

    HRESULT fail(HRESULT hr, Text text);
    // Runs a body that uses the document; a DOM failure is reported with its own text.
    template <class Body>
    HRESULT withDocument(Body&& body);
    void reset();
    // S_OK when a field can be accessed, else the failure, reported.
    HRESULT checkRecord();
    HRESULT readText(std::u16string_view name, BSTR* out);
    HRESULT readNumber(std::u16string_view name, int32_t* out);
    HRESULT writeText(std::u16string_view name, const com::Bstr& text);
    HRESULT moveToEnd(bool first);
    // MoveNext (forward) or MovePrevious.
    HRESULT step(bool forward);

    com::Ptr<IXMLDOMDocument> doc_;
    com::Ptr<IXMLDOMNode> cursor_;
    bool bof_ = true;
    bool eof_ = true;
};

}  // namespace gaffel
