'''A NetworkManager for the Wi-Fi tests: python-dbusmock's networkmanager template plus what the
Velmora scanner uses of a current NetworkManager that the template lacks: AddAndActivateConnection2
with scripted outcomes, the Wi-Fi device's LastScan and ActiveAccessPoint, a RequestScan that
finishes a scan, and Device.Disconnect (recorded, so a test can show it is never called).

Join outcomes, per network name (SetJoinOutcome):
  password        activated when the psk equals the RequirePassword one (or none is required),
                  otherwise failed with "no secrets" (device reason 7); after the reply
  password-early  the same, but the signals go out before the reply
  never           stays activating for ever
  permission      the call is refused with PermissionDenied
  echo            the call is refused with an error text that repeats the psk
  supplicant-timeout, ssid-not-found   failed with device reason 11 or 53
A failed connection is left in the settings, as an unreliable NetworkManager could: the scanner
must delete it itself.'''

import os
import sys

import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 the template's mock methods
from dbusmock.templates import networkmanager as upstream

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_calls  # noqa: E402


def add_and_activate2(manager, args):
    settings, device, ap, _options = args
    ssid = velmora_calls.native(settings['802-11-wireless']['ssid'])
    outcome = manager.velmora_outcomes.get(ssid, 'password')
    psk = str(settings.get('802-11-wireless-security', {}).get('psk', ''))
    if outcome == 'permission':
        raise dbus.exceptions.DBusException('Not authorized to control networking.',
                                            name=MANAGER_IFACE + '.PermissionDenied')
    if outcome == 'echo':
        raise dbus.exceptions.DBusException('802-11-wireless-security.psk: invalid value ' + psk,
                                            name=SETTINGS_IFACE + '.InvalidProperty')

    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    connection = settings_obj.SettingsAddConnection(settings)

    manager.velmora_count += 1
    active = '/org/freedesktop/NetworkManager/ActiveConnection/velmora%d' % manager.velmora_count
    main = dbusmock.get_object(MAIN_OBJ)
    main.AddObject(active, ACTIVE_CONNECTION_IFACE, {
        'Devices': dbus.Array([dbus.ObjectPath(device)], signature='o'),
        'Connection': dbus.ObjectPath(connection),
        'SpecificObject': dbus.ObjectPath(ap),
        'Id': ssid, 'Uuid': '', 'Type': '802-11-wireless', 'Vpn': False,
        'Default': False, 'Default6': False, 'Master': dbus.ObjectPath('/'),
        'State': dbus.UInt32(1),
    }, [])
    actives = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    actives.append(dbus.ObjectPath(active))
    manager.Set(MANAGER_IFACE, 'ActiveConnections', actives)

    if outcome in ('password', 'password-early'):
        required = manager.velmora_passwords.get(ssid)
        result = 'activate' if required is None or required == psk else 'fail:7'
    elif outcome == 'supplicant-timeout':
        result = 'fail:11'
    elif outcome == 'ssid-not-found':
        result = 'fail:53'
    else:
        result = None

    if result is not None:
        def finish():
            conclude(device, ap, active, result)
            return False
        if outcome == 'password-early':
            finish()
        else:
            GLib.idle_add(finish)
    return (dbus.ObjectPath(connection), dbus.ObjectPath(active), dbus.Dictionary({}, signature='sv'))


def conclude(device, ap, active, result):
    manager = dbusmock.get_object(MANAGER_OBJ)
    dev = dbusmock.get_object(device)
    act = dbusmock.get_object(active)
    if result == 'activate':
        act.Set(ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(2))
        act.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [dbus.UInt32(2), dbus.UInt32(1)])
        dev.Set(DEVICE_IFACE, 'State', dbus.UInt32(100))
        dev.EmitSignal(DEVICE_IFACE, 'StateChanged', 'uuu',
                       [dbus.UInt32(100), dbus.UInt32(70), dbus.UInt32(0)])
        dev.Set(WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath(ap))
        manager.Set(MANAGER_IFACE, 'PrimaryConnection', dbus.ObjectPath(active))
    else:
        reason = int(result.split(':')[1])
        dev.Set(DEVICE_IFACE, 'StateReason',
                dbus.Struct((dbus.UInt32(120), dbus.UInt32(reason)), signature='uu'))
        dev.EmitSignal(DEVICE_IFACE, 'StateChanged', 'uuu',
                       [dbus.UInt32(120), dbus.UInt32(60), dbus.UInt32(reason)])
        act.Set(ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(4))
        act.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                       [dbus.UInt32(4), dbus.UInt32(9 if reason == 7 else 3)])


def request_scan(device_obj, options):
    if device_obj.velmora_scan == 'refused':
        raise dbus.exceptions.DBusException('Scanning not allowed immediately following previous scan',
                                            name=DEVICE_IFACE + '.NotAllowed')
    if device_obj.velmora_scan == 'silent':
        return

    def finish():
        for (name, ssid, strength, security) in device_obj.velmora_revealed:
            main = dbusmock.get_object(MAIN_OBJ)
            main.AddAccessPoint(device_obj.__dbus_object_path__, name, ssid, '00:11:22:33:44:%02d' % strength,
                                2, 2412, 54000, strength, security)
        device_obj.velmora_revealed = []
        device_obj.velmora_last_scan += 1
        device_obj.Set(WIRELESS_DEVICE_IFACE, 'LastScan', dbus.Int64(device_obj.velmora_last_scan))
        return False
    GLib.idle_add(finish)


def load(mock, parameters):
    upstream.load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    manager.velmora_outcomes = {}
    manager.velmora_passwords = {}
    manager.velmora_count = 0
    manager.velmora_add_and_activate2 = add_and_activate2
    manager.AddProperty(MANAGER_IFACE, 'PrimaryConnection', dbus.ObjectPath('/'))
    manager.AddMethod(MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
                      'ret = self.velmora_add_and_activate2(self, args)')


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def AddVelmoraWiFiDevice(self, name, scan_mode):
    '''A Wi-Fi device (disconnected) with LastScan, ActiveAccessPoint, a RequestScan that finishes
    ("done"), is refused ("refused") or never reports ("silent"), and a recorded Disconnect.'''
    path = self.AddWiFiDevice(name, name, 30)
    dev = dbusmock.get_object(path)
    dev.velmora_scan = scan_mode
    dev.velmora_last_scan = 1000
    dev.velmora_revealed = []
    dev.velmora_request_scan = request_scan
    dev.AddProperty(WIRELESS_DEVICE_IFACE, 'LastScan', dbus.Int64(1000))
    dev.AddProperty(WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath('/'))
    dev.AddMethod(WIRELESS_DEVICE_IFACE, 'RequestScan', 'a{sv}', '',
                  'self.velmora_request_scan(self, args[0])')
    dev.AddMethod(DEVICE_IFACE, 'Disconnect', '', '', '')
    return path


@dbus.service.method(MOCK_IFACE, in_signature='sssyu', out_signature='')
def RevealOnScan(self, device, name, ssid, strength, security):
    '''An access point that shows up only with the next finished scan.'''
    dbusmock.get_object(device).velmora_revealed.append((name, ssid, int(strength), int(security)))


@dbus.service.method(MOCK_IFACE, in_signature='say', out_signature='')
def SetAccessPointSsid(self, ap, ssid):
    dbusmock.get_object(ap).Set(ACCESS_POINT_IFACE, 'Ssid', dbus.ByteArray(bytes(ssid)))


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetActiveAccessPoint(self, device, ap):
    dbusmock.get_object(device).Set(WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath(ap))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def SetPrimaryConnection(self, path):
    dbusmock.get_object(MANAGER_OBJ).Set(MANAGER_IFACE, 'PrimaryConnection', dbus.ObjectPath(path))


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetJoinOutcome(self, ssid, outcome):
    dbusmock.get_object(MANAGER_OBJ).velmora_outcomes[str(ssid)] = str(outcome)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def RequirePassword(self, ssid, password):
    dbusmock.get_object(MANAGER_OBJ).velmora_passwords[str(ssid)] = str(password)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def CallsJson(self, path, method):
    return velmora_calls.calls_json(path, method)
