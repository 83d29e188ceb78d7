#!/usr/bin/env bash
# corvane as a Linux service, the way an administrator installs it.
#
#   staged_install  `cmake --install` into a staging directory: the binary,
#                   the unit (naming the binary where it was installed), the
#                   sysusers.d and tmpfiles.d lines, the default command line,
#                   and an existing configuration left as it was.
#   deb_package     the .deb from CPack: what it holds, then (as root) dpkg -i,
#                   the account and share it makes, systemd-analyze verify on
#                   the installed unit, dpkg -r, and nothing left running.
set -euo pipefail
what=$1
build=$2

fail() { echo "FAILED: $*"; exit 1; }
skip() { echo "$what: Skipped"; echo "$*"; exit 77; }
want_file() { [ -f "$1" ] || fail "missing $1"; }
want_text() { grep -q -- "$2" "$1" || fail "$1 lacks '$2'"; }

work=$(mktemp -d /tmp/corvane-install-XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

staged_install() {
  local stage=$work/stage prefix=/opt/corvane-test
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  want_file "$stage$prefix/bin/corvane"
  "$stage$prefix/bin/corvane" --help | grep -q "usage: corvane" || fail "the installed corvane does not run"
  local unit=$stage$prefix/lib/systemd/system/corvane.service
  want_file "$unit"
  want_text "$unit" "^ExecStart=$prefix/bin/corvane \$CORVANE_ARGS$"
  want_text "$unit" "^User=corvane$"
  want_text "$unit" "^AmbientCapabilities=CAP_NET_RAW$"
  want_text "$unit" "^ProtectSystem=strict$"
  if grep -q "^ReadOnlyPaths=" "$unit"; then fail "ReadOnlyPaths is what ProtectSystem=strict already does"; fi
  want_text "$stage$prefix/lib/sysusers.d/corvane.conf" "^u corvane "
  want_text "$stage$prefix/lib/tmpfiles.d/corvane.conf" "^d /srv/dos .* corvane corvane"
  want_text "$stage/etc/default/corvane" '^CORVANE_ARGS="--iface '

  # An administrator's configuration survives the next install.
  echo 'CORVANE_ARGS="--iface lan0 C=/srv/mine"' >"$stage/etc/default/corvane"
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  want_text "$stage/etc/default/corvane" "lan0"
}

deb_package() {
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (a Debian machine builds the .deb)"
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null) || fail "cpack failed"
  local deb
  deb=$(ls "$work"/pkg/corvane_*.deb) || fail "cpack made no corvane_*.deb"
  local list=$work/contents
  dpkg-deb -c "$deb" >"$list"
  for f in ./usr/bin/corvane ./usr/lib/systemd/system/corvane.service ./usr/lib/sysusers.d/corvane.conf \
           ./usr/lib/tmpfiles.d/corvane.conf ./etc/default/corvane; do
    grep -q " $f\$" "$list" || fail "the .deb lacks $f"
  done
  dpkg-deb --ctrl-tarfile "$deb" | tar -x -O ./conffiles | grep -qx /etc/default/corvane ||
    fail "/etc/default/corvane is no conffile"

  [ "$(id -u)" -eq 0 ] || skip "installing the .deb needs root (dpkg -i); the package itself was checked"
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (package systemd)"
  if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "install ok installed"; then
    skip "a corvane package is already installed on this machine; it is left alone"
  fi
  had_user=0 # global: the EXIT trap reads it
  getent passwd corvane >/dev/null && had_user=1

  exec 9>/tmp/corvane-deb-test.lock
  flock 9
  remove() {
    dpkg -r corvane >/dev/null 2>&1 || true
    [ "$had_user" -eq 1 ] || { userdel corvane >/dev/null 2>&1 || true; groupdel corvane >/dev/null 2>&1 || true; }
    [ "$had_user" -eq 1 ] || rmdir /srv/dos 2>/dev/null || true
    rm -f /etc/default/corvane.dpkg-* 2>/dev/null || true
    cleanup
  }
  trap remove EXIT

  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
  /usr/bin/corvane --help | grep -q "usage: corvane" || fail "the packaged corvane does not run"
  getent passwd corvane >/dev/null || fail "the package made no user corvane"
  [ "$(stat -c %U /srv/dos)" = corvane ] || fail "/srv/dos is not owned by corvane"
  systemd-analyze verify /usr/lib/systemd/system/corvane.service >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify found faults in the unit"; }
  if grep -q "corvane" "$work/verify.log"; then cat "$work/verify.log"; fail "systemd-analyze verify warned about the unit"; fi
  if [ -d /run/systemd/system ] && systemctl is-active --quiet corvane; then fail "installing started the service"; fi

  dpkg -r corvane >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
  [ ! -e /usr/bin/corvane ] || fail "dpkg -r left /usr/bin/corvane"
  [ ! -e /usr/lib/systemd/system/corvane.service ] || fail "dpkg -r left the unit"
  dpkg --purge corvane >/dev/null 2>&1
  [ ! -e /etc/default/corvane ] || fail "dpkg --purge left /etc/default/corvane"
}

"$what"
echo "$what: ok"
