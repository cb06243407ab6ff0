#!/usr/bin/env bash
# Builds the Debian package and installs it with apt into a fresh minimal Debian 12
# root made by debootstrap, its dependencies resolved from the archive; then, as an
# ordinary user of that root, starts the tuner from its desktop entry's folder under
# Xvfb and checks that it comes up with its component loaded (found through the
# machine-wide registration the package made); finally removes and purges the
# package and checks that nothing of it is left. Run as root:
#
#   packaging/check_deb.sh [BUILD_DIR]
#
# MINI_CHROOT (default /var/tmp/mini-bookworm) keeps the root between runs: only the
# first run downloads the base system. MINI_MIRROR picks the Debian mirror.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
root="${MINI_CHROOT:-/var/tmp/mini-bookworm}"
mirror="${MINI_MIRROR:-http://deb.debian.org/debian}"
passes=0 failures=0
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then echo "ok   $what"; passes=$((passes + 1)); else echo "FAIL $what"; failures=$((failures + 1)); fi
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

cmake --build "$build" --parallel 2 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/tonaro-metrova_*.deb | head -1)"
echo "package: $deb"

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || {
    echo "debootstrap could not make $root (see $root.log)"; exit 1; }
fi
mounted=()
cleanup() { for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" || true; done; }
trap cleanup EXIT
for fs in proc dev; do
  mount --bind "/$fs" "$root/$fs" && mounted+=("$root/$fs")
done

cp "$deb" "$root/tmp/package.deb"
in_root apt-get update -qq
# Xvfb and xdotool only serve the check; the package brings everything else it needs.
start=$(date +%s)
in_root apt-get install -y -qq --no-install-recommends /tmp/package.deb xvfb xdotool >"$root/tmp/apt.log" 2>&1 || {
  tail -20 "$root/tmp/apt.log"; exit 1; }
echo "apt-get install: $(( $(date +%s) - start )) s"
check "the package is installed" in_root dpkg-query -W tonaro-metrova
progids() {  # the component's ProgIDs in the root's machine registry (read with the host's sqlite3)
  local db="$root/var/lib/miniwin/registry.db"
  [[ -f "$db" ]] || { echo 0; return; }
  sqlite3 "file:$db?mode=ro" "SELECT count(*) FROM keys WHERE name LIKE 'sonarix.%'"
}
check "postinst registered the component's 3 objects machine-wide ($(progids))" test "$(progids)" = 3
check "the machine registry is readable by every user" \
  test "$(stat -c %a "$root/var/lib/miniwin/registry.db")" = 644

# An ordinary user starts the tuner as its desktop entry does: in its Path, with its Exec.
in_root sh -c 'id musician >/dev/null 2>&1 || useradd -m musician'
in_root su musician -c '
  set -e
  Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  entry=/usr/share/applications/com.halvern.tonaro.desktop
  cd "$(sed -n "s/^Path=//p" $entry)"
  DISPLAY=:7 SDL_AUDIODRIVER=dummy $(sed -n "s/^Exec=//p" $entry) >/tmp/tonaro.err 2>&1 & app=$!
  for i in $(seq 50); do DISPLAY=:7 xdotool search --onlyvisible --name Tonaro >/dev/null && break; sleep 0.1; done
  sleep 1
  DISPLAY=:7 xdotool search --onlyvisible --name Tonaro >/tmp/tonaro.window || true
  grep -o "/usr/[^ ]*\(libsonarix.so\|tonalis.ttf\)" /proc/$app/maps | sort -u >/tmp/tonaro.maps || true
  kill $app $xvfb; wait $app 2>/dev/null || true
' || true
check "tonaro opens its window for an ordinary user" test -s "$root/tmp/tonaro.window"
check "tonaro loaded its component: $(tr '\n' ' ' <"$root/tmp/tonaro.maps")" \
  grep -q /usr/lib/mini/libsonarix.so "$root/tmp/tonaro.maps"
check "tonaro uses its display font" grep -q /usr/share/mini/system/tonalis.ttf "$root/tmp/tonaro.maps"

in_root apt-get remove -y -qq tonaro-metrova >/dev/null 2>&1
check "remove leaves no program behind" in_root sh -c '! test -e /usr/lib/mini && ! test -e /usr/bin/tonaro'
check "prerm unregistered the component ($(progids) left)" test "$(progids)" = 0
in_root apt-get purge -y -qq tonaro-metrova >/dev/null 2>&1
check "purge removes the machine registry" in_root sh -c '! test -e /var/lib/miniwin'
check "the user's own files stay" in_root test -d /home/musician
echo "$passes passed, $failures failed"
exit $((failures > 0))
