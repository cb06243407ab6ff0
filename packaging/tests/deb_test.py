#!/usr/bin/python3
"""The Debian package as a reviewer and dpkg see it.

    deb_test.py BUILD_DIR [PACKAGE.deb]

Builds the package from BUILD_DIR with cpack (or takes the one given), then:

- lintian reports no error, and every warning it reports is one of the few explained
  in LINTIAN_WARNINGS below;
- every ELF file is stripped and hardened (PIE executables, full RELRO, stack
  protector, fortified libc calls), every command in /usr/bin has its manual page,
  and the copyright file is machine-readable;
- dpkg installs, removes and purges it for real, in a copy-on-write view of this
  machine's own root (an overlay in a private mount namespace, so nothing reaches
  the machine): the machine registry gets its modes whatever the umask, the package
  owns /var/lib/miniwin, MINIWIN_MACHINE_REGISTRY in root's environment is ignored,
  a user holding a read transaction on the registry changes nothing, a failed
  unregistration fails the removal, postinst registers again on every abort-*
  call, and purge keeps what other components registered.

Needs root (mount namespaces and overlayfs); says so in one line and skips without.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "xvfb"))
import harness  # noqa: E402
from harness import check  # noqa: E402

PACKAGE = "tonaro-metrova"
LIBDIR = "/usr/lib/mini"
HIVE = "/var/lib/miniwin/registry.db"

# The warnings lintian may give, each with the reason it stays.
LINTIAN_WARNINGS = {
}


def run(cmd, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    return subprocess.run(cmd, **kw)


def build_package(build, out):
    """cpack into `out`, keeping the build's own install manifest as it was."""
    manifest = os.path.join(build, "install_manifest.txt")
    kept = open(manifest, "rb").read() if os.path.exists(manifest) else None
    try:
        r = run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")])
    finally:
        if kept is None:
            if os.path.exists(manifest):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(kept)
    debs = glob.glob(os.path.join(out, PACKAGE + "_*.deb"))
    if r.returncode != 0 or len(debs) != 1:
        print(r.stdout + r.stderr)
        return None
    return debs[0]


def check_lintian(deb):
    r = run(["lintian", "--tag-display-limit", "0", deb])
    lines = [l for l in r.stdout.splitlines() if l[:2] in ("E:", "W:")]
    errors = [l for l in lines if l.startswith("E:")]
    check(not errors, f"lintian reports no errors ({errors})")
    unexplained = [l for l in lines if l.startswith("W:") and l.split()[2] not in LINTIAN_WARNINGS]
    check(not unexplained, f"lintian's warnings are all explained ({unexplained})")
    for l in lines:
        if l.startswith("W:"):
            print(f"  {l}\n    kept: {LINTIAN_WARNINGS.get(l.split()[2], '(not explained)')}")


def elf_files(root):
    for d, _, files in os.walk(root):
        for n in files:
            p = os.path.join(d, n)
            if not os.path.islink(p) and open(p, "rb").read(4) == b"\x7fELF":
                yield p


def check_contents(deb, work):
    root = os.path.join(work, "contents")
    run(["dpkg-deb", "-x", deb, root], check=True)
    elves = sorted(elf_files(root))
    check(len(elves) >= 5, f"the package holds the programs and libraries ({[os.path.basename(e) for e in elves]})")
    for path in elves:
        name = os.path.relpath(path, root)
        sections = run(["readelf", "-SW", path]).stdout
        check(".symtab" not in sections and ".debug_info" not in sections, f"{name} is stripped")
        segments = run(["readelf", "-lW", path]).stdout
        dyn = run(["readelf", "-dW", path]).stdout
        now = "BIND_NOW" in dyn or re.search(r"\(FLAGS_1\).*\bNOW\b", dyn)
        check("GNU_RELRO" in segments and now, f"{name} has full RELRO")
        if "lib/mini/" in name and not name.endswith(".so"):
            check("PIE" in dyn, f"{name} is a position-independent executable")
        symbols = run(["readelf", "--dyn-syms", "-W", path]).stdout
        check("__stack_chk_fail" in symbols, f"{name} is built with the stack protector")
        if not name.endswith(".so"):
            check("_chk@" in symbols.replace("__stack_chk_fail@", ""), f"{name} calls the fortified libc functions")
    for cmd in sorted(os.listdir(os.path.join(root, "usr", "bin"))):
        page = os.path.join(root, "usr", "share", "man", "man1", cmd + ".1.gz")
        if not check(os.path.isfile(page), f"{cmd} has a manual page"):
            continue
        text = gzip.open(page).read().decode()
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"):
            check(f".SH {section}" in text, f"{cmd}(1) has a {section} section")
        r = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], env=dict(os.environ, MANWIDTH="80"))
        check(r.returncode == 0 and not r.stderr.strip(), f"{cmd}(1) renders without warnings ({r.stderr.strip()!r})")
    copyright_file = os.path.join(root, "usr", "share", "doc", PACKAGE, "copyright")
    first = open(copyright_file).readline() if os.path.exists(copyright_file) else ""
    check(first.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
          "the copyright file is machine-readable")
    changelog = os.path.join(root, "usr", "share", "doc", PACKAGE, "changelog.gz")
    check(os.path.exists(changelog), "the package has its changelog")


class Root:
    """A copy-on-write view of this machine's root: everything written inside it goes
    to a folder of the test's own. Each call runs a shell script chrooted into it, in
    private mount and PID namespace, with a private /tmp, the namespace's own /proc
    and a /dev holding null, zero and urandom only."""

    def __init__(self, work):
        self.upper = os.path.join(work, "upper")
        self.scratch = os.path.join(work, "overlay-work")
        self.merged = os.path.join(work, "merged")
        for d in (self.upper, self.scratch, self.merged):
            os.makedirs(d)

    def put(self, path, source):
        """Places a file at `path` inside the root."""
        target = self.upper + path
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)

    def sh(self, script, env=None, timeout=180):
        setup = """set -e
m="$1"
mount -t overlay overlay -o "lowerdir=/,upperdir=$2,workdir=$3" "$m"
mount -t tmpfs -o mode=755 tmpfs "$m/dev"
for d in null zero urandom; do touch "$m/dev/$d"; mount --bind "/dev/$d" "$m/dev/$d"; done
mount -t tmpfs -o mode=1777 tmpfs "$m/tmp"
mount -t proc proc "$m/proc"
shift 3
exec chroot "$m" "$@"
"""
        environment = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "DEBIAN_FRONTEND=noninteractive"]
        environment += [f"{k}={v}" for k, v in (env or {}).items()]
        return run(["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--", "/bin/sh", "-c", setup, "sh",
                    self.merged, self.upper, self.scratch, "/usr/bin/env", "-i", *environment, "/bin/sh", "-c",
                    script], timeout=timeout)

    def file(self, path):
        """The file at `path` as the root sees it after the last call."""
        upper = self.upper + path
        return upper if os.path.lexists(upper) else path


# Counts the keys a component left in the machine registry, read as an ordinary user.
COUNT = """count() {
  test -f %s || { echo 0; return; }
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import sqlite3, sys
c = sqlite3.connect("file:%s?mode=ro", uri=True)
print(c.execute("SELECT count(*) FROM keys WHERE name LIKE ?", (sys.argv[1],)).fetchone()[0])' "$1"
}
""" % (HIVE, HIVE)

# An ordinary user (uid 65534) holding a read transaction on the machine registry
# until /tmp/reader.stop appears.
READER = """hold() {
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import os, sqlite3, time
c = sqlite3.connect("file:%s?mode=ro", uri=True, isolation_level=None)
c.execute("BEGIN")
c.execute("SELECT count(*) FROM keys").fetchone()
open("/tmp/reader.ready", "w").close()
while not os.path.exists("/tmp/reader.stop"):
    time.sleep(0.05)
c.execute("COMMIT")' &
  for i in $(seq 100); do test -e /tmp/reader.ready && return 0; sleep 0.1; done
  echo "the reader did not start" >&2; return 1
}
""" % HIVE


def status(root):
    r = root.sh(f"dpkg-query -W -f='${{Status}}' {PACKAGE} 2>/dev/null || true")
    return r.stdout.strip()


def check_dpkg(deb, other_server, work):
    root = Root(work)
    root.put("/pkg/package.deb", deb)
    root.put("/opt/other/libother.so", other_server)
    dpkg = "dpkg --no-triggers --force-unsafe-io"

    # Installation under a restrictive umask, with a registry path in root's environment.
    decoy = "/tmp/decoy/registry.db"
    r = root.sh(COUNT + f"mkdir -p /tmp/decoy; umask 077; {dpkg} -i /pkg/package.deb >/dev/null || exit 1;"
                f" stat -c '%a %U' /var/lib/miniwin {HIVE}; test ! -e {decoy} && echo no-decoy;"
                f" dpkg -S /var/lib/miniwin; count 'sonarix.%'",
                env={"MINIWIN_MACHINE_REGISTRY": decoy})
    out = r.stdout.split("\n")
    if not check(r.returncode == 0, f"dpkg -i under umask 077 succeeds ({r.stderr.strip()[-300:]!r})"):
        return
    check(out[0] == "755 root" and out[1] == "644 root",
          f"the registry's folder is 0755 and the registry 0644 whatever the umask ({out[:2]})")
    check("no-decoy" in out, "MINIWIN_MACHINE_REGISTRY in root's environment is ignored")
    check(f"{PACKAGE}: /var/lib/miniwin" in r.stdout, f"the package owns /var/lib/miniwin ({r.stdout.strip()!r})")
    check(out[-2] == "3", f"postinst registered the component's 3 ProgIDs machine-wide ({out[-2]})")

    # A user holding a read transaction through a reinstallation (prerm upgrade,
    # postinst configure) and a removal.
    r = root.sh(COUNT + READER + f"{dpkg} -i /pkg/package.deb >/dev/null || exit 1; hold || exit 1;"
                f" {dpkg} -i /pkg/package.deb >/dev/null; echo reinstall=$?; count 'sonarix.%';"
                "touch /tmp/reader.stop; wait")
    check("reinstall=0" in r.stdout and r.stdout.split()[-1] == "3",
          f"a user's read transaction does not stop dpkg -i ({r.stdout.split()} {r.stderr.strip()[-300:]!r})")
    r = root.sh(COUNT + READER + f"/usr/lib/mini/regsvr --machine /opt/other/libother.so >/dev/null; hold || exit 1;"
                f" {dpkg} -r {PACKAGE} >/dev/null; echo remove=$?; count 'sonarix.%'; count 'miniwin.%';"
                "touch /tmp/reader.stop; wait")
    words = r.stdout.split()
    check("remove=0" in words and words[-2:] == ["0", "1"],
          f"with a user's read transaction held, dpkg -r takes all of the component's keys and only them ({words})")
    check(status(root).startswith("deinstall ok config-files"), "the package is removed")

    # Purge keeps what another component registered.
    r = root.sh(COUNT + f"{dpkg} -P {PACKAGE} >/dev/null; echo purge=$?; count 'miniwin.%'")
    check(r.stdout.split() == ["purge=0", "1"], f"purge keeps another component's registration ({r.stdout.split()})")

    # Without anything else registered, purge leaves nothing behind.
    r = root.sh(f"{dpkg} -i /pkg/package.deb >/dev/null && /usr/lib/mini/regsvr --machine --unregister"
                f" /opt/other/libother.so >/dev/null && {dpkg} -P {PACKAGE} >/dev/null; echo purge=$?;"
                " test -e /var/lib/miniwin && ls -A /var/lib/miniwin || echo gone")
    check(r.stdout.split() == ["purge=0", "gone"], f"purge alone leaves no registry behind ({r.stdout.split()})")

    # postinst registers again whenever a removal, upgrade or deconfiguration that had
    # unregistered the component is called off.
    r = root.sh(f"{dpkg} -i /pkg/package.deb >/dev/null")
    check(r.returncode == 0, "the package installs again")
    script = f"/var/lib/dpkg/info/{PACKAGE}.postinst"
    for call in ("abort-remove", "abort-upgrade 1.0.0.0", "abort-deconfigure in-favour other 1.0"):
        r = root.sh(COUNT + f"{LIBDIR}/regsvr --machine --unregister {LIBDIR}/libsonarix.so >/dev/null;"
                    f" {script} {call}; echo rc=$?; count 'sonarix.%'")
        check(r.stdout.split() == ["rc=0", "3"], f"postinst {call} registers the component again ({r.stdout.split()})")

    # A component library deleted by hand cannot unregister itself; its classes are
    # still removed by the path they name, and the removal goes through.
    r = root.sh(COUNT + f"rm {LIBDIR}/libsonarix.so; {dpkg} -r {PACKAGE} >/dev/null; echo remove=$?;"
                f" count 'sonarix.%'; {dpkg} -i /pkg/package.deb >/dev/null; echo install=$?")
    check(r.stdout.split() == ["remove=0", "0", "install=0"],
          f"with its library gone, dpkg -r still takes the component's keys ({r.stdout.split()} {r.stderr[-300:]!r})")

    # A registry that cannot be rewritten (here: not a database at all) fails the
    # removal instead of leaving the keys behind unsaid, and is left as it was.
    r = root.sh(f"printf 'not a registry' > {HIVE}; {dpkg} -r {PACKAGE} >/dev/null 2>&1; echo remove=$?;"
                f" cat {HIVE}; echo; test -e {LIBDIR}/libsonarix.so && echo kept")
    words = r.stdout.split()
    check(words[0] != "remove=0", f"dpkg -r fails when prerm cannot unregister the component ({words[0]})")
    check("kept" in words and "not a registry" in r.stdout, "the package's files and the registry stay as they were")


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="mini-deb-")
    try:
        deb = sys.argv[2] if len(sys.argv) > 2 else build_package(build, os.path.join(work, "out"))
        if not check(deb is not None, "cpack builds the package"):
            return
        print(f"package: {deb} ({os.path.getsize(deb) // 1024} KiB)")
        check_lintian(deb)
        check_contents(deb, work)
        other = os.path.join(build, "platform", "com", "libmini_testserver.so")
        if os.geteuid() != 0 or run(["unshare", "--mount", "true"]).returncode != 0:
            print("SKIP dpkg install, removal and purge: needs root and mount namespaces")
            return
        check_dpkg(deb, other, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
sys.exit(harness.finish(sys.stdout))
