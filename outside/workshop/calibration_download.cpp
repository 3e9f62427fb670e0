/*
 * Runs a calibration download into one module of a vehicle through the "Dovrel.CalDownload"
 * component and gathers what the component reports. The component libraries and the texts are
 * registered first; each download then loads the vehicle's rules and products, sets the job's
 * parameters one by one, connects an event sink and starts the job. The sink turns the component's
 * events into CalibrationEvent values for the caller and keeps the texts that end up in the
 * result. Trouble in the preparation is thrown, while a job that fails is told by the returned
 * result.
 */
#include "workshop/calibration_download.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "commlib/detect_rule_table.h"
#include "download/cal_download.h"
#include "download/cal_download_events.h"
#include "ecmsim/rp1210_binding.h"
#include "servicetool/localisation.h"
#include "vehicle_products.h"
#include "workshop/session.h"
#include "workshop/vehicle_files.h"

namespace workshop {
namespace {

namespace fs = std::filesystem;

// A calibration for another ECM type than the module's clears the module's audit trail through
// the audit-trail component (the outside component's stand-in).
constexpr const char* kCalibrationLibraries[] = {"libdovrel.so", "libyorl.so", "libaudittrail.so"};

// The download component's status text while it writes the calibration into the module.
constexpr uint32_t kTextWritingModules = 104;

// The job's password (token 11) and the serial numbers the tool and its program stamp on the
// module's data plate.
constexpr char kPassword[] = "abc";
constexpr char kToolSerialNumber[] = "0123ABCD";
constexpr char kProgramSerialNumber[] = "0123456789ab";

// Hands each event the component fires on and remembers the last text it showed.
class EventSink : public com::Object<EventSink, _ICalDownloadEvents> {
  public:
    // Arguments arrive in reverse, so for a dialog's four the first, the text, is args[3] and the
    // second, the caption, is args[2].
    HRESULT Invoke(DISPID dispid, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, uint32_t*) override {
        VARIANT* args = params->rgvarg;  // last argument first
        CalibrationEvent event;
        if (dispid == download::DISPID_OnMessageUpdate && params->cArgs == 1 &&
            args[0].vt == VT_BSTR) {
            event.kind = CalibrationEvent::Kind::Message;
            event.text = com::bstrToAnsi(args[0].bstrVal);
            // An empty text still reaches onEvent but is not kept in the list.
            if (!event.text.empty()) messages.push_back(event.text);
        } else if (dispid == download::DISPID_OnPercentageUpdate && params->cArgs == 1) {
            event.kind = CalibrationEvent::Kind::Percentage;
            event.percentage = args[0].lVal;
        } else if (dispid == download::DISPID_OnDisplayDialog && params->cArgs == 4) {
            event.kind = CalibrationEvent::Kind::Dialog;
            event.caption = com::bstrToAnsi(args[2].bstrVal);
            event.text = com::bstrToAnsi(args[3].bstrVal);
            lastDialog = event.caption + ": " + event.text;
        } else {
            // Other events, or ones with an unexpected argument count, are accepted without
            // reaching onEvent.
            return S_OK;
        }
        // The caller may pass an empty function, and calling that would throw.
        if (onEvent) onEvent(event);
        if (result) {
            result->vt = VT_ERROR;
            result->scode = S_OK;
        }
        return S_OK;
    }

    std::function<void(const CalibrationEvent&)> onEvent;
    std::vector<std::string> messages;
    std::string lastDialog;

  protected:
    // Protected, so that outside code can neither delete a sink nor put one on the stack; it is
    // made with com::make and held by com::Ptr.
    ~EventSink() = default;
};

// Throws on a refused parameter and names it, so the job is not started with part of its settings
// missing.
void set(ICalDownload& component, const char* name, com::Variant value) {
    if (FAILED(component.SetParameter(com::Bstr(name), value.get())))
        throw std::runtime_error(std::string("the download refused its parameter ") + name);
}

}  // namespace

void registerCalibrationComponents(const fs::path& libraryFolder, const fs::path& textsFolder) {
    for (const char* name : kCalibrationLibraries) registerComponentLibrary(libraryFolder / name);
    installCalibrationTexts(textsFolder);
}

void installCalibrationTexts(const fs::path& textsFolder) {
    // Any answer but 0 from the installation counts as failure.
    if (servicetool::installLocalisation(servicetool::writeEnglishResource(textsFolder), "EN") !=
        0)
        throw std::runtime_error("cannot install the download component's texts");
}

// Looked up by number in the English texts, so a caller can compare it with a Message event's text
// without spelling it out.
std::string transferMessage() {
    return servicetool::englishText(kTextWritingModules);
}

DownloadResult downloadCalibration(const fs::path& vehicleFolder, const VehicleModule& module,
                                   const fs::path& calibrationFile,
                                   const std::function<void(const CalibrationEvent&)>& onEvent) {
    const fs::path data = vehicleFolder / kDataFolder;
    // The library reads its detection rules beside itself; the vehicle's table stands in.
    const auto rules = tvlDetectRuleTable::acquire(data);
    // Not used again below; the local keeps the products loaded until the function returns.
    const com::Ptr<IQzFile> products = loadVehicleProducts(vehicleFolder);
    auto component = com::create<ICalDownload>("Dovrel.CalDownload");
    if (!component) throw std::runtime_error("cannot create \"Dovrel.CalDownload\"");
    set(*component, "ECM_TYPE", com::Variant(kWend45EcmType));
    // The module the job is for, among the bus's modules.
    set(*component, "APPLICATION_REMOTE_ADDR", com::Variant(std::to_string(module.address)));
    set(*component, "SAVE_RESTORE", com::Variant(int32_t(1)));
    set(*component, "PC_PORT", com::Variant(int32_t(12)));
    set(*component, "WNX_DEVICE_PROT", com::Variant(int32_t(0)));
    set(*component, "DLA_TYPE", com::Variant(int32_t(2)));
    set(*component, "RP_DLL_NAME", com::Variant(ecmsim::kVendorLibrary));
    set(*component, "RP_DEVICE_NUMBER", com::Variant(int32_t(1)));
    set(*component, "TVL_PATH", com::Variant(std::u16string_view(base::utf8ToUtf16(data.string()))));
    set(*component, "CAL_FILE_PATH",
        com::Variant(std::u16string_view(base::utf8ToUtf16(calibrationFile.string()))));
    set(*component, "PASSWORD", com::Variant(kPassword));
    set(*component, "TOOL_SERIAL_NUMBER", com::Variant(kToolSerialNumber));
    set(*component, "PROGRAM_SERIAL_NUMBER", com::Variant(kProgramSerialNumber));

    com::Ptr<IConnectionPoint> point;
    auto container = component.as<IConnectionPointContainer>();
    // A missing container and a missing connection point end alike, before anything is sent to the
    // module.
    if (!container ||
        FAILED(container->FindConnectionPoint(iidOf<_ICalDownloadEvents>(), point.put())))
        throw std::runtime_error("the download component has no events");
    com::Ptr<EventSink> sink = com::make<EventSink>();
    // Set before Advise, so that the first event already finds it.
    sink->onEvent = onEvent;
    uint32_t cookie = 0;
    if (FAILED(point->Advise(sink->controllingUnknown(), &cookie)))
        throw std::runtime_error("cannot advise the download component's events");
    DownloadResult outcome;
    // The sink fills its texts while this call runs, so they are copied only after it has
    // returned.
    outcome.result = int32_t(component->CalibrateECM());
    // Ends the component's hold on the sink; the local pointer still keeps it alive for the copies
    // below.
    point->Unadvise(cookie);
    // Only S_OK counts: another success code such as S_FALSE, which is 1, is reported as not
    // succeeded.
    outcome.succeeded = outcome.result == S_OK;
    outcome.messages = sink->messages;
    outcome.lastDialog = sink->lastDialog;
    return outcome;
}

}  // namespace workshop
