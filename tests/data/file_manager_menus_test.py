#!/usr/bin/env python3
# The file manager's "Optimize photos with Pressola" entries: the Dolphin
# service menu and the Nautilus extension offer it on folders only, and start
# `pressola` with the chosen folder as its single argument. A stand-in
# `pressola` on PATH records what it was given. Nautilus itself is not needed:
# the extension is loaded once with stand-ins for gi and Nautilus, and once
# with no gi at all (where it must import quietly and offer nothing).
import configparser
import os
import shlex
import subprocess
import sys
import tempfile
import time
import types
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE_MENU = os.path.join(ROOT, "data", "servicemenus", "pressola-optimize.desktop")
EXTENSION = os.path.join(ROOT, "data", "nautilus", "pressola-nautilus.py")
DESKTOP_ENTRY = os.path.join(ROOT, "data", "pressola.desktop")
LABEL = "Optimize photos with Pressola"


def read_desktop_file(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def expand_exec(exec_line, path):
    """Expands an Exec line for one local file as a launcher does: %f, %F,
    %u and %U become the path as one argument, %% a percent sign."""
    argv = []
    for word in shlex.split(exec_line):
        if word in ("%f", "%F", "%u", "%U"):
            argv.append(path)
        else:
            argv.append(word.replace("%%", "%"))
    return argv


class FakePressola:
    """A `pressola` on PATH that writes its arguments, one per line."""

    def __init__(self, folder):
        self.bin = os.path.join(folder, "bin")
        self.record = os.path.join(folder, "args.txt")
        os.makedirs(self.bin)
        script = os.path.join(self.bin, "pressola")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s.tmp"\nmv "%s.tmp" "%s"\n'
                    % (self.record, self.record, self.record))
        os.chmod(script, 0o755)

    def env(self):
        env = dict(os.environ)
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
        return env

    def arguments(self, timeout=10.0):
        end = time.monotonic() + timeout
        while not os.path.exists(self.record):
            if time.monotonic() > end:
                raise AssertionError("pressola was not started")
            time.sleep(0.02)
        with open(self.record) as f:
            return f.read().split("\n")[:-1]


class ServiceMenu(unittest.TestCase):
    def test_offered_on_local_folders(self):
        menu = read_desktop_file(SERVICE_MENU)
        entry = menu["Desktop Entry"]
        self.assertEqual(entry["Type"], "Service")
        self.assertIn("KonqPopupMenu/Plugin", entry["X-KDE-ServiceTypes"].split(","))
        self.assertEqual([m for m in entry["MimeType"].split(";") if m], ["inode/directory"])
        self.assertEqual(entry.get("X-KDE-Protocols"), "file")
        actions = [a for a in entry["Actions"].split(";") if a]
        self.assertEqual(len(actions), 1)
        self.assertEqual(menu["Desktop Action " + actions[0]]["Name"], LABEL)

    def test_starts_pressola_with_the_folder(self):
        menu = read_desktop_file(SERVICE_MENU)
        action = [a for a in menu["Desktop Entry"]["Actions"].split(";") if a][0]
        with tempfile.TemporaryDirectory() as tmp:
            fake = FakePressola(tmp)
            folder = os.path.join(tmp, "Holiday 2026 'best' $HOME")
            os.mkdir(folder)
            argv = expand_exec(menu["Desktop Action " + action]["Exec"], folder)
            subprocess.run(argv, env=fake.env(), check=True)
            self.assertEqual(fake.arguments(), [folder])

    def test_desktop_entry_still_opens_folders(self):
        entry = read_desktop_file(DESKTOP_ENTRY)["Desktop Entry"]
        self.assertIn("inode/directory", entry["MimeType"].split(";"))
        self.assertEqual(expand_exec(entry["Exec"], "/x y")[1:], ["/x y"])


class FakeFile:
    def __init__(self, path, directory=True, scheme="file"):
        self.path, self.directory, self.scheme = path, directory, scheme

    def is_directory(self):
        return self.directory

    def get_uri_scheme(self):
        return self.scheme

    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path if self.scheme == "file" else None)


def load_extension(with_nautilus, with_gi=True):
    """Loads the extension with stand-ins for gi and Nautilus, for gi
    without the Nautilus namespace, or without gi."""
    saved = {name: sys.modules.get(name) for name in ("gi", "gi.repository")}
    try:
        if with_nautilus:
            class MenuItem:
                def __init__(self, **props):
                    self.props, self.handlers = props, {}

                def connect(self, signal, handler):
                    self.handlers[signal] = handler

                def activate(self):
                    self.handlers["activate"](self)

            repository = types.ModuleType("gi.repository")
            repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
            repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
            gi = types.ModuleType("gi")
            gi.require_version = lambda name, version: None
            gi.repository = repository
            sys.modules["gi"], sys.modules["gi.repository"] = gi, repository
        elif with_gi:
            def require_version(name, version):
                raise ValueError("Namespace %s not available" % name)

            repository = types.ModuleType("gi.repository")
            repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
            gi = types.ModuleType("gi")
            gi.require_version = require_version
            gi.repository = repository
            sys.modules["gi"], sys.modules["gi.repository"] = gi, repository
        else:
            sys.modules["gi"] = None  # import gi raises ImportError
            sys.modules.pop("gi.repository", None)
        # Run as Nautilus runs an extension: its source in a fresh module.
        module = types.ModuleType("pressola_nautilus")
        module.__file__ = EXTENSION
        with open(EXTENSION, encoding="utf-8") as source:
            exec(compile(source.read(), EXTENSION, "exec"), module.__dict__)
        return module
    finally:
        for name, value in saved.items():
            if value is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = value


class NautilusExtension(unittest.TestCase):
    def test_offered_for_one_local_folder_only(self):
        ext = load_extension(True)
        provider = ext.PressolaMenuProvider()
        cases = [
            ([FakeFile("/photos")], True),
            ([FakeFile("/photos/a.jpg", directory=False)], False),
            ([FakeFile("/photos"), FakeFile("/more")], False),
            ([FakeFile(None, scheme="sftp")], False),
            ([], False),
        ]
        for files, offered in cases:
            for args in ((files,), (object(), files)):  # Nautilus 43+, and older with a window first
                items = provider.get_file_items(*args)
                self.assertEqual(len(items), 1 if offered else 0, [f.path for f in files])
                if offered:
                    self.assertEqual(items[0].props["label"], LABEL)
        self.assertEqual(len(provider.get_background_items(FakeFile("/photos"))), 1)
        self.assertEqual(len(provider.get_background_items(FakeFile("/a.jpg", directory=False))), 0)

    def test_starts_pressola_with_the_folder(self):
        ext = load_extension(True)
        with tempfile.TemporaryDirectory() as tmp:
            fake = FakePressola(tmp)
            folder = os.path.join(tmp, "Holiday 2026 'best' $HOME")
            os.mkdir(folder)
            old_path = os.environ["PATH"]
            os.environ["PATH"] = fake.env()["PATH"]
            try:
                items = ext.PressolaMenuProvider().get_file_items([FakeFile(folder)])
                items[0].activate()
            finally:
                os.environ["PATH"] = old_path
            self.assertEqual(fake.arguments(), [folder])

    def test_harmless_without_nautilus(self):
        for with_gi in (True, False):
            ext = load_extension(False, with_gi)
            self.assertIsNone(ext.Nautilus)
            self.assertFalse(hasattr(ext, "PressolaMenuProvider"))
        # Without the program, activating does nothing but say so.
        old_path = os.environ["PATH"]
        os.environ["PATH"] = "/nonexistent"
        try:
            self.assertFalse(ext.open_wizard("/photos"))
        finally:
            os.environ["PATH"] = old_path


if __name__ == "__main__":
    unittest.main()
