'''Shared by the test templates: the calls a mock object received, as JSON, so that the C++ tests
read them without unpacking D-Bus variants. Byte arrays become text (UTF-8, replaced).'''

import json

import dbus
import dbusmock


def native(value):
    if isinstance(value, (bytes, bytearray, dbus.ByteArray)):
        return bytes(value).decode('utf-8', 'replace')
    if isinstance(value, dict):
        return {str(k): native(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        if len(value) > 0 and all(isinstance(v, dbus.Byte) for v in value):
            return bytes(int(v) for v in value).decode('utf-8', 'replace')
        return [native(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return str(value)


def calls_json(path, method):
    obj = dbusmock.get_object(path)
    return json.dumps([native(args) for (_, name, args) in obj.call_log if name == method])
