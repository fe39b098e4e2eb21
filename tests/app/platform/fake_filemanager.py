'''A file manager for the desktop-files tests: org.freedesktop.FileManager1 with ShowItems,
ShowFolders and ShowItemProperties that only record their calls (CallsJson).'''

import os
import sys

import dbus

from dbusmock import MOCK_IFACE

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_calls  # noqa: E402

BUS_NAME = 'org.freedesktop.FileManager1'
MAIN_OBJ = '/org/freedesktop/FileManager1'
MAIN_IFACE = 'org.freedesktop.FileManager1'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('ShowItems', 'ass', '', ''),
        ('ShowFolders', 'ass', '', ''),
        ('ShowItemProperties', 'ass', '', ''),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def CallsJson(self, path, method):
    return velmora_calls.calls_json(path, method)
