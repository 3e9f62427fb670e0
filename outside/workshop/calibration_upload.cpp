#include "workshop/calibration_upload.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/rp1210_binding.h"
#include "image/bin_image.h"
#include "kernel/assign_msg_group.h"
#include "kernel/dictionary.h"
#include "symtree/symbolic_tree.h"
#include "transfer/yorl.h"
#include "upload_progress.h"

namespace workshop {
namespace {

namespace fs = std::filesystem;

// The group the transfer engine posts its messages in.
constexpr int32_t kUploadMessageGroup = 7;
// How long the engine's closing message may take to reach the watch after the upload returned:
// it is already queued then, so only a manager that cannot deliver at all uses it up.
constexpr std::chrono::seconds kClosingMessagePatience{30};
// The tool's session context: its key parameter (0x5A) and the level it asks.
constexpr int32_t kSessionKeyParameter = 0x5A;
const std::vector<uint8_t> kSessionKey = {0x06, 0xE8};
constexpr char kSessionLevel[] =
    "<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel></VornSessionConfiguration>";

// The first text of the thread's error record, or `fallback` when it has none. The record's
// description holds the chain of messages, the first the one closest to the fault.
std::string threadErrorText(const std::string& fallback) {
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return fallback;
    const std::string text = com::readErrorInfo(info.get()).description.ansi();
    const std::string open = "<description>", close = "</description>";
    const size_t start = text.find(open);
    const size_t end = start == std::string::npos ? start : text.find(close, start);
    if (end == std::string::npos) return text.empty() ? fallback : text;
    return text.substr(start + open.size(), end - start - open.size());
}

UploadResult failed(const std::string& what) {
    UploadResult out;
    out.error = threadErrorText(what);
    return out;
}

// The generated configuration file's items under "ConfigFile" of a new tree; null when the
// file does not read.
com::Ptr<IQzSymbolicTree> configurationTree(const fs::path& file) {
    auto configuration = com::create<IQzFile>("Halvard.ConfigFile");
    auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    if (!configuration || !tree || FAILED(configuration->ReadFile(com::Bstr::fromUtf8(file.string()))) ||
        FAILED(configuration.as<IQzSymbolicInit>()->AttachToTree(
            tree.get(), com::Bstr("ConfigFile"), com::Bstr(""))))
        return nullptr;
    return tree;
}

}  // namespace

UploadResult uploadCalibration(const fs::path& vehicleFolder, const VehicleModule& module,
                               const fs::path& file,
                               const std::function<void(const UploadProgress&)>& onProgress) {
    auto device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    if (!device) return failed("cannot create \"Halvard.WnxDevice\"");
    if (FAILED(device->Open(com::Bstr(ecmsim::testing::rp1210DeviceConfiguration(
            ecmsim::kVendorLibrary, true, module.address)))))
        return failed("the tool's device does not open");
    struct Closing {
        IQzWnxDevice* device;
        ~Closing() { device->Close(); }
    } closing{device.get()};

    auto context = com::create<IQzDictionary>("Halvard.Dictionary");
    com::Variant key(kSessionKeyParameter);
    com::Variant value;
    if (!context || FAILED(com::byteArrayVariant(kSessionKey, value.out())) ||
        FAILED(context->Add(key.ptr(), value.ptr())))
        return failed("cannot make the session's context");
    auto session = device.as<IQzVornSession>();
    if (!session || FAILED(session->Connect(context.get(), com::Bstr(kSessionLevel))))
        return failed("the module's secured session does not connect");

    com::Ptr<IQzSymbolicTree> tree = configurationTree(vehicleFolder / (module.key + ".xml"));
    if (!tree) return failed("the module's configuration file does not read");
    com::Ptr<IQzAmbrel> server;
    try {
        server = ecmsim::testing::wend45Server(device.as<IDispatch>().get(), tree.get());
    } catch (const com::ComError&) {
        return failed("cannot make the module's data server");
    }

    auto yorl = com::create<IQzYorl>("Halvard.QzYorl");
    if (!yorl) return failed("cannot create \"Halvard.QzYorl\"");
    if (auto group = yorl.as<IQzAssignMsgGroup>()) group->put_Group(kUploadMessageGroup);
    std::optional<UploadProgressWatch> watch;
    if (onProgress) {
        try {
            watch.emplace(kUploadMessageGroup, onProgress);
        } catch (const std::runtime_error& e) {
            return failed(e.what());
        }
    }
    const std::string job = "<YORL><ProductID>" + module.productId +
                            "</ProductID><WendVersion>BOOT_TO_WEND45</WendVersion></YORL>";
    if (FAILED(yorl->ExecuteUpload(server.get(), com::Bstr::fromUtf8(file.string()), com::Bstr(job))))
        return failed("the upload failed");
    // The file is written whatever the progress shows: a closing message that never came
    // leaves the progress short, not the upload failed.
    if (watch) watch->waitForEnd(kClosingMessagePatience);
    watch.reset();

    // The file as the calibration image reads it.
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    if (!image || FAILED(image.as<IQzFile>()->ReadFile(com::Bstr::fromUtf8(file.string()))))
        return failed("the uploaded file does not read");
    UploadResult out;
    int32_t count = 0;
    image->get_ImageCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        QzBinImageData record;
        if (FAILED(image->GetImageDataByIndex(i, &record)))
            return failed("a block of the uploaded file does not read");
        com::Variant data;
        *data.out() = record.vtData;
        std::vector<uint8_t> bytes;
        com::variantToBytes(data.get(), bytes);
        out.blocks.emplace_back(uint32_t(record.lAddress), std::move(bytes));
    }
    std::error_code size;
    out.fileBytes = fs::file_size(file, size);
    out.succeeded = true;
    return out;
}

}  // namespace workshop
