#!/usr/bin/python3
"""A plain GTK 3 text window for the end-to-end tests, the GTK twin of
TextWindow.cpp: it writes its whole text to the file named by its first
argument after every change, and creates "<file>.ready" once the text view
has the keyboard focus. With "--text=<path>" it starts with that file's
text, the caret at its end; with "--write-when-idle" it writes once the
changes of a burst are all taken in, not after each."""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def write(path, data):
    part = path + ".part"
    with open(part, "wb") as out:
        out.write(data)
    os.replace(part, path)


def main():
    if len(sys.argv) < 2:
        return 2
    path = sys.argv[1]
    window = Gtk.Window(title="Vextil GTK test window")
    window.set_default_size(600, 300)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()
    for option in sys.argv[2:]:
        if option.startswith("--text="):
            with open(option[len("--text="):], encoding="utf-8") as source:
                buffer.set_text(source.read())
            buffer.place_cursor(buffer.get_end_iter())

    pending = []

    def write_text():
        pending.clear()
        start, end = buffer.get_bounds()
        write(path, buffer.get_text(start, end, True).encode("utf-8"))
        return False

    def changed(_buffer):
        if "--write-when-idle" not in sys.argv[2:]:
            write_text()
        elif not pending:
            pending.append(GLib.idle_add(write_text))

    buffer.connect("changed", changed)
    write_text()
    ready = []

    def check_focus(*_args):
        if not ready and view.has_focus() and window.is_active():
            ready.append(True)
            write(path + ".ready", b"1")
        return not ready

    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    window.present()
    GLib.timeout_add(50, check_focus)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
