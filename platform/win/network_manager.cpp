// The network services' NetworkManager backend, through libnm.
//
// libnm's calls that change something are asynchronous; a Session runs them on its own main
// context and iterates that context until the answer is there, so the callers see plain
// blocking calls. A refused call ends in a GError, which turns into an ERROR_* number here and
// is not logged (a refused connection may echo its settings, the WEP key among them).
#include "network_manager.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>
// Some of libnm's declarations (its error domains) lack C linkage for C++; GLib, which is
// C++-aware, comes in first.
extern "C" {
#include <NetworkManager.h>
}

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "win/error.h"

namespace win::nm {
namespace {

// Used when DBUS_SYSTEM_BUS_ADDRESS is unset or empty.
constexpr const char* kStandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

template <class T>
struct GObjectUnref {
    // Gives back exactly one reference, so a GObjectPtr may hold only a pointer whose reference
    // belongs to the holder. A pointer borrowed from the client needs a g_object_ref first, as in
    // deleteWifi.
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Reads the error without freeing it; that stays with the caller. A call that failed without
// giving an error counts as a general failure.
uint32_t errorNumber(const GError* error) {
    if (!error) return ERROR_GEN_FAILURE;
    if (g_error_matches(error, NM_CLIENT_ERROR, NM_CLIENT_ERROR_MANAGER_NOT_RUNNING))
        return ERROR_SERVICE_NOT_ACTIVE;
    // A refusal can come from the settings service, from the manager or from the bus itself, each
    // with its own error domain; all three mean the same to the callers.
    if (g_error_matches(error, NM_SETTINGS_ERROR, NM_SETTINGS_ERROR_PERMISSION_DENIED) ||
        g_error_matches(error, NM_MANAGER_ERROR, NM_MANAGER_ERROR_PERMISSION_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED))
        return ERROR_ACCESS_DENIED;
    return ERROR_GEN_FAILURE;
}

// One conversation with NetworkManager, on the calling thread.
class Session {
  public:
    // Nothing when the bus does not open or NetworkManager is not on it.
    static std::unique_ptr<Session> open() {
        // The constructor is private, so make_unique cannot be used. It may leave client_ null,
        // which is tested here; a session that is turned down is destroyed on return, and the
        // destructor copes with the missing parts.
        auto session = std::unique_ptr<Session>(new Session());
        return session->client_ && nm_client_get_nm_running(session->client_) ? std::move(session)
                                                                               : nullptr;
    }

    // Takes things down in reverse order of the constructor: client, bus, context. It must run on
    // the thread that opened the session, because the context is popped from that thread's stack,
    // and sessions open at the same time on one thread must end in reverse order.
    ~Session() {
        if (client_) {
            // The client's last sources run on our context: wait for them before leaving it.
            gpointer busy = nm_client_get_context_busy_watcher(client_);
            // GLib sets busy to null when the watcher object goes away, which ends the loop below.
            // The weak pointer has to be in place before the client is released, or that moment
            // could be missed.
            g_object_add_weak_pointer(G_OBJECT(busy), &busy);
            g_object_unref(client_);
            while (busy) g_main_context_iteration(context_, TRUE);
        }
        if (bus_) {
            // This connection was opened for the session alone and is not GLib's shared one, so
            // closing it disturbs no other user of the bus.
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        // Popped only now, since the client's leftovers and the closing of the bus may still need
        // the context.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    // A copy would release the same client, bus and context a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Borrowed: the pointer, and the devices and connections got from it, are good only as long as
    // the session holds the client.
    NMClient* client() const { return client_; }

    // Starts an asynchronous call with (callback, data) and waits for its result.
    template <class Start>
    GObjectPtr<GAsyncResult> run(Start start) {
        // The callback writes through a pointer to this local variable. That works because the
        // function does not return before result is set; for the same reason the callers' lambdas
        // may capture by reference. The callback takes a reference of its own, as GLib drops its
        // one once the callback returns.
        GAsyncResult* result = nullptr;
        start(
            +[](GObject*, GAsyncResult* r, gpointer data) {
                *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(r));
            },
            static_cast<gpointer>(&result));
        while (!result) g_main_context_iteration(context_, TRUE);
        // Holds the callback's reference; the caller hands the result to the matching _finish
        // function, which tells success from failure.
        return GObjectPtr<GAsyncResult>(result);
    }

    // The Ethernet and Wi-Fi devices, ordered by interface name.
    std::vector<NMDevice*> devices() const {
        // The pointers are borrowed from the client. A device without an interface name is left
        // out, so later code can use the name without a null test.
        std::vector<NMDevice*> out;
        const GPtrArray* all = nm_client_get_devices(client_);
        for (guint i = 0; all && i < all->len; ++i) {
            NMDevice* d = NM_DEVICE(all->pdata[i]);
            const NMDeviceType type = nm_device_get_device_type(d);
            if ((type == NM_DEVICE_TYPE_ETHERNET || type == NM_DEVICE_TYPE_WIFI) &&
                nm_device_get_iface(d))
                out.push_back(d);
        }
        // The position in this list becomes the adapter's index, and each call opens a new
        // session. Sorting by name gives the same devices the same numbers each time, whatever
        // order NetworkManager reports: eth0 and wlan0 become 1 and 2.
        std::stable_sort(out.begin(), out.end(), [](NMDevice* a, NMDevice* b) {
            return std::string_view(nm_device_get_iface(a)) < nm_device_get_iface(b);
        });
        return out;
    }

  private:
    Session() : context_(g_main_context_new()) {
        // Has to come before the bus and the client are made: asynchronous work reports to the
        // context that is the thread's default when it starts, and run() iterates this one alone.
        g_main_context_push_thread_default(context_);
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        bus_ = g_dbus_connection_new_for_address_sync(
            address && *address ? address : kStandardSystemBus,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Leaves client_ null, which open() reads as no NetworkManager. The context is already
        // pushed and is popped by the destructor.
        if (!bus_) return;
        // Connects and loads the client's objects before it returns, and gives null on failure.
        // The cast on the closing null matters in this and the other variadic calls: the list must
        // end in a null of pointer size.
        client_ = NM_CLIENT(
            g_initable_new(NM_TYPE_CLIENT, nullptr, nullptr, NM_CLIENT_DBUS_CONNECTION, bus_,
                           static_cast<void*>(nullptr)));
    }

    // Set from the constructor on, while the two members below may stay null when a step fails.
    GMainContext* context_;
    GDBusConnection* bus_ = nullptr;
    NMClient* client_ = nullptr;
};

// A missing text gives all zeros just like one that does not parse, so callers have one case to
// test for.
std::array<uint8_t, 6> macOf(const char* text) {
    std::array<uint8_t, 6> mac{};
    unsigned b[6] = {};
    if (text && std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                            &b[5]) == 6)
        for (size_t i = 0; i < 6; ++i) mac[i] = uint8_t(b[i]);
    return mac;
}

// The address the device has now.
std::array<uint8_t, 6> hardwareAddress(NMDevice* device) {
    return macOf(nm_device_get_hw_address(device));
}

// The device's own hardware address: NetworkManager changes the current one (a random address
// while a disconnected Wi-Fi device scans, or one per connection where so configured), so only
// the permanent address names the same adapter from the listing to the change. The current one
// stands in where the device reports none.
std::array<uint8_t, 6> permanentAddress(NMDevice* device) {
    // Stays null for a device of neither kind, and macOf turns that into zeros.
    const char* text = nullptr;
    if (NM_IS_DEVICE_WIFI(device))
        text = nm_device_wifi_get_permanent_hw_address(NM_DEVICE_WIFI(device));
    else if (NM_IS_DEVICE_ETHERNET(device))
        text = nm_device_ethernet_get_permanent_hw_address(NM_DEVICE_ETHERNET(device));
    const std::array<uint8_t, 6> mac = macOf(text);
    // All zeros means that no permanent address was reported or that it could not be read.
    if (std::any_of(mac.begin(), mac.end(), [](uint8_t b) { return b != 0; })) return mac;
    return hardwareAddress(device);
}

// Derived from the device alone, so a later session finds the same GUID again; the registry entry
// and the stored settings are filed under it. The address 00:11:22:33:44:55 gives
// {4E4D0000-0000-0000-0000-001122334455}. Changing the scheme would cut existing entries off from
// their adapters.
std::string guidOf(NMDevice* device) {
    const std::array<uint8_t, 6> mac = permanentAddress(device);
    uint32_t first = 0x4E4D0000;
    // Without an address, devices would all share one GUID; the hash of the interface name, in the
    // first group, tells them apart.
    if (std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; })) {
        first = 2166136261u;  // FNV-1a of the interface name
        for (const char* c = nm_device_get_iface(device); *c; ++c)
            first = (first ^ uint8_t(*c)) * 16777619u;
    }
    // The text takes 38 characters and a terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-%02X%02X%02X%02X%02X%02X}", first,
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// A GUID cannot be turned back into a device, so each candidate's GUID is worked out and compared,
// without regard to case. The type must fit as well: a Wi-Fi adapter's GUID finds nothing when an
// Ethernet device is asked for. The view is copied into a string because the comparison needs a
// terminating zero.
NMDevice* deviceOfGuid(const Session& session, std::string_view guid, NMDeviceType type) {
    for (NMDevice* d : session.devices())
        if (nm_device_get_device_type(d) == type &&
            g_ascii_strcasecmp(guidOf(d).c_str(), std::string(guid).c_str()) == 0)
            return d;
    return nullptr;
}

// An SSID is a run of bytes with a length and no terminating zero, so the string is built with its
// size. A connection without wireless settings or without an SSID gives an empty string.
std::string ssidOf(NMConnection* connection) {
    NMSettingWireless* wireless = nm_connection_get_setting_wireless(connection);
    GBytes* ssid = wireless ? nm_setting_wireless_get_ssid(wireless) : nullptr;
    if (!ssid) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(ssid, &size));
    return std::string(data, size);
}

// The connections of that type bound to the device or to no device.
std::vector<NMRemoteConnection*> connectionsFor(const Session& session, NMDevice* device,
                                                const char* type) {
    std::vector<NMRemoteConnection*> out;
    const GPtrArray* all = nm_client_get_connections(session.client());
    for (guint i = 0; all && i < all->len; ++i) {
        NMConnection* c = NM_CONNECTION(all->pdata[i]);
        // Null or empty means the connection is tied to no interface and may be used on this
        // device too. The pointers returned are borrowed from the client.
        const char* bound = nm_connection_get_interface_name(c);
        if (nm_connection_is_type(c, type) &&
            (!bound || !*bound || std::string_view(bound) == nm_device_get_iface(device)))
            out.push_back(NM_REMOTE_CONNECTION(c));
    }
    return out;
}

// Null when nothing is active on the device or when the active connection has no settings
// connection to show. The pointer is borrowed.
NMConnection* activeConnectionOf(NMDevice* device) {
    NMActiveConnection* active = nm_device_get_active_connection(device);
    NMRemoteConnection* c = active ? nm_active_connection_get_connection(active) : nullptr;
    return c ? NM_CONNECTION(c) : nullptr;
}

// Windows' interface states of the WLAN service, from the device's state.
uint32_t wlanState(NMDeviceState state) {
    // The order of the tests matters, as the state numbers rise from unavailable through
    // disconnected and the connecting steps to activated.
    if (state <= NM_DEVICE_STATE_UNAVAILABLE) return 0;  // not ready
    if (state == NM_DEVICE_STATE_ACTIVATED) return 1;    // connected
    if (state == NM_DEVICE_STATE_DEACTIVATING) return 3;
    if (state == NM_DEVICE_STATE_NEED_AUTH) return 7;  // authenticating
    // NEED_AUTH lies within this range as well, so it has to be answered before this line. What is
    // left are the other steps between disconnected and activated.
    if (state > NM_DEVICE_STATE_DISCONNECTED && state < NM_DEVICE_STATE_ACTIVATED) return 5;
    // A failed activation also ends here, since its number lies above ACTIVATED.
    return 4;  // disconnected
}

std::string maskText(guint prefix) {
    // Prefix 24 shifts by 8 and gives 255.255.255.0. Zero is handled apart because shifting a
    // 32-bit value by 32 is undefined, and min keeps a prefix above 32 from making the shift count
    // wrap.
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - std::min(prefix, 32u));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", mask >> 24, mask >> 16 & 0xFF,
                  mask >> 8 & 0xFF, mask & 0xFF);
    return text;
}

guint prefixOf(const std::string& mask) {
    in_addr a{};
    if (inet_pton(AF_INET, mask.c_str(), &a) != 1) return 32;
    return guint(std::popcount(ntohl(a.s_addr)));
}

NetworkAdapter adapterOf(const Session& session, NMDevice* device, int32_t index) {
    NetworkAdapter a;
    const bool wifi = nm_device_get_device_type(device) == NM_DEVICE_TYPE_WIFI;
    // The GUID comes from the permanent address but mac below is the current one, so the two can
    // differ while NetworkManager uses another address. Look adapters up by GUID, not by mac.
    a.guid = guidOf(device);
    a.description = std::string(nm_device_get_iface(device)) + (wifi ? " (Wireless)" : " (Ethernet)");
    a.mac = hardwareAddress(device);
    a.index = index;
    const NMDeviceState state = nm_device_get_state(device);
    // Unmanaged and unknown devices count as absent. A device that is merely unavailable still
    // counts as present.
    a.present = state > NM_DEVICE_STATE_UNMANAGED;
    a.listedByIpHelper = true;
    if (NMIPConfig* ip = nm_device_get_ip4_config(device)) {
        GPtrArray* addresses = nm_ip_config_get_addresses(ip);
        // Only the first address is shown. Without any, the address and mask keep the defaults of
        // the record.
        if (addresses && addresses->len > 0) {
            NMIPAddress* first = static_cast<NMIPAddress*>(addresses->pdata[0]);
            a.ipAddress = nm_ip_address_get_address(first);
            a.subnetMask = maskText(nm_ip_address_get_prefix(first));
        }
        if (const char* gateway = nm_ip_config_get_gateway(ip); gateway && *gateway)
            a.gateways.push_back(gateway);
    }
    a.wireless = wifi;
    // The wireless fields of a wired adapter keep the defaults of the record.
    if (!wifi) return a;
    a.wlanState = wlanState(state);
    a.autoConfig = nm_device_get_autoconnect(device);
    // Stays 3 when nothing is connected or the connection names no mode; ad hoc makes it 2 and
    // infrastructure 1.
    a.bssType = 3;
    if (NMConnection* current = activeConnectionOf(device)) {
        a.connectionSsid = ssidOf(current);
        // Profiles go by their SSID here, not by NetworkManager's connection name, because
        // deleteWifiConnections finds them by SSID.
        a.connectionProfile = a.connectionSsid;
        NMSettingWireless* w = nm_connection_get_setting_wireless(current);
        const char* mode = w ? nm_setting_wireless_get_mode(w) : nullptr;
        if (mode && std::string_view(mode) == NM_SETTING_WIRELESS_MODE_ADHOC) a.bssType = 2;
        else if (mode && std::string_view(mode) == NM_SETTING_WIRELESS_MODE_INFRA) a.bssType = 1;
    }
    for (NMRemoteConnection* c : connectionsFor(session, device, NM_SETTING_WIRELESS_SETTING_NAME)) {
        std::string ssid = ssidOf(NM_CONNECTION(c));
        // Several connections may have the same SSID; they appear as one profile, and deleteWifi
        // removes them together.
        if (std::find(a.profiles.begin(), a.profiles.end(), ssid) == a.profiles.end())
            a.profiles.push_back(std::move(ssid));
    }
    return a;
}

// The ipv4 setting of the settings: manual with the address, automatic without one.
uint32_t putIpv4(NMConnection* connection, const Ipv4Settings& settings) {
    NMSettingIPConfig* ip4 = NM_SETTING_IP_CONFIG(nm_setting_ip4_config_new());
    // The connection takes over the setting, so ip4 is not released here, yet it can still be
    // filled in through this pointer.
    nm_connection_add_setting(connection, NM_SETTING(ip4));
    // Without an address the mask and the gateways are ignored too.
    if (settings.address.empty()) {
        g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO,
                     static_cast<void*>(nullptr));
        return ERROR_SUCCESS;
    }
    g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_MANUAL,
                 static_cast<void*>(nullptr));
    GError* error = nullptr;
    // Fails on an address that does not parse and then fills error, which is why it is freed
    // without a test.
    NMIPAddress* address =
        nm_ip_address_new(AF_INET, settings.address.c_str(), prefixOf(settings.mask), &error);
    if (!address) {
        g_error_free(error);
        return ERROR_INVALID_DATA;
    }
    // The setting keeps a copy of its own, so this reference is released right after.
    nm_setting_ip_config_add_address(ip4, address);
    nm_ip_address_unref(address);
    // NetworkManager has one gateway per setting; further ones in the list are not used.
    if (!settings.gateways.empty())
        g_object_set(ip4, NM_SETTING_IP_CONFIG_GATEWAY, settings.gateways.front().c_str(),
                     static_cast<void*>(nullptr));
    return ERROR_SUCCESS;
}

// Makes a connection in memory only; nothing reaches NetworkManager before addConnection. It is
// bound to the device's interface and connects by itself later on. The caller still has to add the
// wired or wireless setting and the ipv4 one.
GObjectPtr<NMConnection> newConnection(const char* type, const std::string& id,
                                       NMDevice* device) {
    GObjectPtr<NMConnection> connection(nm_simple_connection_new());
    NMSettingConnection* s = NM_SETTING_CONNECTION(nm_setting_connection_new());
    char* uuid = nm_utils_uuid_generate();
    // The texts are copied into the setting, so uuid can be freed just below.
    g_object_set(s, NM_SETTING_CONNECTION_ID, id.c_str(), NM_SETTING_CONNECTION_UUID, uuid,
                 NM_SETTING_CONNECTION_TYPE, type, NM_SETTING_CONNECTION_INTERFACE_NAME,
                 nm_device_get_iface(device), NM_SETTING_CONNECTION_AUTOCONNECT, TRUE,
                 static_cast<void*>(nullptr));
    g_free(uuid);
    nm_connection_add_setting(connection.get(), NM_SETTING(s));
    return connection;
}

// Adds the connection to NetworkManager's (saved) connections; nothing with the error number.
NMRemoteConnection* addConnection(Session& session, NMConnection* connection, uint32_t& error) {
    auto result = session.run([&](GAsyncReadyCallback done, gpointer data) {
        // TRUE saves the connection to disk, so it outlasts a restart.
        nm_client_add_connection_async(session.client(), connection, TRUE, nullptr, done, data);
    });
    GError* e = nullptr;
    // The reference returned belongs to the caller, who has to release it; addAndActivate does so
    // with a GObjectPtr.
    NMRemoteConnection* added = nm_client_add_connection_finish(session.client(), result.get(), &e);
    error = added ? ERROR_SUCCESS : errorNumber(e);
    if (e) g_error_free(e);
    return added;
}

// Success means that NetworkManager accepted the request and began to activate. The link may still
// be coming up, or fail, after this returns.
uint32_t activate(Session& session, NMConnection* connection, NMDevice* device) {
    auto result = session.run([&](GAsyncReadyCallback done, gpointer data) {
        nm_client_activate_connection_async(session.client(), connection, device, nullptr,
                                            nullptr, done, data);
    });
    GError* e = nullptr;
    GObjectPtr<NMActiveConnection> active(
        nm_client_activate_connection_finish(session.client(), result.get(), &e));
    const uint32_t r = active ? ERROR_SUCCESS : errorNumber(e);
    if (e) g_error_free(e);
    return r;
}

// The device takes its active connection's stored settings as they are now, in place: no
// re-activation, so the link stays up.
uint32_t reapply(Session& session, NMDevice* device) {
    auto result = session.run([&](GAsyncReadyCallback done, gpointer data) {
        // The null connection stands for the stored settings, so commit has to come first; the
        // zeros ask for no version check and no flags.
        nm_device_reapply_async(device, nullptr, 0, 0, nullptr, done, data);
    });
    GError* e = nullptr;
    const bool done = nm_device_reapply_finish(device, result.get(), &e);
    const uint32_t r = done ? ERROR_SUCCESS : errorNumber(e);
    if (e) g_error_free(e);
    return r;
}

// The caller must hold a reference to the connection, as the client may drop its own while run()
// waits, and the _finish call still needs the object.
uint32_t remove(Session& session, NMRemoteConnection* connection) {
    auto result = session.run([&](GAsyncReadyCallback done, gpointer data) {
        nm_remote_connection_delete_async(connection, nullptr, done, data);
    });
    GError* e = nullptr;
    const bool deleted = nm_remote_connection_delete_finish(connection, result.get(), &e);
    const uint32_t r = deleted ? ERROR_SUCCESS : errorNumber(e);
    if (e) g_error_free(e);
    return r;
}

// ERROR_NOT_FOUND means that no connection had this SSID, which addWifiConnection does not treat
// as a failure.
uint32_t deleteWifi(Session& session, NMDevice* device, std::string_view ssid) {
    uint32_t result = ERROR_NOT_FOUND;
    // Held, as a deletion drops the connection from the client's list.
    std::vector<GObjectPtr<NMRemoteConnection>> doomed;
    // Collected first and deleted afterwards, because the client's list changes while remove()
    // iterates the context.
    for (NMRemoteConnection* c : connectionsFor(session, device, NM_SETTING_WIRELESS_SETTING_NAME))
        if (ssidOf(NM_CONNECTION(c)) == ssid)
            doomed.emplace_back(NM_REMOTE_CONNECTION(g_object_ref(c)));
    for (const auto& c : doomed) {
        const uint32_t r = remove(session, c.get());
        // The first answer replaces ERROR_NOT_FOUND, and after that only a failure replaces the
        // result: success, access denied, success ends as access denied. One failure does not keep
        // the others from being tried.
        if (result == ERROR_NOT_FOUND || r != ERROR_SUCCESS) result = r;
    }
    return result;
}

// Sends the changes made to the local object to NetworkManager and, with TRUE, saves them to disk.
// Until then they exist in this process alone.
uint32_t commit(Session& session, NMRemoteConnection* connection) {
    auto result = session.run([&](GAsyncReadyCallback done, gpointer data) {
        nm_remote_connection_commit_changes_async(connection, TRUE, nullptr, done, data);
    });
    GError* e = nullptr;
    const bool done = nm_remote_connection_commit_changes_finish(connection, result.get(), &e);
    const uint32_t r = done ? ERROR_SUCCESS : errorNumber(e);
    if (e) g_error_free(e);
    return r;
}

// Normalizing does more than check: it also fills in what can be derived and may thus alter the
// connection. Call it after the last setting is in place and before the connection is sent.
bool valid(NMConnection* connection) {
    GError* e = nullptr;
    const bool ok = nm_connection_normalize(connection, nullptr, nullptr, &e);
    if (e) g_error_free(e);
    return ok;
}

// A new connection takes the static address, is checked, added to the settings and activated
// on the device; the first step that fails gives its error.
uint32_t addAndActivate(Session& session, NMConnection* made, const Ipv4Settings& settings,
                        NMDevice* device) {
    if (uint32_t r = putIpv4(made, settings)) return r;
    if (!valid(made)) return ERROR_INVALID_DATA;
    uint32_t r = ERROR_SUCCESS;
    // r is set by the call on either outcome and is meaningful here only when nothing was added.
    GObjectPtr<NMRemoteConnection> added(addConnection(session, made, r));
    if (!added) return r;
    return activate(session, NM_CONNECTION(added.get()), device);
}

}  // namespace

// No value means that NetworkManager could not be reached; an empty list means it has no Ethernet
// or Wi-Fi device. The records hold copies, so they outlive the session, which closes on return.
std::optional<std::vector<NetworkAdapter>> adapters() {
    const std::unique_ptr<Session> session = Session::open();
    if (!session) return std::nullopt;
    std::vector<NetworkAdapter> out;
    // Numbers start at 1: the list is still empty when the first device is added.
    for (NMDevice* d : session->devices())
        out.push_back(adapterOf(*session, d, int32_t(out.size() + 1)));
    return out;
}

bool answers() {
    // Opens and closes a whole session, so it costs as much as the start of any other call here.
    return Session::open() != nullptr;
}

uint32_t applyWiredIpv4(std::string_view guid, const Ipv4Settings& settings,
                        const std::string& connectionName) {
    const std::unique_ptr<Session> session = Session::open();
    if (!session) return ERROR_SERVICE_NOT_ACTIVE;
    NMDevice* device = deviceOfGuid(*session, guid, NM_DEVICE_TYPE_ETHERNET);
    if (!device) return ERROR_NOT_FOUND;
    NMConnection* current = activeConnectionOf(device);
    // An active connection of another type must not be rewritten with wired settings; a stored
    // wired one is looked for instead.
    if (current && !nm_connection_is_type(current, NM_SETTING_WIRED_SETTING_NAME)) current = nullptr;
    if (!current) {
        // May also find a connection bound to no interface. The first one is changed, and only
        // when there is none is a new connection made.
        const auto bound = connectionsFor(*session, device, NM_SETTING_WIRED_SETTING_NAME);
        if (!bound.empty()) current = NM_CONNECTION(bound.front());
    }
    // An adapter without a connection name gets the interface name, such as "eth0".
    const std::string id =
        !connectionName.empty() ? connectionName : std::string(nm_device_get_iface(device));
    if (!current) {
        GObjectPtr<NMConnection> made = newConnection(NM_SETTING_WIRED_SETTING_NAME, id, device);
        nm_connection_add_setting(made.get(), nm_setting_wired_new());
        return addAndActivate(*session, made.get(), settings, device);
    }
    // Works on a clone so that settings refused below leave the client's own copy of the
    // connection untouched.
    GObjectPtr<NMConnection> changed(nm_simple_connection_new_clone(current));
    // The old ipv4 setting goes as a whole; no earlier address, gateway or method is carried over.
    nm_connection_remove_setting(changed.get(), NM_TYPE_SETTING_IP4_CONFIG);
    if (uint32_t r = putIpv4(changed.get(), settings)) return r;
    g_object_set(nm_connection_get_setting_connection(changed.get()), NM_SETTING_CONNECTION_ID,
                 id.c_str(), static_cast<void*>(nullptr));
    if (!valid(changed.get())) return ERROR_INVALID_DATA;
    // Only a connection that is up on the device can be reapplied. One taken from the stored
    // connections has to be activated.
    const bool active = activeConnectionOf(device) == current;
    // Puts the checked settings into the client's object, which commit then sends. Reapply and
    // activate use what is stored, so both have to follow the commit.
    nm_connection_replace_settings_from_connection(current, changed.get());
    if (uint32_t r = commit(*session, NM_REMOTE_CONNECTION(current))) return r;
    // The set-up changes an adapter twice in a row (address, then gateway): a connection that
    // is already up takes each change in place, so it is activated at most once. A change the
    // device cannot take in place is activated as before.
    if (active && reapply(*session, device) == ERROR_SUCCESS) return ERROR_SUCCESS;
    return activate(*session, current, device);
}

uint32_t deleteWifiConnections(std::string_view guid, std::string_view ssid) {
    const std::unique_ptr<Session> session = Session::open();
    if (!session) return ERROR_SERVICE_NOT_ACTIVE;
    NMDevice* device = deviceOfGuid(*session, guid, NM_DEVICE_TYPE_WIFI);
    if (!device) return ERROR_NOT_FOUND;
    return deleteWifi(*session, device, ssid);
}

uint32_t addWifiConnection(std::string_view guid, const WirelessProfile& profile,
                           const Ipv4Settings& settings, const std::string& connectionName) {
    const std::unique_ptr<Session> session = Session::open();
    if (!session) return ERROR_SERVICE_NOT_ACTIVE;
    NMDevice* device = deviceOfGuid(*session, guid, NM_DEVICE_TYPE_WIFI);
    if (!device) return ERROR_NOT_FOUND;
    // The old connections of this SSID go first, so that the new one does not end up beside them.
    // Finding none is the normal case for a new network; any other error stops here, before
    // something is added.
    const uint32_t deleted = deleteWifi(*session, device, profile.ssid);
    if (deleted != ERROR_SUCCESS && deleted != ERROR_NOT_FOUND) return deleted;
    GObjectPtr<NMConnection> made = newConnection(
        NM_SETTING_WIRELESS_SETTING_NAME,
        connectionName.empty() ? profile.ssid : connectionName, device);
    NMSettingWireless* wireless = NM_SETTING_WIRELESS(nm_setting_wireless_new());
    // Given with its length, as an SSID may contain any byte. The setting takes its own reference,
    // so this one is released below.
    GBytes* ssid = g_bytes_new(profile.ssid.data(), profile.ssid.size());
    g_object_set(wireless, NM_SETTING_WIRELESS_SSID, ssid, NM_SETTING_WIRELESS_MODE,
                 profile.adHoc ? NM_SETTING_WIRELESS_MODE_ADHOC : NM_SETTING_WIRELESS_MODE_INFRA,
                 static_cast<void*>(nullptr));
    g_bytes_unref(ssid);
    nm_connection_add_setting(made.get(), NM_SETTING(wireless));
    // Without WEP no security setting is added, which makes it an open network.
    if (profile.wep) {
        // A key of WEP's own lengths (5 or 13 characters, 10 or 26 hex digits) is the key
        // itself; any other text is a passphrase the key is made from.
        const char* key = profile.networkKey.c_str();
        const NMWepKeyType type = nm_utils_wep_key_valid(key, NM_WEP_KEY_TYPE_KEY)
                                      ? NM_WEP_KEY_TYPE_KEY
                                      : NM_WEP_KEY_TYPE_PASSPHRASE;
        NMSettingWirelessSecurity* security =
            NM_SETTING_WIRELESS_SECURITY(nm_setting_wireless_security_new());
        // "none" is NetworkManager's word for key management with static WEP keys; it does not
        // turn encryption off. The transmit index 0 has to match the slot the key is put in below.
        // The number is written 0u because a variadic call does not convert it to the property's
        // unsigned type.
        g_object_set(security, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, "none",
                     NM_SETTING_WIRELESS_SECURITY_AUTH_ALG, profile.sharedKey ? "shared" : "open",
                     NM_SETTING_WIRELESS_SECURITY_WEP_TX_KEYIDX, 0u,
                     NM_SETTING_WIRELESS_SECURITY_WEP_KEY_TYPE, int(type),
                     static_cast<void*>(nullptr));
        nm_setting_wireless_security_set_wep_key(security, 0, key);
        nm_connection_add_setting(made.get(), NM_SETTING(security));
    }
    // From here a Wi-Fi connection goes the same way as a new wired one: ipv4 setting, check, add,
    // activate.
    return addAndActivate(*session, made.get(), settings, device);
}

}  // namespace win::nm
