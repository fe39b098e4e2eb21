'''The desktop notification service for the notifier tests: python-dbusmock's notification_daemon
template, with the calls it received readable as JSON (CallsJson).'''

import os
import sys

import dbus

from dbusmock import MOCK_IFACE
from dbusmock.templates.notification_daemon import *  # noqa: F401,F403
from dbusmock.templates import notification_daemon as upstream

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_calls  # noqa: E402


def load(mock, parameters):
    upstream.load(mock, parameters)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def CallsJson(self, path, method):
    return velmora_calls.calls_json(path, method)
