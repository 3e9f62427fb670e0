// The error message set (Gaffel): the one class that reads and writes an error chain.
//
// An error chain is an XML document with the root `msgs` and one `msg` element per hop,
// innermost first. `ErrorMessageSet` keeps it in a DOM document and walks it with a cursor:
// BOF and EOF flags (both set in an empty set), one property per field of the current record,
// AddNew appending a record stamped with local time and thread id, and the document as text in
// both directions (`xml`, `loadXML`). The error-report helper (kernel/error_report.h) makes one
// per report; nobody else normally needs it.
//
// Failures come back as HRESULTs with the thread's error information set (source
// "Halvard.ErrorMessageSet.1", the IID of IQzErrorMessageSet):
//   "NULL pointer passed as [out] parameter."  a null out pointer (E_POINTER)
//   "End of XML data."                         the cursor is after the last record (E_FAIL)
//   "Prior to XML data."                       before the first record, or no nodes (E_FAIL)
//   "Invalid or missing XML data."             no document or no current record (E_FAIL;
//                                              E_INVALIDARG for loadXML)
// One object is meant for one thread at a time (registered "Both", no lock of its own).
#pragma once

#include <cstdint>
#include <string_view>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; DISPIDs 1..16 in slot order.
struct IQzErrorMessageSet : IDispatch {
    virtual HRESULT get_MsgBOF(int32_t* bof) = 0;  // -1 set, 0 clear
    virtual HRESULT get_MsgEOF(int32_t* eof) = 0;  // -1 set, 0 clear
    virtual HRESULT get_description(BSTR* text) = 0;
    virtual HRESULT put_description(BSTR text) = 0;
    virtual HRESULT get_fileName(BSTR* text) = 0;
    virtual HRESULT put_fileName(BSTR text) = 0;
    // Kept inside the record's `fileName` element (made empty when missing).
    virtual HRESULT get_lineNumber(int32_t* line) = 0;
    virtual HRESULT put_lineNumber(int32_t line) = 0;
    // The markup of the root element: the whole chain without an XML declaration.
    virtual HRESULT get_xml(BSTR* text) = 0;
    virtual HRESULT get_errorCode(int32_t* hr) = 0;
    virtual HRESULT put_errorCode(int32_t hr) = 0;
    virtual HRESULT get_refID(int32_t* id) = 0;
    virtual HRESULT put_refID(int32_t id) = 0;
    virtual HRESULT get_threadID(BSTR* id) = 0;
    // Local time of AddNew as an OLE date; 0 when the record has none.
    virtual HRESULT get_timeStamp(DATE* when) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveLast() = 0;
    virtual HRESULT MovePrevious() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT AddNew() = 0;
    // Replaces the document; the cursor stands on the first record. Text that is not
    // well-formed XML empties the set and fails with E_INVALIDARG.
    virtual HRESULT loadXML(BSTR xmlString) = 0;

  protected:
    ~IQzErrorMessageSet() = default;
};
KAVO_DECLARE_IID(IQzErrorMessageSet, "5C969C4B-DCF1-42CA-A641-DE2897D8ADA7");

KAVO_DISPATCH_TABLE(IQzErrorMessageSet, com::get<&IQzErrorMessageSet::get_MsgBOF>("MsgBOF", 1),
                    com::get<&IQzErrorMessageSet::get_MsgEOF>("MsgEOF", 2),
                    com::get<&IQzErrorMessageSet::get_description>("description", 3),
                    com::put<&IQzErrorMessageSet::put_description>("description", 3),
                    com::get<&IQzErrorMessageSet::get_fileName>("fileName", 4),
                    com::put<&IQzErrorMessageSet::put_fileName>("fileName", 4),
                    com::get<&IQzErrorMessageSet::get_lineNumber>("lineNumber", 5),
                    com::put<&IQzErrorMessageSet::put_lineNumber>("lineNumber", 5),
                    com::get<&IQzErrorMessageSet::get_xml>("xml", 6),
                    com::get<&IQzErrorMessageSet::get_errorCode>("errorCode", 7),
                    com::put<&IQzErrorMessageSet::put_errorCode>("errorCode", 7),
                    com::get<&IQzErrorMessageSet::get_refID>("refID", 8),
                    com::put<&IQzErrorMessageSet::put_refID>("refID", 8),
                    com::get<&IQzErrorMessageSet::get_threadID>("threadID", 9),
                    com::get<&IQzErrorMessageSet::get_timeStamp>("timeStamp", 10, VT_DATE),
                    com::method<&IQzErrorMessageSet::MoveFirst>("MoveFirst", 11),
                    com::method<&IQzErrorMessageSet::MoveLast>("MoveLast", 12),
                    com::method<&IQzErrorMessageSet::MovePrevious>("MovePrevious", 13),
                    com::method<&IQzErrorMessageSet::MoveNext>("MoveNext", 14),
                    com::method<&IQzErrorMessageSet::AddNew>("AddNew", 15),
                    com::method<&IQzErrorMessageSet::loadXML>("loadXML", 16));

namespace kernel {

inline constexpr CLSID CLSID_ErrorMessageSet =
    com::makeGuid("18B7D639-8096-42FA-95B2-D41211F3DF70");
// Type library QzLError, "Halvard Error Handling Services 1.0".
inline constexpr GUID LIBID_QzLError = com::makeGuid("6CAD8D02-834B-4426-96B2-28CA903F04E8");

}  // namespace kernel
