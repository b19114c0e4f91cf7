# Nautilus (GNOME Files) extension for python3-nautilus: "Optimize photos
# with Pressola" on a local folder, and in the background menu of the folder
# being shown, opens the wizard with that folder as its input. Installed in
# share/nautilus-python/extensions.
#
# Only Nautilus loads this file. Imported anywhere else (no GObject
# introspection, no Nautilus typelib) it defines the plain helpers below and
# no menu provider, and does nothing else. The wizard is started detached,
# with the folder as one argument (never through a shell), and a missing
# program is ignored rather than raised into the file manager.
import os
import subprocess

LABEL = "Optimize photos with Pressola"
TIP = "Make a smaller copy of the photos in this folder"
PROGRAM = "pressola"


def local_folder(info):
    """The path of a file-info object that is a local folder, else None."""
    if info is None or not info.is_directory() or info.get_uri_scheme() != "file":
        return None
    location = info.get_location()
    path = location.get_path() if location is not None else None
    return path if path and os.path.isabs(path) else None


def chosen_folder(files):
    """The folder the menu acts on: exactly one local folder selected."""
    files = list(files or [])
    return local_folder(files[0]) if len(files) == 1 else None


def command_for(folder):
    return [PROGRAM, folder]


def open_wizard(folder):
    """Starts the wizard on the folder; True when it was started."""
    try:
        subprocess.Popen(command_for(folder), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, close_fds=True, start_new_session=True)
        return True
    except OSError:
        return False  # not installed (any more): nothing to open


def _load_nautilus():
    try:
        import gi
        for version in ("4.0", "3.0"):  # Nautilus 43 and later, then older ones
            try:
                gi.require_version("Nautilus", version)
                break
            except ValueError:
                continue
        from gi.repository import GObject, Nautilus
        return GObject, Nautilus
    except (ImportError, ValueError, AttributeError):
        return None, None


GObject, Nautilus = _load_nautilus()

if Nautilus is not None:

    class PressolaMenuProvider(GObject.GObject, Nautilus.MenuProvider):
        def _items(self, folder, name):
            if folder is None:
                return []
            item = Nautilus.MenuItem(name=name, label=LABEL, tip=TIP)
            item.connect("activate", lambda _item: open_wizard(folder))
            return [item]

        # Nautilus 43 and later call (files) and (folder); older ones put the
        # window first. The last argument is the one wanted either way.
        def get_file_items(self, *args):
            return self._items(chosen_folder(args[-1]), "Pressola::OptimizeFolder")

        def get_background_items(self, *args):
            return self._items(local_folder(args[-1]), "Pressola::OptimizeCurrentFolder")
