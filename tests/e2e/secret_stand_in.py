#!/usr/bin/env python3
"""A Secret Service that is there but of no use: it takes the service's name on the session bus
and refuses every call, answers none, or holds the one item as locked and fails in its prompt to
unlock it.

    secret_stand_in.py MODE LOG

MODE is one of
- "refuses": every call is refused;
- "never answers": no call is answered;
- "prompt never completes": unlocking offers a prompt whose Prompt call returns, and that never
  completes (until it is dismissed);
- "store prompt never completes": it holds no item, and its default collection is locked: an item
  to be stored there is refused as locked, and unlocking the collection offers a prompt as above;
- "leaves while prompting": as above, but the service gives up its name on the bus as soon as
  the prompt is shown;
- "malformed completion": the prompt completes at once, not dismissed, with a result of the wrong
  type;
- "dismissed with a malformed result": the prompt is dismissed at once, with a result of the
  wrong type.

Each call it gets is appended to LOG as "<interface>.<method>", once it has been answered,
refused or put aside. Ends on SIGTERM. Python 3 with GLib's introspection bindings (python3-gi).
"""
import signal
import sys

from gi.repository import Gio, GLib

# The calls a client makes first (the rest of the service's interface is never reached): the
# session, the search for items, an alias, unlocking, the secrets; storing into the default
# collection (by its alias); and the prompt's own.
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
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/><arg type="b" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>
"""
NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
ITEM_PATH = SERVICE_PATH + "/collection/login/1"
DEFAULT_COLLECTION = SERVICE_PATH + "/aliases/default"
PROMPT_PATH = SERVICE_PATH + "/prompt/"
REFUSAL = ("org.freedesktop.DBus.Error.AccessDenied", "refused by the stand-in")
NOT_SUPPORTED = ("org.freedesktop.DBus.Error.NotSupported", "only plain sessions here")
IS_LOCKED = ("org.freedesktop.Secret.Error.IsLocked", "the collection is locked")
MODES = ("refuses", "never answers", "prompt never completes", "store prompt never completes",
         "leaves while prompting", "malformed completion", "dismissed with a malformed result")


def main():
    mode, log = sys.argv[1], sys.argv[2]
    if mode not in MODES:
        sys.exit(f"unknown mode {mode!r}")
    held = []  # calls left unanswered: kept, so that no reply goes out when they are let go
    prompts = [0]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    nodes = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    service, collection, prompt = nodes.interfaces

    def complete(path, dismissed, result):
        bus.emit_signal(None, path, prompt.name, "Completed", GLib.Variant("(bv)", (dismissed, result)))

    def on_service_call(connection, sender, path, interface, method, parameters, invocation):
        if mode == "refuses":
            invocation.return_dbus_error(*REFUSAL)
        elif mode == "never answers":
            held.append(invocation)
        elif method == "OpenSession":
            if parameters.unpack()[0] != "plain":
                invocation.return_dbus_error(*NOT_SUPPORTED)
            else:
                invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), SERVICE_PATH + "/session/1")))
        elif method == "SearchItems":
            if mode == "store prompt never completes":
                invocation.return_value(GLib.Variant("(aoao)", ([], [])))  # none
            else:
                invocation.return_value(GLib.Variant("(aoao)", ([], [ITEM_PATH])))  # held, locked
        elif method == "CreateItem" and mode == "store prompt never completes":
            invocation.return_dbus_error(*IS_LOCKED)
        elif method == "Unlock":
            prompts[0] += 1
            path = PROMPT_PATH + str(prompts[0])
            connection.register_object(path, prompt, on_prompt_call, None, None)
            invocation.return_value(GLib.Variant("(aoo)", ([], path)))
        else:
            invocation.return_dbus_error(*REFUSAL)
        note(interface, method)

    def on_prompt_call(connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        note(interface, method)
        if method == "Dismiss":
            complete(path, True, GLib.Variant("s", ""))
        elif mode == "leaves while prompting":
            connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "ReleaseName", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, -1,
                                 None)
            note("org.freedesktop.DBus", "ReleaseName")
        elif mode in ("malformed completion", "dismissed with a malformed result"):
            # Unlock's prompt completes with the objects it unlocked ("ao"): a text is none.
            complete(path, mode != "malformed completion", GLib.Variant("s", ""))

    def note(interface, method):
        with open(log, "a") as f:
            f.write(f"{interface}.{method}\n")

    bus.register_object(SERVICE_PATH, service, on_service_call, None, None)
    bus.register_object(DEFAULT_COLLECTION, collection, on_service_call, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:  # DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        sys.exit("the Secret Service's name is taken")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
