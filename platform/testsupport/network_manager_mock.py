"""Drives python-dbusmock's NetworkManager mock on the bus named by DBUS_SYSTEM_BUS_ADDRESS
for the tests of the network services (testsupport/network_manager_mock.h). One command per
run; its answer goes to standard output.

  wait                          returns once the mock answers on the bus (exit 1 after 30 s)
  ethernet NAME IFACE STATE     adds an Ethernet device (taking Reapply); prints its object path
  wifi NAME IFACE STATE         adds a Wi-Fi device; prints its object path
  connection ID TYPE IFACE [SSID]
                                adds a saved connection bound to IFACE ("" for none), with that
                                SSID for a Wi-Fi one; prints its object path
  refuse PATH IFACE METHOD IN OUT
                                makes the object's method raise a permission error
  updatable PATH                gives the connection the Update2 call the template lacks
  address PATH KIND MAC         gives the device (KIND "wired" or "wireless") that current
                                hardware address; its permanent one stays
  calls PATH METHOD             how many times the object's method was called
  connections                   one line per connection: its settings, "|"-separated (below)
  active                        one line per active connection: "<id> on <interface>"

A connection's line: id, type, interface-name, ssid, mode, key-mgmt, auth-alg, wep-key0,
wep-key-type, wep-tx-keyidx, ipv4 method, "address/prefix" of each address (","-joined),
ipv4 gateway; an absent value is empty.
"""

import sys
import time

import dbus

NM = "org.freedesktop.NetworkManager"
MANAGER = "/org/freedesktop/NetworkManager"
SETTINGS = "/org/freedesktop/NetworkManager/Settings"
MOCK = "org.freedesktop.DBus.Mock"


def bus():
    return dbus.SystemBus()


def mock(path=MANAGER):
    return dbus.Interface(bus().get_object(NM, path), MOCK)


def text(value):
    if isinstance(value, (dbus.Array, list)) and all(isinstance(b, dbus.Byte) for b in value):
        return bytes(int(b) for b in value).decode("utf-8", "replace")
    if isinstance(value, dbus.ByteArray):
        return bytes(value).decode("utf-8", "replace")
    return str(value)


def wait():
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if bus().name_has_owner(NM):
                return 0
        except dbus.exceptions.DBusException:
            pass
        time.sleep(0.05)
    return 1


def connection_line(settings):
    def get(setting, key):
        return settings.get(setting, {}).get(key)

    def field(setting, key):
        value = get(setting, key)
        return "" if value is None else text(value)

    addresses = ",".join(f"{a['address']}/{int(a['prefix'])}"
                         for a in (get("ipv4", "address-data") or []))
    return "|".join([
        field("connection", "id"), field("connection", "type"),
        field("connection", "interface-name"), field("802-11-wireless", "ssid"),
        field("802-11-wireless", "mode"), field("802-11-wireless-security", "key-mgmt"),
        field("802-11-wireless-security", "auth-alg"),
        field("802-11-wireless-security", "wep-key0"),
        field("802-11-wireless-security", "wep-key-type"),
        field("802-11-wireless-security", "wep-tx-keyidx"),
        field("ipv4", "method"), addresses, field("ipv4", "gateway")])


def main(args):
    command = args[0]
    if command == "wait":
        return wait()
    if command == "ethernet":
        path = mock().AddEthernetDevice(args[1], args[2], int(args[3]))
        mock(path).AddMethod(NM + ".Device", "Reapply", "a{sa{sv}}tu", "", "")
        print(path)
    elif command == "wifi":
        print(mock().AddWiFiDevice(args[1], args[2], int(args[3])))
    elif command == "connection":
        settings = {"connection": {"id": args[1], "type": args[2]}}
        if args[3]:
            settings["connection"]["interface-name"] = args[3]
        if len(args) > 4:
            settings["802-11-wireless"] = {"ssid": dbus.ByteArray(args[4].encode())}
        print(dbus.Interface(bus().get_object(NM, SETTINGS),
                             NM + ".Settings").AddConnection(settings))
    elif command == "refuse":
        path, interface, method, signature_in, signature_out = args[1:6]
        mock(path).AddMethod(
            interface, method, signature_in, signature_out,
            "raise dbus.exceptions.DBusException('refused', "
            "name='org.freedesktop.NetworkManager.Settings.PermissionDenied')")
    elif command == "updatable":
        mock(args[1]).AddMethod(NM + ".Settings.Connection", "Update2", "a{sa{sv}}ua{sv}",
                                "a{sv}", "self.ConnectionUpdate(self, args[0])\nret = {}")
    elif command == "address":
        kind = {"wired": ".Device.Wired", "wireless": ".Device.Wireless"}[args[2]]
        mock(args[1]).UpdateProperties(NM + kind, {"HwAddress": dbus.String(args[3])})
    elif command == "calls":
        print(len(mock(args[1]).GetMethodCalls(args[2])))
    elif command == "connections":
        settings = dbus.Interface(bus().get_object(NM, SETTINGS), NM + ".Settings")
        for path in settings.ListConnections():
            connection = dbus.Interface(bus().get_object(NM, path),
                                        NM + ".Settings.Connection")
            print(connection_line(connection.GetSettings()))
    elif command == "active":
        properties = dbus.Interface(bus().get_object(NM, MANAGER), dbus.PROPERTIES_IFACE)
        for path in properties.Get(NM, "ActiveConnections"):
            active = dbus.Interface(bus().get_object(NM, path), dbus.PROPERTIES_IFACE)
            connection = dbus.Interface(
                bus().get_object(NM, active.Get(NM + ".Connection.Active", "Connection")),
                NM + ".Settings.Connection")
            for device in active.Get(NM + ".Connection.Active", "Devices"):
                device_properties = dbus.Interface(bus().get_object(NM, device),
                                                   dbus.PROPERTIES_IFACE)
                interface = device_properties.Get(NM + ".Device", "Interface")
                print(f"{connection.GetSettings()['connection']['id']} on {interface}")
    else:
        print(f"unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
