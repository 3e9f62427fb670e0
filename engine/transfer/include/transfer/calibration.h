// CCalibration: the base of the per-family calibration objects. The factory makes one per job
// and gives it the calibration type, mode and run location and the enabled adjustment
// processes; the transfer service gives it the two calibration data servers (the source over
// the calibration image, the destination over the module) and the message group, and calls
// ExecuteDownload or ExecuteUpload once.
//
// The download template: the processes' PreProcess in list order, the family's XferProcess,
// then the processes' PostProcess (with the audit-trail clear first when the job asks for it).
// The first failing HRESULT ends the run; a failed, raised or cancelled run puts the
// destination server's Configuration and SymbolicTree back as they were. Nothing is undone in
// the module itself: what a family engine did there stays.
//
// Services for the family engines: FindECM finds the job's module again among those module
// detection sees on the link and makes its device the calibration's; the part and serial
// number readers ask module detection (Mfp) or the module's secured session (Vorn) and answer
// false with 0 rather than fail; GetToolContext turns the job's session parameters into the
// dictionary a secured session is connected with.
//
// Failures are raised (com::ComError) with the hop of each operation they pass ("CCalibration::
// PreCalibrationProcess" and so on); only the transfer service turns them into a result.
//
// Cancel may come from another thread at any time: it sets atomic flags (the calibration's,
// the block transfer's or upload's, the processes') that the running loops poll. The block
// transfer and upload objects are made and deleted by the running thread while a cancel may
// look at them, so that pointer alone is guarded by a small lock, never held while the
// transfer works.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "caldata/ambrel.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "kernel/dictionary.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "xml/dom.h"

struct IQzCollection;
struct IQzDeviceInfo;
struct IQzScryden;

namespace transfer {

class CAdjustmentProcess;
class CBlockDataStructure;
class CConfigurationSetting;
class CDownload;
class CHeaderRecordGenerationProcess;
class CUpload;

// Where a module runs its code (RunLocation).
inline constexpr int32_t kRunLocationBootLoader = 1;
inline constexpr int32_t kRunLocationApplication = 2;
inline constexpr int32_t kRunLocationUnknown = 5;

// What a calibration object is doing (its process kind).
inline constexpr int32_t kProcessKindNone = 0;
inline constexpr int32_t kProcessKindDownload = 1;
inline constexpr int32_t kProcessKindUpload = 2;

// The clear of the module's audit trail, which the audit-trail process offers besides its
// phases; the calibration finds that process by its type and asks it through this.
class AuditTrailClearing {
  public:
    virtual HRESULT ClearAuditTrail(com::Ptr<IQzAmbrel>& destination) = 0;

  protected:
    ~AuditTrailClearing() = default;
};

class CCalibration {
  public:
    // No job: no logger, no message factory.
    CCalibration();
    // The job (not owned); the logger and message factory are made (a failure is raised).
    explicit CCalibration(CConfigurationSetting* configuration);
    virtual ~CCalibration();
    CCalibration(const CCalibration&) = delete;
    CCalibration& operator=(const CCalibration&) = delete;

    virtual HRESULT ExecuteUpload(std::string_view calFilePath);
    virtual HRESULT ExecuteDownload();
    virtual HRESULT Cancel();
    virtual HRESULT GetRunLocation(int32_t* runLocation);
    virtual HRESULT PreCalibrationProcess(int32_t mode);
    virtual HRESULT PostCalibrationProcess(int32_t mode);
    virtual HRESULT XferProcess();
    virtual bool GetModuleSerialNumberMfp();
    virtual bool GetModuleSerialNumberVorn();
    virtual bool GetModulePartNumberMfp();
    virtual bool GetModulePartNumberVorn();
    virtual bool FindECM(bool bDealSessionToo, bool bGetExtraInfoToo);

    // A null server raises E_POINTER.
    void SetSource(IQzAmbrel* source);
    void SetDestination(IQzAmbrel* destination);
    void SetMsgGroup(int32_t group) { group_ = group; }
    void SetCalibrationType(int32_t type) { calibrationType_ = type; }
    void SetCalibrationMode(int32_t mode) { calibrationMode_ = mode; }
    void SetRunLocation(int32_t runLocation) { runLocation_ = runLocation; }
    // Takes the process over; processes run in the order they were added.
    void AddAdjustmentProcess(std::unique_ptr<CAdjustmentProcess> process);

    // The session parameters under `node` (each child's ParamID in hexadecimal, its ParamData
    // two hexadecimal digits a byte) as a dictionary of byte arrays; null when a ParamData has
    // an odd number of digits.
    com::Ptr<IQzDictionary> GetToolContext(IXMLDOMNode* node);
    // The node's XML text (empty for no node).
    com::Bstr GetNodeXml(IXMLDOMNode* node);

    uint32_t GetModuleSerialNumberValue() const { return moduleSerialNumber_; }
    uint32_t GetModulePartNumberValue() const { return modulePartNumber_; }
    const com::Bstr& GetProductIdentifier() const { return productIdentifier_; }
    const com::Bstr& GetPhase() const { return phase_; }
    IQzWnxDevice* GetCalibrationDevice() const { return device_.get(); }
    // Whether Cancel has reached the object (its transfer then ends at its next check).
    bool WasCancelled() const { return cancelled_.load(); }
    // The adjustment processes in the order they run.
    const std::vector<std::unique_ptr<CAdjustmentProcess>>& AdjustmentProcesses() const {
        return processes_;
    }

  protected:
    bool cancelled() const { return cancelled_.load(); }
    // Logs at the low level under ECM programming; a calibration without a logger logs nothing.
    void logProgress(std::u16string_view text, int32_t line) const;
    // Logs at the high level as a warning of ECM programming.
    void logWarning(std::u16string_view text, int32_t line) const;
    // An upload from the boot loader (after diagnostic 261) or from an unknown run location is
    // raised; any other returns.
    void refuseUploadFrom(int32_t runLocation, std::u16string_view fileName, int32_t line);
    // Posts a diagnostic of module detection (253, informational).
    void postCannotDetect(std::u16string_view text, int32_t line);
    // Replace the block transfer object, or the upload object with its header-record
    // generator, under the lock a cancel takes; the old ones are deleted.
    CDownload* replaceDownload(std::unique_ptr<CDownload> download);
    void replaceUpload(std::unique_ptr<CUpload> upload,
                       std::unique_ptr<CHeaderRecordGenerationProcess> generator);
    // A new module detection run over the calibration's device for addresses only: its
    // collection, Detect's result in `failed`, the component in `by` when asked. A component
    // that cannot be made is raised.
    com::Ptr<IQzCollection> detectModules(HRESULT* failed, com::Ptr<IQzScryden>* by);
    // Entry 0 of a new detection through `read`; false (and 0) on any failure.
    bool readDetectedNumber(HRESULT (IQzDeviceInfo::*read)(int32_t*), uint32_t& value);
    // The destination server describes what the source holds: its Configuration and
    // SymbolicTree.
    void takeSourceDescription();
    // Closes the device and finds the module again (FindECM); a module not found raises
    // `notFound` after the search's own records.
    void findModuleAgain(bool dealSession, bool extraInfo, const char* notFound);
    // A new data access over the calibration's device for the destination server.
    void attachDataAccess();
    // The module's part or serial number by the secured session first when `vornFirst`, else by
    // module detection first; the other only when the first fails. Whether one succeeded.
    bool readPartNumber(bool vornFirst);
    bool readSerialNumber(bool vornFirst);
    // Reads the module into the calibration file through a new upload object with `generator`
    // (both kept until the calibration ends or the next upload); the upload's result.
    HRESULT uploadInto(std::string_view calFilePath, CBlockDataStructure& layout,
                       std::unique_ptr<CHeaderRecordGenerationProcess> generator,
                       int32_t blockSize);
    // Detects the module at the device's address and keeps the product identifier and phase
    // of the first entry (logged); a failure, or no module, is raised.
    void detectProduct();
    // Detaches the destination server's DataStructures (if any) and attaches the structures of
    // the kept product's phase to its tree; AttachStructures' HRESULT.
    HRESULT attachProductStructures();
    // The 4 bytes of the module parameter, most significant first, through the destination
    // server spoken to as Wend 4.5 (its configuration put back); false and 0 when unread.
    bool readVornNumber(int32_t parameter, uint32_t& value);

    int32_t calibrationMode_ = 0;
    int32_t calibrationType_ = 0;
    int32_t runLocation_ = 0;
    std::atomic<bool> cancelled_{false};
    com::Ptr<IQzAmbrel> source_;
    com::Ptr<IQzAmbrel> destination_;
    int32_t group_ = 0;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> messageFactory_;
    CConfigurationSetting* configuration_ = nullptr;
    std::unique_ptr<CHeaderRecordGenerationProcess> headerRecordGenerator_;
    std::unique_ptr<CUpload> upload_;
    std::unique_ptr<CDownload> download_;
    std::vector<std::unique_ptr<CAdjustmentProcess>> processes_;
    std::atomic<int32_t> processKind_{kProcessKindNone};
    com::Bstr deviceConfiguration_;
    int32_t instructionProtocol_ = 4;  // BRASTLE_MFPJ1939
    com::Ptr<IQzDictionary> toolContext_;
    com::Ptr<IQzVornSession> vornSession_;
    com::Ptr<IQzWnxDevice> device_;
    com::Bstr sessionConfiguration_;
    com::Bstr detectionSession_;  // the job's text
    uint32_t moduleSerialNumber_ = 0;
    uint32_t modulePartNumber_ = 0;
    com::Bstr productIdentifier_;
    com::Bstr phase_;

  private:
    // Guards download_ and upload_ against a cancel from another thread.
    std::mutex helpersLock_;
};

}  // namespace transfer
