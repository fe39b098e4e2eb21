'''A dbusmock template: python3-dbusmock's bluez5 template plus Alfano loggers with GATT objects.

Loaded with `python3 -m dbusmock --system --template fake_bluez.py --parameters '{"image": F}'`
on a private bus. F is a JSON file: {"loggers": [{"address", "name", "serial", "pin",
"blocks": {"15": hex, ...}, "memory": [[address, hex], ...]}]}.

Each logger is a Device1 under the adapter hci0 with the transparent-UART service (write and
notify characteristics) and the Device Information service (Serial Number String). It appears
when discovery starts (as an advertising device would) and answers command frames written to the
write characteristic with notifications of at most 20 bytes, the way the logger's BLE module
does: open (0xFF or 0x00), identify (16 bytes), block (128 bytes and their XOR), pages (per page
256 bytes and their XOR). The mock's own methods (org.bluez.Mock) stay available.
'''

import json

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
# The bluez5 template's own org.bluez.Mock methods, offered by this template too.
from dbusmock.templates.bluez5 import (  # noqa: F401  pylint: disable=unused-import
    AddAdapter, AddDevice, BlockDevice, ConnectDevice, DisconnectDevice, PairDevice,
    RemoveAdapter, RemoveAdapterWithDevices)

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = bluez5.SYSTEM_BUS
IS_OBJECT_MANAGER = bluez5.IS_OBJECT_MANAGER

DEVICE = 'org.bluez.Device1'
ADAPTER = 'org.bluez.Adapter1'
SERVICE = 'org.bluez.GattService1'
CHAR = 'org.bluez.GattCharacteristic1'

UART = '49535343-fe7d-4ae5-8fa9-9fafd205e455'
WRITE = '49535343-8841-43f4-a8d4-ecbe34729bb3'
NOTIFY = '49535343-1e4d-4bd9-ba61-23c647249616'
INFO = '0000180a-0000-1000-8000-00805f9b34fb'
SERIAL = '00002a25-0000-1000-8000-00805f9b34fb'
CCC = '00002902-0000-1000-8000-00805f9b34fb'

LOGGERS = []


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


class Logger:
    def __init__(self, entry):
        self.address = entry['address']
        self.name = entry['name']
        self.serial = entry['serial'].encode()
        self.pin = entry['pin'].encode()
        self.blocks = {int(k): bytes.fromhex(v) for k, v in entry['blocks'].items()}
        self.memory = bytearray()
        for at, data in entry['memory']:
            data = bytes.fromhex(data)
            if len(self.memory) < at + len(data):
                self.memory.extend(b'\xff' * (at + len(data) - len(self.memory)))
            self.memory[at:at + len(data)] = data
        self.opened = False
        self.path = None

    def answer(self, frame):
        if len(frame) != 258 or xor(frame[:257]) != frame[257]:
            return b''
        code = frame[0]
        if code == 0x2D:
            self.opened = frame[1:7] == self.pin
            return b'\xff' if self.opened else b'\x00'
        if not self.opened:
            return b''
        if code == 0x36:
            return b'ALFANO6 MOCK 1.0'
        if code == 0x2B:
            block = self.blocks.get(frame[1] | frame[2] << 8, b'\xff' * 128)
            return block + bytes([xor(block)])
        if code == 0x17:
            at = frame[1] | frame[2] << 8 | frame[3] << 16
            out = b''
            for k in range(frame[4]):
                page = bytes(self.memory[at + 256 * k:at + 256 * (k + 1)])
                page += b'\xff' * (256 - len(page))
                out += page + bytes([xor(page)])
            return out
        return b''


def emit_value(obj, value):
    obj.props[CHAR]['Value'] = dbus.Array(value, signature='y')
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        CHAR, {'Value': dbus.Array(value, signature='y', variant_level=1)}, []])


def add_gatt(logger):
    dev = logger.path
    uart, write, notify = dev + '/service0010', dev + '/service0010/char0011', \
        dev + '/service0010/char0013'
    info, serial = dev + '/service0020', dev + '/service0020/char0021'
    root = mockobject.objects['/']

    def add(path, iface, props, methods):
        if path in mockobject.objects:
            root.RemoveObject(path)
        root.AddObject(path, iface, props, methods)
        mockobject.objects['/'].EmitSignal(
            'org.freedesktop.DBus.ObjectManager', 'InterfacesAdded', 'oa{sa{sv}}',
            [dbus.ObjectPath(path), {iface: props}])

    add(uart, SERVICE, {'UUID': dbus.String(UART), 'Primary': dbus.Boolean(True),
                        'Device': dbus.ObjectPath(dev), 'Includes': dbus.Array([], signature='o')},
        [])
    add(info, SERVICE, {'UUID': dbus.String(INFO), 'Primary': dbus.Boolean(True),
                        'Device': dbus.ObjectPath(dev), 'Includes': dbus.Array([], signature='o')},
        [])

    def write_value(char, value, _options):
        reply = logger.answer(bytes(value))
        target = mockobject.objects[notify]
        if not target.props[CHAR]['Notifying']:
            return
        for i in range(0, len(reply), 20):
            emit_value(target, reply[i:i + 20])

    def start_notify(char):
        char.props[CHAR]['Notifying'] = dbus.Boolean(True)
        char.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
            CHAR, {'Notifying': dbus.Boolean(True, variant_level=1)}, []])

    def stop_notify(char):
        char.props[CHAR]['Notifying'] = dbus.Boolean(False)

    def read_serial(char, _options):
        return dbus.Array(logger.serial, signature='y')

    add(write, CHAR, {'UUID': dbus.String(WRITE), 'Service': dbus.ObjectPath(uart),
                      'Value': dbus.Array([], signature='y'),
                      'Flags': dbus.Array(['write', 'write-without-response'], signature='s')},
        [('WriteValue', 'aya{sv}', '', write_value),
         ('ReadValue', 'a{sv}', 'ay', lambda c, o: dbus.Array([], signature='y'))])
    add(notify, CHAR, {'UUID': dbus.String(NOTIFY), 'Service': dbus.ObjectPath(uart),
                       'Value': dbus.Array([], signature='y'),
                       'Notifying': dbus.Boolean(False),
                       'Flags': dbus.Array(['notify'], signature='s')},
        [('StartNotify', '', '', start_notify), ('StopNotify', '', '', stop_notify),
         ('ReadValue', 'a{sv}', 'ay', lambda c, o: dbus.Array([], signature='y'))])
    # BlueZ lists the notify characteristic's CCC descriptor; Qt switches notifications on by
    # "writing" it, which it turns into StartNotify.
    add(notify + '/desc0014', 'org.bluez.GattDescriptor1',
        {'UUID': dbus.String(CCC), 'Characteristic': dbus.ObjectPath(notify),
         'Value': dbus.Array([], signature='y')},
        [('ReadValue', 'a{sv}', 'ay', lambda d, o: dbus.Array([0, 0], signature='y')),
         ('WriteValue', 'aya{sv}', '', lambda d, v, o: None)])
    add(serial, CHAR, {'UUID': dbus.String(SERIAL), 'Service': dbus.ObjectPath(info),
                       'Value': dbus.Array([], signature='y'),
                       'Flags': dbus.Array(['read'], signature='s')},
        [('ReadValue', 'a{sv}', 'ay', read_serial)])


def set_connected(device, up):
    device.props[DEVICE]['Connected'] = dbus.Boolean(up)
    device.props[DEVICE]['ServicesResolved'] = dbus.Boolean(up)
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        DEVICE, {'Connected': dbus.Boolean(up, variant_level=1),
                 'ServicesResolved': dbus.Boolean(up, variant_level=1)}, []])


def add_device(logger):
    bluez = mockobject.objects['/']
    path = bluez5.AddDevice(bluez, 'hci0', logger.address, logger.name)
    logger.path = path
    logger.opened = False
    device = mockobject.objects[path]

    def connect(dev):
        logger.opened = False
        set_connected(dev, True)

    def disconnect(dev):
        set_connected(dev, False)

    device.AddMethods(DEVICE, [('Connect', '', '', connect), ('Disconnect', '', '', disconnect)])
    add_gatt(logger)


def start_discovery(adapter):
    bluez5.StartDiscovery(adapter)
    # The loggers advertise: a device that the stack dropped from its cache comes back.
    for logger in LOGGERS:
        if logger.path is None or logger.path not in mockobject.objects:
            add_device(logger)


def load(mock, parameters):
    # The main object is registered only after the template has loaded; the bluez5 helpers look
    # for it already.
    mockobject.objects['/'] = mock
    bluez5.load(mock, parameters)
    with open(parameters['image'], encoding='utf-8') as f:
        image = json.load(f)
    LOGGERS.extend(Logger(entry) for entry in image['loggers'])
    bluez5.AddAdapter(mock, 'hci0', 'velmora-teste')
    adapter = mockobject.objects['/org/bluez/hci0']
    adapter.AddMethods(ADAPTER, [('StartDiscovery', '', '', start_discovery)])
    # Known to the stack from the start, as a logger paired or seen before.
    for logger in LOGGERS:
        add_device(logger)
