"""A small Wayland client for the tests (with WAYLAND_DISPLAY and
XDG_RUNTIME_DIR set):

  wayland_client.py pointer           a virtual pointer, driven from stdin
  wayland_client.py activation-token  prints a new activation token

A headless compositor has no input devices, and a seat without a pointer
gives its clients none. The pointer's events take the path a real mouse's
take, so the compositor moves a window dragged by its frame. This speaks the few requests it needs of the wire protocol
itself: no Wayland binding for Python is packaged."""
import os
import socket
import struct
import sys
import time


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.last_id = 1  # the display
        self.buffer = b""

    def new_id(self):
        self.last_id += 1
        return self.last_id

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def event(self):
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size:
                    args, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return obj, word & 0xFFFF, args
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit("the compositor closed the connection")
            self.buffer += data

    def sync(self, on_event=None):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            obj, opcode, args = self.event()
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                raise SystemExit("protocol error: %r" % args)
            if on_event:
                on_event(obj, opcode, args)


def wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def bind(c, interface):
    """Binds the compositor's global of that interface (version 1)."""
    registry = c.new_id()
    c.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    found = {}

    def on_global(obj, opcode, args):
        if obj == registry and opcode == 0:
            name, length = struct.unpack_from("<II", args)
            found[args[8:8 + length - 1].decode()] = name
    c.sync(on_global)
    if interface not in found:
        raise SystemExit("the compositor offers no %s" % interface)
    obj = c.new_id()
    c.send(registry, 0, struct.pack("<I", found[interface]) + wire_string(interface) + struct.pack("<II", 1, obj))
    return obj


# Linux's codes for the buttons X numbers 1, 2, 3, 8 and 9.
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111, 8: 0x113, 9: 0x114}


def pointer(c):
    """Moves and clicks as told on stdin, a line each, answering "ok" once
    the compositor has taken it: "to X Y EXTENT_X EXTENT_Y" (absolute, in
    the layout), "press N", "release N" (X's button numbers)."""
    manager = bind(c, "zwlr_virtual_pointer_manager_v1")
    device = c.new_id()
    c.send(manager, 0, struct.pack("<II", 0, device))  # create_virtual_pointer on the default seat
    c.sync()
    print("ready", flush=True)
    for line in sys.stdin:
        verb, *args = line.split()
        ms = int(time.monotonic() * 1000) & 0xFFFFFFFF
        if verb == "to":
            c.send(device, 1, struct.pack("<IIIII", ms, *map(int, args)))  # motion_absolute
        else:
            c.send(device, 2, struct.pack("<III", ms, BUTTONS[int(args[0])], 1 if verb == "press" else 0))
        c.send(device, 4)  # frame
        c.sync()
        print("ok", flush=True)


def activation_token(c):
    """Prints a token that lets the process it is handed to activate its
    window, as a desktop's launcher gets one for each program it starts."""
    activation = bind(c, "xdg_activation_v1")
    token = c.new_id()
    c.send(activation, 1, struct.pack("<I", token))  # get_activation_token
    c.send(token, 3)  # commit
    while True:
        obj, opcode, args = c.event()
        if obj == token and opcode == 0:  # done
            length = struct.unpack_from("<I", args)[0]
            print(args[4:4 + length - 1].decode(), flush=True)
            return
        if obj == 1 and opcode == 0:
            raise SystemExit("protocol error: %r" % args)


def main():
    c = Connection(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
    {"pointer": pointer, "activation-token": activation_token}[sys.argv[1]](c)


if __name__ == "__main__":
    main()
