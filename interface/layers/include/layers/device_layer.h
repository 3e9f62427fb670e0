// One device library as its exports see it: the trace writer, the connection manager and the
// transport, created at library load and torn down at unload. Each method is one export of
// the device-layer interface with its trace lines, argument checks and results; the exported
// C functions of the three libraries only forward here.
//
// Every export that works on a connection: entry line (when the trace level has its bit), the
// connection manager's handle check, the connection's operation, exit line and hex dump. A bad
// handle (bit 31 clear, index past the slots, empty slot, manager not running) gives the
// export's failure result and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "layers/connection_manager.h"
#include "layers/layer_profile.h"
#include "layers/layer_types.h"
#include "layers/trace_writer.h"
#include "layers/transport.h"

namespace layers {

class DeviceLayer {
  public:
    // `directory` is the folder of the library's file: its INI file and trace file lie there.
    DeviceLayer(const LayerProfile& profile, std::shared_ptr<Transport> transport,
                const std::filesystem::path& directory);
    ~DeviceLayer();
    DeviceLayer(const DeviceLayer&) = delete;
    DeviceLayer& operator=(const DeviceLayer&) = delete;

    const LayerProfile& profile() const { return profile_; }
    TraceWriter& trace() { return *trace_; }
    ConnectionManager& manager() { return *manager_; }

    int32_t init() { return 1; }
    int32_t openKavo() { return 0; }
    // USB: the key's address is the serial number.
    int32_t openKavoHw(int32_t type, int32_t serial);
    // Bluetooth ("COM3") and TCP (host name or dotted address).
    int32_t openKavoHw(int32_t type, const char* name);
    int32_t closeKavo(int32_t handle);
    // `events` null: the caller's set was missing or too large (refused with 0).
    int32_t startCommunication(int32_t handle, const CommEventSet* events);
    int32_t stopCommunication(int32_t handle);
    int32_t startCommunicationEx(int32_t handle, int32_t channel, win::Handle dataEvent,
                                 win::Handle secondEvent);
    int32_t stopCommunicationEx(int32_t handle, int32_t channel);
    int32_t readData(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size);
    int32_t writeData(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                      int32_t length, int32_t flags);
    int32_t controlCommand(int32_t handle, const ControlCommandRecord* record);
    int32_t getStatus() { return 0; }
    int32_t wakeupDevice();
    int32_t suspendDevice();
    void getNumTravet(int32_t* count);
    int32_t getUsbKavos(uint8_t* buffer, int32_t* count);

  private:
    int32_t openKey(int32_t type, uint32_t address);
    // The connection for ReadData/WriteData; `broken` when its link broke (the connection is
    // then dropped where the library does that).
    std::shared_ptr<Connection> ioConnection(int32_t handle, bool& broken);
    int32_t dispatchControl(Connection& c, const ControlCommandRecord& record);

    const LayerProfile& profile_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<TraceWriter> trace_;
    std::shared_ptr<ConnectionManager> manager_;
};

}  // namespace layers
