#!/usr/bin/env python3
"""A Secret Service that is there but of no use: it takes the service's name on the session bus
and refuses every call, or answers none.

    secret_stand_in.py {refuses|never answers} LOG

Each call it gets is appended to LOG as "<interface>.<method>", once it has been refused or put
aside. Ends on SIGTERM. Python 3 with GLib's introspection bindings (python3-gi).
"""
import signal
import sys

from gi.repository import Gio, GLib

# The calls a client makes first (the rest of the service's interface is never reached): the
# session, the search for items, an alias, unlocking, the secrets.
INTERFACE = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Unlock">
      <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg type="ao" direction="in"/><arg type="o" direction="in"/><arg type="a{o(oayays)}" direction="out"/>
    </method>
  </interface>
</node>
"""
REFUSAL = ("org.freedesktop.DBus.Error.AccessDenied", "refused by the stand-in")


def main():
    mode, log = sys.argv[1], sys.argv[2]
    if mode not in ("refuses", "never answers"):
        sys.exit(f"unknown mode {mode!r}")
    held = []  # calls left unanswered: kept, so that no reply goes out when they are let go

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if mode == "refuses":
            invocation.return_dbus_error(*REFUSAL)
        else:
            held.append(invocation)
        with open(log, "a") as f:
            f.write(f"{interface}.{method}\n")

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object("/org/freedesktop/secrets", info, on_call, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:  # DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        sys.exit("the Secret Service's name is taken")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
