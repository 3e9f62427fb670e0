// CVciAccess: the manager's one way to the interface. The interface on USB goes through Tobrin
// (linked); the interface API Kavolib loads its firmware, the USB layer Travet tells whether
// the interface is attached, and the TCP layer Narwel tests the WLAN link, each bound by name
// for the one operation; the installed-interface list goes through Hollen.
//
// One access object exists at a time (the context creates it on first use and destroys it at
// OK, Apply or Cancel). Its calls block and are made by one thread at a time: the UI thread,
// or a worker while the UI thread only dispatches messages. Messages it shows (a missing TCP
// layer) may come from a worker; they are sent to the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "installed_list.h"
#include "manager_state.h"
#include "program_libraries.h"
#include "status_messages.h"
#include "ui/ui_host.h"

namespace olmstave {

inline constexpr uint16_t kVciUsbProductId = 0x230;
inline constexpr int32_t kWlanInterfaceType = 0x231;
inline constexpr uint32_t kLinkTestWaitMs = 2000;
// The MAC address text of GetMacAddress, without its terminator.
inline constexpr size_t kMacAddressSize = 22;
// The room of each of the serial and the firmware version texts of the information record.
inline constexpr size_t kDeviceInfoTextSize = 16;

class CVciAccess {
  public:
    CVciAccess(ManagerState& state, ui::UiHost& host, const ProgramLibraries& libraries,
               HollenBinding& hollen, CorrimetBinding& corrimet);
    // Destroy: the session ends (CloseInterface).
    ~CVciAccess();
    CVciAccess(const CVciAccess&) = delete;
    CVciAccess& operator=(const CVciAccess&) = delete;

    // True when the interface is open (opened again when it was).
    bool Open();
    void Close();
    bool IsOpen() const { return open_; }
    bool HasWlanModule() const { return wlanModule_; }
    // Reads the connection mode and the setup records once per link into the shared state;
    // the string number of the first error, or 0.
    int32_t ReadConfiguration();

    // The information record into the shared state, with the WLAN-enabled value, the
    // buffering flag and the buffer time it holds; false when the interface gave none.
    bool ReadDeviceInfo();

    // Thin calls on Tobrin.
    bool GetDeviceInfo(uint8_t* record);
    bool SetConfigAkkuMgmt(uint16_t bufferTimeS, uint8_t enabled);
    bool SetWLANOnOff(uint8_t on);
    bool BeginSelfTest();
    bool GetMacAddress(uint8_t* buffer, uint32_t count);
    // The WLAN module's four version characters (two tries); nothing when it does not answer.
    std::optional<std::string> ModuleFirmwareVersion();
    int32_t UpdateWlanFirmware(const std::u16string& bootLoader, const std::u16string& image);
    bool IsBatteryPresent();
    int32_t ExecuteSelfTest(uint8_t* record, int32_t testType);

    // Loads the interface firmware through Kavolib unless the interface is open here; the
    // outcome is not reported.
    void LoadInterfaceFirmware();
    // True when Travet lists an interface with the product id 0x230.
    bool IsUsbVciAttached();
    // 1 when the interface at that address answers a system-mode request over the TCP layer
    // within 2000 ms, else 0. A missing or incomplete layer is reported (strings 86, 85).
    int32_t TestWlanLink(const std::string& address);
    // registerWlanInterface (installed_list.h) on this program's bindings.
    int32_t RegisterWlanInterface(const std::string& address, int32_t mode);

  private:
    ManagerState& state_;
    ui::UiHost& host_;
    const ProgramLibraries& libraries_;
    HollenBinding& hollen_;
    CorrimetBinding& corrimet_;
    bool open_ = false;
    bool configurationRead_ = false;
    bool wlanModule_ = false;
};

}  // namespace olmstave
