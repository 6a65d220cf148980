"""The installed tree and the Debian package.

    package_test.py install --build DIR --source DIR --version V
    package_test.py deb --build DIR --source DIR --version V

install: `cmake --install` into a temporary DESTDIR; checks the files, the
desktop entry and the metainfo (with desktop-file-validate and an offline
appstreamcli validate). deb: builds the package with cpack, checks its fields,
that its dependencies are the packages of the libraries the program needs,
and its contents as above; then starts the unpacked program on a private X
display once (run it inside a private D-Bus session).
"""
import argparse
import configparser
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from demo_session import DemoSession, Failure, check  # noqa: E402

ID = "com.brintle.desktop"
HICOLOR_INDEX = "/usr/share/icons/hicolor/index.theme"
# The engine's spell checker reads hunspell dictionaries (through enchant).
DICTIONARY = "hunspell-en-us | hunspell-dictionary"


def run(*cmd, env=None):
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=300)
    check(out.returncode == 0, "%s failed (%d):\n%s%s" % (" ".join(cmd), out.returncode, out.stdout, out.stderr))
    return out.stdout


def expected_icons(source):
    """Installed path -> (source file, width, height) for every PNG in icons/."""
    icons = {}
    for png in sorted(pathlib.Path(source, "icons").glob("*.png")):
        m = re.fullmatch(r"(\d+)x(\d+)(?:@(\d+)x)?\.png", png.name)
        check(m, "icons/%s is not named WxH.png or WxH@Sx.png" % png.name)
        scale = int(m[3] or 1)
        theme_dir = "%sx%s%s" % (m[1], m[2], "@%d" % scale if m[3] else "")
        icons["usr/share/icons/hicolor/%s/apps/%s.png" % (theme_dir, ID)] = (png, int(m[1]) * scale, int(m[2]) * scale)
    check(icons, "no icons in icons/")
    return icons


def png_size(path):
    head = path.read_bytes()[:24]
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def theme_dirs():
    theme = configparser.ConfigParser(interpolation=None)
    theme.optionxform = str
    theme.read(HICOLOR_INDEX)
    return theme


def check_tree(root, source, version):
    """The installed files under root (a /usr prefix), nothing more or less."""
    icons = expected_icons(source)
    want = {"usr/bin/brintle", "usr/share/applications/%s.desktop" % ID,
            "usr/share/metainfo/%s.metainfo.xml" % ID, "usr/share/man/man1/brintle.1.gz",
            "usr/share/doc/brintle-desktop/copyright", "usr/share/doc/brintle-desktop/changelog.gz"} | icons.keys()
    have = {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
    check(have == want, "installed files differ: extra %s, missing %s" % (sorted(have - want), sorted(want - have)))
    check(os.access(root / "usr/bin/brintle", os.X_OK), "usr/bin/brintle is not executable")

    theme = theme_dirs()
    for path, (png, width, height) in icons.items():
        installed = root / path
        check(installed.read_bytes() == png.read_bytes(), "%s differs from %s" % (path, png))
        theme_dir = path.split("/")[4] + "/apps"
        check(theme.has_section(theme_dir), "the hicolor theme has no directory %s" % theme_dir)
        scale = int(theme[theme_dir].get("Scale", "1"))
        size = int(theme[theme_dir]["Size"])
        check(png_size(installed) == (width, height) == (size * scale, size * scale),
              "%s is %s, its theme directory wants %d at scale %d" % (path, png_size(installed), size, scale))

    desktop_file = root / "usr/share/applications" / (ID + ".desktop")
    out = run("desktop-file-validate", str(desktop_file))
    check(out == "", "desktop-file-validate:\n" + out)
    desktop = configparser.ConfigParser(interpolation=None)
    desktop.optionxform = str
    desktop.read(desktop_file)
    entry = desktop["Desktop Entry"]
    check(entry.get("Name") == "Brintle", "Name=%s" % entry.get("Name"))
    check((root / "usr/bin" / entry.get("Exec", "")).is_file(), "Exec=%s is not the installed program" % entry.get("Exec"))
    check(entry.get("Icon") == ID and entry.get("StartupWMClass") == ID,
          "Icon and StartupWMClass must be %s: %s, %s" % (ID, entry.get("Icon"), entry.get("StartupWMClass")))
    check(entry.get("Categories", "").strip(";"), "no Categories")

    metainfo_file = root / "usr/share/metainfo" / (ID + ".metainfo.xml")
    out = run("appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo_file))
    print(out)
    meta = ET.parse(metainfo_file).getroot()
    check(meta.get("type") == "desktop-application" and meta.findtext("id") == ID, "metainfo id/type")
    check(meta.findtext("name") == "Brintle", "metainfo name %r" % meta.findtext("name"))
    launchable = meta.find("launchable[@type='desktop-id']")
    check(launchable is not None and launchable.text == desktop_file.name, "launchable must name " + desktop_file.name)
    versions = [r.get("version") for r in meta.iterfind("releases/release")]
    check(versions[:1] == [version], "newest release %s, the project is %s" % (versions[:1], version))
    check(meta.find("content_rating") is not None and meta.findtext("project_license"), "content rating, licence")
    return entry


def test_install(args, tmp):
    root = tmp / "root"
    env = dict(os.environ, DESTDIR=str(root))
    run("cmake", "--install", args.build, "--prefix", "/usr", env=env)
    check_tree(root, args.source, args.version)


def needed_packages(binary):
    """The Debian packages of the libraries the program links directly, as
    the loader finds them."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", str(binary)))
    found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", str(binary)), re.M))
    paths = {}
    for soname in needed:
        check(soname in found, "the loader does not find " + soname)
        paths[soname] = os.path.realpath(found[soname])
    # With merged /usr a library may be registered under /lib or /usr/lib.
    candidates = [c for p in paths.values() for c in (p, p.removeprefix("/usr") if p.startswith("/usr/") else "/usr" + p)]
    owners = {}
    for line in subprocess.run(["dpkg", "-S", *candidates], capture_output=True, text=True).stdout.splitlines():
        package, path = line.split(": ", 1)
        owners[os.path.basename(path)] = package.split(":")[0]
    packages = set()
    for soname, path in paths.items():
        check(os.path.basename(path) in owners, "no package owns " + path)
        packages.add(owners[os.path.basename(path)])
    return packages


def lintian(deb):
    """Debian's own checks: any error or warning fails. Lintian unpacks the
    package and warns against doing that as root, so as root it runs as
    nobody, on a copy that nobody can read."""
    cmd = ["lintian", "--fail-on", "error,warning", "--display-level", ">=info", str(deb)]
    if os.geteuid() == 0:
        tmp = pathlib.Path(tempfile.mkdtemp(prefix="brintle-lintian-"))
        try:
            copy = tmp / deb.name
            shutil.copy(deb, copy)
            os.chmod(tmp, 0o755)
            os.chmod(copy, 0o644)
            cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env", *cmd[:-1], str(copy)]
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=300, cwd=tmp,
                                 env={"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"})
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    else:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    print("lintian:", out.stdout + out.stderr, sep="\n")
    check(out.returncode == 0, "lintian reports errors or warnings (status %d)" % out.returncode)


def test_deb(args, tmp):
    run("cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", str(tmp / "out"))
    debs = list((tmp / "out").glob("*.deb"))
    check(len(debs) == 1, "cpack made %s" % debs)
    deb = debs[0]
    arch = run("dpkg", "--print-architecture").strip()
    check(deb.name == "brintle-desktop_%s_%s.deb" % (args.version, arch), "package file name " + deb.name)

    fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", str(deb)), re.M))

    def field(name):
        return fields.get(name, "")
    check(field("Package") == "brintle-desktop" and field("Version") == args.version and field("Architecture") == arch,
          "Package/Version/Architecture: %s %s %s" % (field("Package"), field("Version"), field("Architecture")))
    check(field("Maintainer") and field("Description").startswith("Brintle agent desktop app"), "Maintainer/Description")
    print("Depends:", field("Depends"))

    root = tmp / "root"
    run("dpkg-deb", "-x", str(deb), str(root))
    entry = check_tree(root, args.source, args.version)
    binary = root / "usr/bin/brintle"
    check(".debug_info" not in run("readelf", "-S", str(binary)), "the packaged program is not stripped")
    depends = field("Depends").split(", ")
    check(DICTIONARY in depends, "Depends has no spelling dictionary (%s)" % DICTIONARY)
    libraries = {d.split()[0] for d in depends if d != DICTIONARY}
    needed = needed_packages(binary)
    check(libraries == needed, "Depends %s, the linked libraries come from %s" % (sorted(libraries), sorted(needed)))
    lintian(deb)

    # The unpacked program, with its own share/ first in the data path.
    env = {"XDG_DATA_DIRS": "%s:/usr/share" % (root / "usr/share")}
    with DemoSession(str(binary), None, extra_env=env) as s:
        s.start()
        wid = s.window()
        from Xlib import display
        d = display.Display(s.screen.display)
        try:
            wm_class = d.create_resource_object("window", wid).get_wm_class()
        finally:
            d.close()
        check(wm_class and wm_class[1] == entry["StartupWMClass"],
              "window class %s, the desktop entry says %s" % (wm_class, entry["StartupWMClass"]))
        s.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["install", "deb"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="brintle-package-"))
    try:
        (test_install if args.what == "install" else test_deb)(args, tmp)
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
