// CScryden ("Halvard.Scryden"): finds the engine control modules behind a device control and,
// when the detection type asks for it, identifies them against product criteria.
//
// Contract
// - Detect checks its arguments, builds the detection's configuration, runs presence detection
//   on the network the data link names and, on a device it was handed closed, identification
//   within the type's time budget. A presence failure with the time-out code (low 16 bits
//   0x05B4), or a "DeviceAddress" failure after modules were found, still hands out what was
//   found with the failure; the caller releases that collection in every case. Cancel from
//   another thread ends Detect with E_ABORT and no collection.
// - Device answers the object the last detection recorded at an address; for an address it did
//   not record (or above 254) E_FAIL "No Device available".
// - Detect, Device and Group share one lock; Cancel takes only the cancel lock.
// - IDispatch: IQzScryden's members marked 0x20000, IQzAssignMsgGroup's 0x10000.
#pragma once

#include <cstdint>
#include <mutex>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "detection/scryden.h"
#include "device_pool.h"
#include "kernel/assign_msg_group.h"
#include "kernel_services.h"
#include "module_detector.h"

namespace detection {

class CConfiguration;

// Puts the networks' constructors in place before any detector is made.
struct NetworkRegistration {
    NetworkRegistration();
};

class CScryden : public com::Object<CScryden, IQzScryden, IQzAssignMsgGroup,
                                    com::SupportErrorInfo<IQzScryden, IQzAssignMsgGroup>>,
                 public AssignMessageGroup {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_QzScryden, "Halvard.Scryden.1", "Halvard.Scryden", "Halvard Scryden Class",
        "Both",          LIBID_QzLScryden};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x20000, IQzScryden>,
                                                com::Marked<0x10000, IQzAssignMsgGroup>>;
    static constexpr const char* kDefaultDetectConfiguration =
        "<Scryden><Type>DeviceAddress</Type></Scryden>";

    CScryden();

    // IQzScryden
    HRESULT Detect(IUnknown* pDataSource, BSTR xmlDataLinkConfiguration,
                   BSTR xmlDetectConfiguration, BSTR xmlSessionConfiguration,
                   IQzCollection** pDeviceCollection) override;
    HRESULT Cancel() override;
    HRESULT get_Device(int32_t lAddress, IQzDeviceInfo** pDeviceInfo) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

    void SetMessageGroup(int32_t group) override;

  protected:
    ~CScryden() override;

  private:
    template <class Body>
    HRESULT method(const char* name, Body&& body);
    void ValidateInput(CConfiguration& configuration);
    void ResetCancel();

    std::mutex methodLock_;
    CDevicePool pool_;
    NetworkRegistration networks_;
    CModuleDetector detector_;
    std::mutex cancelLock_;
    int32_t cancel_ = 0;  // guarded by cancelLock_
};

}  // namespace detection
