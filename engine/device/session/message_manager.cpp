/*
 * Creates the message factory, registers it in the global interface table and fetches it back by
 * cookie for whichever thread asks. The constructor sets the factory, the table and the cookie in
 * that order, each step needing the one before. Later fetches only read the table and the cookie,
 * and the destructor uses the same cookie to revoke the registration.
 */
#include "message_manager.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "kernel/logger.h"

namespace brastle {

CMessageManager::CMessageManager() {
    kernel::guardRoutine("CMessageManager::CMessageManager", [&] {
        com::Ptr<IQzMsgManager> manager;
        // The conditions run left to right, so factory_ is assigned only from a manager that was
        // created. A manager without the factory interface fails like one that could not be made.
        if (FAILED(com::createInstance("Halvard.MsgManager", manager)) || !manager ||
            !(factory_ = manager.as<IQzMsgFactory>())) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "CMessageManager::CMessageManager(), could not create Postlet "
                               "object.");
        }
        table_ = com::globalInterfaceTable();
        if (!table_) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "CMessageManager::CMessageManager(), could not create GIT object.");
        }
        if (FAILED(table_->RegisterInterfaceInGlobal(factory_.get(), iidOf<IQzMsgFactory>(),
                                                     &cookie_))) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "CMessageManager::CMessageManager(), could not register Message "
                               "Manager with GIT.");
        }
    });
}

CMessageManager::~CMessageManager() {
    // A cookie of 0 means nothing was registered, so there is nothing to revoke. The revoke runs
    // before the factory_ member drops its own reference.
    if (table_ && cookie_ != 0 && FAILED(table_->RevokeInterfaceFromGlobal(cookie_))) {
        com::Ptr<IQzLog> logger;
        if (SUCCEEDED(com::createInstance("Halvard.Logger", logger)) && logger) {
            logger->LogMessage(com::Bstr("CMessageManager::CMessageManager(), could not "
                                         "unregister Message Manager from GIT."),
                               QzHighLevel, QzLogError, com::Bstr("MessageManager.cpp"), __LINE__,
                               0);
        }
    }
}

com::Ptr<IQzMsgFactory> CMessageManager::GetMessageManager() const {
    return kernel::guardRoutine("CMessageManager::GetMessageManager", [&] {
        com::Ptr<IQzMsgFactory> factory;
        // A success code with a null pointer also counts as failure, so a returned reference is
        // not null.
        if (!table_ ||
            FAILED(table_->GetInterfaceFromGlobal(cookie_, iidOf<IQzMsgFactory>(),
                                                  reinterpret_cast<void**>(factory.put()))) ||
            !factory) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "CMessageManager::CMessageManager(), could not get the Message "
                               "Manager registered with GIT.");
        }
        return factory;
    });
}

}  // namespace brastle
