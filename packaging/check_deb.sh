#!/usr/bin/env bash
# Checks the Debian package on a fresh Debian 12: makes a new minimal root with
# mmdebstrap, which installs the package with apt, its dependencies resolved from the
# archive; then, as an ordinary user of that root, starts the tuner from its desktop
# entry's folder under Xvfb and checks that it comes up with its component loaded
# (found through the machine-wide registration the package made); finally removes
# and purges the package and checks that nothing of it is left. Run as root:
#
#   packaging/check_deb.sh [BUILD_DIR | PACKAGE.deb]
#
# The root is made anew on every run, in a folder made with mktemp -d that only root
# can enter, and removed afterwards: nothing another user prepared is ever run. Every
# command inside it runs in a PID and mount namespace of its own, with a /proc of that
# namespace and a /dev that mmdebstrap fills with a few device nodes; the host's
# /proc, /dev and /sys are never mounted into it. The first failed check stops the run
# (exit 1). It downloads a minimal Debian 12 and the package's dependencies from
# MINI_MIRROR (default: deb.debian.org) every time, and takes several minutes (under
# ten on a busy two-core machine), which is why CI does not run it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
self="$here/$(basename "${BASH_SOURCE[0]}")"
mirror="${MINI_MIRROR:-http://deb.debian.org/debian}"
umask 022

# --- inside: run by mmdebstrap as a customize hook, once the package is installed ---
if [[ "${1:-}" == --inside ]]; then
  root="$2" results="$3"
  check() {  # check "what" command...: stops at the first failure
    local what="$1"; shift
    if "$@"; then echo "ok   $what" >>"$results"; else echo "FAIL $what" >>"$results"; exit 1; fi
  }
  in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
  progids() {  # the component's ProgIDs in the root's machine registry, read with the host's sqlite3
    local db="$root/var/lib/miniwin/registry.db"
    [[ -f "$db" ]] || { echo 0; return; }
    sqlite3 "file:$db?mode=ro" "SELECT count(*) FROM keys WHERE name LIKE 'sonarix.%'"
  }
  check "the package is installed" in_root dpkg-query -W tonaro-metrova
  check "postinst registered the component's 3 objects machine-wide ($(progids))" test "$(progids)" = 3
  check "the machine registry is readable by every user" \
    test "$(stat -c %a "$root/var/lib/miniwin/registry.db")" = 644
  check "the package owns the registry's folder" in_root dpkg -S /var/lib/miniwin

  # An ordinary user starts the tuner as its desktop entry does: in its Path, with its Exec.
  in_root useradd -m musician
  in_root su musician -c '
    Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
    sleep 1
    entry=/usr/share/applications/com.halvern.tonaro.desktop
    cd "$(sed -n "s/^Path=//p" $entry)"
    DISPLAY=:7 SDL_AUDIODRIVER=dummy $(sed -n "s/^Exec=//p" $entry) >/tmp/tonaro.err 2>&1 & app=$!
    for i in $(seq 50); do DISPLAY=:7 xdotool search --onlyvisible --name Tonaro >/dev/null && break; sleep 0.1; done
    sleep 1
    DISPLAY=:7 xdotool search --onlyvisible --name Tonaro >/tmp/tonaro.window
    grep -o "/usr/[^ ]*\(libsonarix.so\|tonalis.ttf\)" /proc/$app/maps | sort -u >/tmp/tonaro.maps
    kill $app $xvfb; wait $app 2>/dev/null
    exit 0' || true
  check "tonaro opens its window for an ordinary user" test -s "$root/tmp/tonaro.window"
  check "tonaro loaded its component: $(tr '\n' ' ' <"$root/tmp/tonaro.maps" 2>/dev/null)" \
    grep -q /usr/lib/mini/libsonarix.so "$root/tmp/tonaro.maps"
  check "tonaro uses its display font" grep -q /usr/share/mini/system/tonalis.ttf "$root/tmp/tonaro.maps"

  check "apt-get remove succeeds" in_root apt-get remove -y -qq tonaro-metrova
  check "remove leaves no program behind" in_root sh -c '! test -e /usr/lib/mini && ! test -e /usr/bin/tonaro'
  check "prerm unregistered the component ($(progids) left)" test "$(progids)" = 0
  check "apt-get purge succeeds" in_root apt-get purge -y -qq tonaro-metrova
  check "purge leaves no machine registry behind" in_root sh -c '! test -e /var/lib/miniwin'
  check "the user's own files stay" in_root test -d /home/musician
  echo "all checks ran" >>"$results"
  exit 0
fi

# --- outside ---
[[ $(id -u) -eq 0 ]] || { echo "check_deb.sh: run as root (it makes a Debian root with mmdebstrap)" >&2; exit 2; }
if [[ -n "${MINI_CHROOT:-}" ]]; then
  echo "check_deb.sh: MINI_CHROOT is no longer used: the root is made anew in a private folder on every run" >&2
  exit 2
fi
command -v mmdebstrap >/dev/null || { echo "check_deb.sh: mmdebstrap is missing (apt-get install mmdebstrap)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "check_deb.sh: sqlite3 is missing (apt-get install sqlite3)" >&2; exit 2; }

arg="${1:-$here/../build}"
work="$(mktemp -d /tmp/mini-check-deb.XXXXXXXX)"
trap 'rm -rf --one-file-system "$work"' EXIT
# mktemp made it 0700 for root: nobody else can enter it, or have put anything in it.
[[ "$(stat -c '%u %a' "$work")" == "0 700" ]] || { echo "check_deb.sh: $work is not root's own" >&2; exit 1; }

if [[ "$arg" == *.deb ]]; then
  cp -- "$arg" "$work/package.deb"
else
  build="$(cd "$arg" && pwd)"
  cmake --build "$build" --parallel 2 >/dev/null
  (cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null)
  cp -- "$work"/cpack/tonaro-metrova_*.deb "$work/package.deb"
fi
chmod 644 "$work/package.deb"
echo "package: $(dpkg-deb -f "$work/package.deb" Package) $(dpkg-deb -f "$work/package.deb" Version)"

: >"$work/results"
start=$(date +%s)
status=0
unshare --pid --fork --mount --propagation private -- \
  mmdebstrap --variant=minbase --skip=chroot/mount/sys \
    --include=xvfb,xdotool --include="$work/package.deb" \
    --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --customize-hook="\"$self\" --inside \"\$1\" \"$work/results\"" \
    bookworm "$work/root" "$mirror" >"$work/mmdebstrap.log" 2>&1 || status=$?
grep -v -x "all checks ran" "$work/results" || true
if ((status != 0)) || ! grep -qx "all checks ran" "$work/results"; then
  echo "mmdebstrap ended with:"
  tail -20 "$work/mmdebstrap.log"
  echo "FAILED after $(( $(date +%s) - start )) s"
  exit 1
fi
echo "$(grep -c '^ok' "$work/results") checks passed in $(( $(date +%s) - start )) s"
