"""A stand-in for the XDG desktop portal's Settings interface on the session
bus: it serves org.freedesktop.appearance color-scheme and, for each line
"<number>" read from standard input, sets it and emits SettingChanged.
Prints "ready" once it owns the portal's name."""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""
NAMESPACE, KEY = "org.freedesktop.appearance", "color-scheme"


def main():
    scheme = [int(sys.argv[1]) if len(sys.argv) > 1 else 0]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()

    def call(conn, sender, path, iface, method, params, invocation):
        ns, key = params.unpack() if method != "ReadAll" else (NAMESPACE, KEY)
        value = GLib.Variant("u", scheme[0])
        if method == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: value}},)))
        elif (ns, key) != (NAMESPACE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        elif method == "Read":  # the old form wraps the value once more
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))

    def get_property(conn, sender, path, iface, name):
        return GLib.Variant("u", 2)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], call, get_property, None)

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        scheme[0] = int(line)
        bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                        GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", scheme[0]))))
        bus.flush_sync(None)
        print("changed", flush=True)
        return True

    def acquired(conn, name):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_line)
    loop.run()


if __name__ == "__main__":
    main()
