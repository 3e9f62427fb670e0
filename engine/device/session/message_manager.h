// CMessageManager: how the secured session's layers reach the process's message factory from
// any thread. The factory ("Halvard.MsgManager") is registered once in the process's global
// interface table; each thread that posts fetches its own reference with GetMessageManager.
//
// Construction raises a COM error (E_FAIL with the failing step's text) when the factory
// cannot be made or registered. The destructor revokes the registration; a failed revoke is
// written to the logger and never leaves the destructor.
#pragma once
#include <cstdint>
#include "com/git.h"
#include "com/ptr.h"
#include "kernel/msg_manager.h"

namespace brastle {

class CMessageManager {
  public:
    CMessageManager();
    virtual ~CMessageManager();
    CMessageManager(const CMessageManager&) = delete;
    CMessageManager& operator=(const CMessageManager&) = delete;

    // The registered factory, as a reference of the calling thread's own.
    com::Ptr<IQzMsgFactory> GetMessageManager() const;

  private:
    uint32_t cookie_ = 0;
    IGlobalInterfaceTable* table_ = nullptr;
    com::Ptr<IQzMsgFactory> factory_;
};

}  // namespace brastle
