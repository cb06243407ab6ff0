#!/usr/bin/python3
"""A stand-in for a desktop's org.freedesktop.ScreenSaver service on a private
session bus: it answers Inhibit with a fresh cookie and writes one line per call
to the log, and one line when a client that called it leaves the bus.

usage: fake_screensaver.py LOG   (the bus from DBUS_SESSION_BUS_ADDRESS)
Lines: "ready", "inhibit COOKIE SENDER APP", "uninhibit COOKIE SENDER", "gone SENDER".
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.ScreenSaver"
LOG = open(sys.argv[1], "a", buffering=1)
CLIENTS = set()


class Saver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next = 100

    @dbus.service.method(IFACE, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, app, reason, sender=None):
        self.next += 1
        CLIENTS.add(str(sender))
        LOG.write(f"inhibit {self.next} {sender} {app}\n")
        return dbus.UInt32(self.next)

    @dbus.service.method(IFACE, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        LOG.write(f"uninhibit {int(cookie)} {sender}\n")


def owner_changed(name, old, new):
    if name in CLIENTS and not new:
        LOG.write(f"gone {name}\n")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = dbus.service.BusName(IFACE, bus, do_not_queue=True)  # noqa: F841 (owned while running)
    Saver(bus)
    bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged", dbus_interface="org.freedesktop.DBus")
    LOG.write("ready\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
