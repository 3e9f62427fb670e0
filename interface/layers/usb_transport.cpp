// Travet's transport: the model table, the serial answer, the device path search, discovery,
// and the transport object.
#include "layers/usb_transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"

namespace layers::usb {

const std::array<UsbModel, 5>& usbModels() {
    static const std::array<UsbModel, 5> models{{
        {"PID_0150", "KUSB_", "BRENLOW AG Travet Interface", 0x150},
        {"PID_0160", "KBLUE_", "BRENLOW AG Glimmet Interface", 0x160},
        {"PID_0210", "KTRLM_", "BRENLOW AG KAVO-Trelm Interface", 0x210},
        {"PID_0220", "KGSND_", "BRENLOW AG VaskGorsand Interface", 0x220},
        {"PID_0230", "KRVCI_", "BRENLOW AG ROLT-VCI", 0x230},
    }};
    return models;
}

const UsbModel* modelOfInstanceId(const std::string& instanceId) {
    for (const UsbModel& m : usbModels())
        if (instanceId.find(m.productIdText) != std::string::npos) return &m;
    return nullptr;
}

std::optional<SerialAnswer> readSerialAnswer(UsbFile& control) {
    std::array<uint8_t, kSerialAnswerSize> answer{};
    const auto n = control.ioControl(IOCTL_READ_SERIAL, {}, answer);
    if (!n || *n < 4) return std::nullopt;
    SerialAnswer a;
    a.productId = base::readLe16(answer.data());
    // The text from offset 4, to its terminator or the end of what was answered.
    for (size_t i = 4; i < *n && answer[i] != 0; ++i) a.serial += char(answer[i]);
    return a;
}

std::array<uint8_t, kWriteHeaderSize> writeHeader(uint16_t sequence, int32_t channel,
                                                  int32_t total) {
    std::array<uint8_t, kWriteHeaderSize> h{};
    base::writeLe16(&h[0], sequence);
    h[2] = uint8_t(channel & 1);
    h[3] = 0;
    base::writeLe16(&h[4], uint16_t(total));
    return h;
}

namespace {

constexpr uint32_t kAnySerial = 0xFFFFFFFFu;

std::optional<SerialAnswer> serialAnswerOf(UsbDriver& driver, const std::string& path) {
    auto control = driver.open(path + kControlFileSuffix);
    if (!control) return std::nullopt;
    return readSerialAnswer(*control);
}

// The search text of the instance ids: "PID_%04x\%09u", "PID_%04x\", "\%09u" or empty.
std::string searchText(uint16_t type, uint32_t serial) {
    char text[32] = "";
    if (type != 0 && serial != kAnySerial)
        std::snprintf(text, sizeof text, "PID_%04x\\%09u", unsigned(type), unsigned(serial));
    else if (type != 0)
        std::snprintf(text, sizeof text, "PID_%04x\\", unsigned(type));
    else if (serial != kAnySerial)
        std::snprintf(text, sizeof text, "\\%09u", unsigned(serial));
    return text;
}

// A serial text as a number (decimal digits only, at most 32 bits).
std::optional<uint32_t> serialNumberOf(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(v);
}

// Whether an interface is the one asked for. A 0x230 interface whose serial answer can be read
// is matched on the answer's product id and serial number as numbers; every other interface by
// the search text in its instance id.
bool matches(UsbDriver& driver, const DeviceInterface& itf, uint16_t type, uint32_t serial,
             const std::string& search) {
    const std::string id = itf.instanceId.value_or(std::string());
    if (id.find("PID_0230\\") != std::string::npos) {
        if (const auto answer = serialAnswerOf(driver, itf.path)) {
            if (type != 0 && answer->productId != type) return false;
            if (serial == kAnySerial) return true;
            const auto number = serialNumberOf(answer->serial);
            return number && *number == serial;
        }
    }
    return search.empty() || id.find(search) != std::string::npos;
}

void writeEntry(uint8_t* at, const UsbModel& model, const std::string& serial) {
    base::ByteWriter w;
    // Each text is cut to leave its terminator, except the description, which keeps the model
    // texts whole: the longest fills its 32 bytes, so readers bound it by the field.
    w.fixedText((model.prefix + serial).substr(0, 15), 16);
    w.fixedText(serial.substr(0, 15), 16);
    w.fixedText(model.description, 32);
    w.le16(model.productId);
    std::memcpy(at, w.bytes().data(), kEntrySize);
}

}  // namespace

std::string findDevicePath(UsbDriver& driver, uint16_t type, uint32_t serial) {
    const std::string search = searchText(type, serial);
    for (const char* cls : {kPrimaryClass, kSecondaryClass}) {
        const auto list = driver.interfaces(cls);
        if (!list) continue;
        for (const DeviceInterface& itf : *list)
            if (matches(driver, itf, type, serial, search)) return itf.path;
    }
    return {};
}

UsbTransport::UsbTransport(std::shared_ptr<UsbDriver> driver) : driver_(std::move(driver)) {}

std::unique_ptr<Connection> UsbTransport::createConnection(TraceWriter&) {
    return std::make_unique<UsbConnection>(driver_);
}

int32_t UsbTransport::countInterfaces() {
    for (const char* cls : {kPrimaryClass, kSecondaryClass}) {
        const auto list = driver_->interfaces(cls);
        if (list && !list->empty()) return int32_t(list->size());
    }
    return 0;
}

int32_t UsbTransport::listInterfaces(uint8_t* buffer, int32_t* count) {
    if (!buffer || !count) return 0;
    *count = 0;
    bool failed = false;
    for (const char* cls : {kPrimaryClass, kSecondaryClass}) {
        failed = false;
        const auto list = driver_->interfaces(cls);
        if (!list) {
            failed = true;
            continue;
        }
        for (size_t index = 0; index < list->size() && index < size_t(kMaxEntries); ++index) {
            const DeviceInterface& itf = (*list)[index];
            if (!itf.instanceId) {
                failed = true;  // the listing ends here
                break;
            }
            const UsbModel* model = modelOfInstanceId(*itf.instanceId);
            if (!model) continue;
            std::string serial;
            if (model->productId == kSerialAnswerModel) {
                const auto answer = serialAnswerOf(*driver_, itf.path);
                if (answer)
                    serial = answer->serial.substr(0, 16);
                else
                    failed = true;  // listed without its serial text
            } else {
                const size_t slash = itf.instanceId->rfind('\\');
                serial = slash == std::string::npos ? *itf.instanceId
                                                    : itf.instanceId->substr(slash + 1);
            }
            writeEntry(buffer + size_t(*count) * kEntrySize, *model, serial);
            ++*count;
        }
        if (*count > 0) break;
    }
    return *count > 0 && !failed ? 1 : 0;
}

}  // namespace layers::usb
