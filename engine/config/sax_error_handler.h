// CSAXErrorHandlerImpl: the error handler of a format 4.5 parse. A recoverable error is let
// pass without a report; a fatal error and an ignorable warning are both reported as
// "Fatal error - <message>, happened at line: <line> , column: <column>." (posted as message 5
// under the handler's group, and logged). A fatal error then stops the parse with E_FAIL; a
// warning lets it go on with the answer of the locator's column query.
//
// Messages go through the message object given with setMessageObject, else through one made
// by ProgID "Halvard.MsgManager" for each report. Made for one parse.
#pragma once

#include <cstdint>

#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "config/quenfold_classes.h"
#include "kernel/logger.h"
#include "xml/sax.h"

namespace config {

class CSAXErrorHandlerImpl : public com::Object<CSAXErrorHandlerImpl, ISAXErrorHandler> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_SAXErrorHandlerImpl,
                                              "Halvard.Quenfold.SAXErrorHandlerImpl.1",
                                              "Halvard.Quenfold.SAXErrorHandlerImpl",
                                              "SAXErrorHandlerImpl Class",
                                              "Both",
                                              LIBID_QzLQuenfold};

    CSAXErrorHandlerImpl();

    int32_t SetMsgGroup(int32_t group) {
        group_ = group;
        return 0;
    }
    void setMessageObject(com::Ptr<IUnknown> messages) { messages_ = std::move(messages); }

    // ISAXErrorHandler
    HRESULT error(ISAXLocator* locator, const OLECHAR* errorMessage, HRESULT errorCode) override;
    HRESULT fatalError(ISAXLocator* locator, const OLECHAR* errorMessage,
                       HRESULT errorCode) override;
    HRESULT ignorableWarning(ISAXLocator* locator, const OLECHAR* errorMessage,
                             HRESULT errorCode) override;

  protected:
    ~CSAXErrorHandlerImpl() = default;

  private:
    // Posts and logs the report; the column query's answer.
    HRESULT report(ISAXLocator* locator, const OLECHAR* errorMessage);

    int32_t group_ = 0;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IUnknown> messages_;
};

}  // namespace config
