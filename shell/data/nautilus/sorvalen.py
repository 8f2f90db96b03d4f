# Sorvalen in the Nautilus context menu: "Copy with Sorvalen...", "Move with Sorvalen..." on
# files and folders, "Paste here with Sorvalen" on a folder and on the folder's background.
# Loaded by nautilus-python; the program is started with the paths as its own arguments, never
# through a shell.
import os
import subprocess

from gi.repository import GLib, GObject, Nautilus

PROGRAM = "sorvalen"

TEXTS = {
    "copy": ("Copy with Sorvalen...", "Kopiera med Sorvalen..."),
    "move": ("Move with Sorvalen...", "Flytta med Sorvalen..."),
    "paste": ("Paste here with Sorvalen", "Klistra in här med Sorvalen"),
}


def _swedish():
    return any(name.split("_")[0].split(".")[0] == "sv" for name in GLib.get_language_names())


def _label(key):
    english, swedish = TEXTS[key]
    return swedish if _swedish() else english


def _local_paths(files):
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if path is None:
            return None  # a file of another place: Sorvalen copies local files only
        paths.append(path)
    return paths


def _start(arguments):
    subprocess.Popen([PROGRAM] + arguments, stdin=subprocess.DEVNULL, start_new_session=True)


class SorvalenMenu(GObject.GObject, Nautilus.MenuProvider):
    def _item(self, key, arguments):
        item = Nautilus.MenuItem(name="Sorvalen::" + key, label=_label(key), icon="sorvalen")
        item.connect("activate", lambda *_: _start(arguments))
        return item

    # Nautilus 43 passes the files alone; older versions the window first.
    def get_file_items(self, *args):
        files = args[-1]
        paths = _local_paths(files)
        if not paths:
            return []
        items = [self._item("copy", ["--copy", "--"] + paths),
                 self._item("move", ["--move", "--"] + paths)]
        if len(paths) == 1 and os.path.isdir(paths[0]):
            items.append(self._item("paste", ["--paste", paths[0]]))
        return items

    def get_background_items(self, *args):
        paths = _local_paths([args[-1]])
        if not paths:
            return []
        return [self._item("paste", ["--paste", paths[0]])]
