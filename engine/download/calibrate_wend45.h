// CCalibrateWend45: the calibrator of every Wend 4.5 ECM type. It moves no block itself: it
// opens the communications-library session, saves what must survive the download (data plate,
// adjustable parameters, VRAK tokens), builds the two calibration data servers, connects the
// module's secured session and hands the transfer to the calibration transfer service with a
// job built by the XML builder. Afterwards it reconnects, restores what it saved and shows the
// restore report.
//
// Threads: everything runs on the thread that called Run, except the message sink, which the
// message manager calls on its delivery thread while the transfer runs (wend45_message_sink.h);
// the sink touches only the feedback object, the message and the texts, so nothing is locked.
//
// Every wait (the pause after the session opens, the retries of the module's connection and of
// the reconnection) goes through the process clock.
#pragma once

#include <cstdint>
#include <memory>

#include "calibrate_ecm.h"
#include "com/ptr.h"
#include "vrak_tokens.h"

struct IQzAmbrel;
struct IQzMsgManager;
struct IQzYorl;

namespace download {

class CWend45MessageSink;
class CXMLConfigSettings;

// The cookie an unadvised sink keeps.
inline constexpr uint32_t kNoAdviseCookie = 0xFEFEFEFE;

class CCalibrateWend45 : public CCalibrateEcm {
  public:
    CCalibrateWend45(CCalibrationSettings* settings, CUIFeedback* feedback);
    ~CCalibrateWend45() override;

    // Slot 1: opens the session, has Send do the work and shows the restore report; 0, or the
    // code of the step that stopped it (25 when Send failed).
    int32_t Run() override;
    // Slot 4: the transfer and everything around it; gives failed(), as the base does.
    bool Send() override;
    // Slot 8: the transfer service's download; 0, or 55 when the transfer failed.
    int32_t LoadCore() override;
    // Slots 6, 7, 9 and 10: the transfer service checks the module and reads the file.
    int32_t VerifyCorrectEcm() override { return 0; }
    std::vector<std::string> GetHdrRecs(const std::u16string&) override { return {}; }
    int32_t GetID() override { return 39; }
    std::u16string GetEcmName() override { return {}; }

    // The transfer service and the message manager; 0, or 46 when one cannot be made.
    int32_t CreateComponents();
    // Advises the sink on the message manager; the advise's HRESULT (E_FAIL without one).
    HRESULT StartYorlMessaging();
    // Undoes the advise; the unadvise's HRESULT (E_FAIL without a manager).
    HRESULT StopYorlMessaging();
    void SaveVRAKTokens();
    void RestoreVRAKTokens();

    CWend45MessageSink& messageSink() { return *sink_; }
    const CVrakTokens& vrakTokens() const { return vrakTokens_; }
    uint32_t adviseCookie() const { return cookie_; }

  private:
    // Send's stages; each false when the calibration has failed.
    bool SaveModuleData();
    bool ConnectModule();
    bool RestoreModuleData();
    // Up to three calls of `attempt` (a communicator step answering 0 on success), with a
    // pause after each failed one; an exception counts as a failed try.
    template <class Attempt>
    static bool SucceedsWithinTries(Attempt&& attempt);
    void ShowWend45Report();
    // The module's data server as the connected library module hands it out.
    com::Ptr<IQzAmbrel> ModuleDataServer();

    com::Ptr<CWend45MessageSink> sink_;
    uint32_t cookie_ = kNoAdviseCookie;
    CVrakTokens vrakTokens_;
    com::Ptr<IQzAmbrel> moduleDataServer_;
    com::Ptr<IQzYorl> transferService_;
    std::unique_ptr<CXMLConfigSettings> xmlBuilder_;
    com::Ptr<IQzMsgManager> messageManager_;
    bool dataPlateSaved_ = true;
};

}  // namespace download
