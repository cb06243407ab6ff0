#!/usr/bin/python3
"""packaging/check_deb.sh never runs a root tree that someone else prepared.

    check_deb_test.py CHECK_DEB_SH

In a private mount namespace with fresh, empty /tmp and /var/tmp (nothing reaches
the machine's own), another user (an unused uid) plants a root tree where a
predictable path would be, /var/tmp/mini-bookworm, whose apt-get leaves a mark when
anyone runs it. check_deb.sh then runs with mmdebstrap standing in for a mirror that
cannot be reached, cmake and cpack standing in for the build. It must fail, never
print "ok", never run anything of the planted tree, and leave nothing behind in the
shared temporary folders.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "xvfb"))
import harness  # noqa: E402
from harness import check  # noqa: E402

SCRIPT = os.path.abspath(sys.argv[1])
STRANGER = 54321  # a uid no account has

SETUP = r"""set -e
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
# The planted tree: a shell and the few tools a chroot needs, and an apt-get that
# notes who ran it.
tree=/var/tmp/mini-bookworm
mkdir -p $tree/usr/bin $tree/bin $tree/proc $tree/dev $tree/tmp $tree/lib64 $tree/lib/x86_64-linux-gnu
for tool in /bin/sh /usr/bin/env /usr/bin/id; do
  cp "$tool" "$tree$tool"
  for lib in $(ldd "$tool" | grep -o '/[^ ]*'); do cp -n "$lib" "$tree$lib"; done
done
printf '#!/bin/sh\nid -u >> /planted-ran\nexit 0\n' > $tree/usr/bin/apt-get
chmod 755 $tree/usr/bin/apt-get
chown -R %(uid)d:%(uid)d $tree
# Stand-ins: a build whose cpack makes a small real package, and a mirror that cannot be reached.
stubs=/tmp/stubs build=/tmp/build
mkdir -p $stubs $build /tmp/pkg/DEBIAN
printf 'Package: tonaro-metrova\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@t.invalid>\nDescription: t\n' \
  > /tmp/pkg/DEBIAN/control
dpkg-deb --build /tmp/pkg /tmp/tonaro-metrova_1.0_all.deb >/dev/null
printf '#!/bin/sh\nexit 0\n' > $stubs/cmake
printf '#!/bin/sh\nout=.\nwhile [ $# -gt 0 ]; do [ "$1" = -B ] && out=$2; shift; done\nmkdir -p "$out"\ncp /tmp/tonaro-metrova_1.0_all.deb "$out/"\n' > $stubs/cpack
printf '#!/bin/sh\necho "E: cannot reach the mirror" >&2\nexit 1\n' > $stubs/mmdebstrap
printf '#!/bin/sh\necho "E: cannot reach the mirror" >&2\nexit 1\n' > $stubs/debootstrap
chmod 755 $stubs/*
ls -A /tmp > /tmp/before
set +e
PATH=$stubs:$PATH bash "$1" $build > /tmp/out 2>&1
echo "rc=$?"
set -e
echo "--- output"; cat /tmp/out
echo "--- marks"; cat $tree/planted-ran 2>/dev/null || true
echo "--- new in /tmp"; ls -A /tmp | grep -vxF -f /tmp/before | grep -vx -e out -e before || true
echo "--- /var/tmp"; ls -A /var/tmp
echo "--- owner"; stat -c %%u $tree
""" % {"uid": STRANGER}


def section(text, name):
    """The lines the setup printed under '--- name'."""
    lines, inside = [], False
    for line in text.splitlines():
        if line.startswith("--- "):
            inside = line == f"--- {name}"
        elif inside:
            lines.append(line)
    return "\n".join(lines).strip()


def main():
    if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"]).returncode != 0:
        print("SKIP check_deb.sh against a planted tree: needs root and mount namespaces")
        return
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", SETUP, "sh", SCRIPT],
                       capture_output=True, text=True, timeout=120)
    text = r.stdout
    output = section(text, "output") or ""
    print(output)
    check("rc=" in text and "rc=0" not in text, f"check_deb.sh fails when it cannot make its root ({text.split()[:1]})")
    check(not any(line.startswith("ok") for line in output.splitlines()), "it prints no 'ok' after a failure")
    check(section(text, "marks") == "", f"nothing of the planted tree ran (marks: {section(text, 'marks')!r})")
    check(section(text, "new in /tmp") == "", f"it leaves nothing in /tmp ({section(text, 'new in /tmp')!r})")
    check(section(text, "/var/tmp") == "mini-bookworm", f"it writes nothing in /var/tmp ({section(text, '/var/tmp')!r})")
    check(section(text, "owner") == str(STRANGER), "the planted tree is left as it was")
    if r.returncode != 0:
        print(r.stderr[-2000:])


main()
sys.exit(harness.finish(sys.stdout))
