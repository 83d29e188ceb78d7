#!/usr/bin/env bash
# corvane installed as a service, the way an administrator installs it.
#
#   staged_install  `cmake --install` into a staging directory: the binary,
#                   both units (naming the binary where it was installed,
#                   with the sandbox), the sysusers.d and tmpfiles.d lines,
#                   the default command line, the manual pages, VARDEL.COM,
#                   and an existing configuration left as it was.
#   deb_package     the .deb that `make package` builds (debhelper): what it
#                   holds, lintian without error or warning, then (as root)
#                   dpkg -i, the account and share it makes, systemd-analyze
#                   verify and security on the installed units, an instance
#                   enabled, an upgrade, and a purge that leaves nothing
#                   behind.
set -euo pipefail
what=$1
build=$2
src=$3

fail() { echo "FAILED: $*"; exit 1; }
skip() { echo "$what: Skipped"; echo "$*"; exit 77; }
want_file() { [ -f "$1" ] || fail "missing $1"; }
want_text() { grep -q -- "$2" "$1" || fail "$1 lacks '$2'"; }

work=$(mktemp -d /tmp/corvane-install-XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# What both units must say, whatever else changes in them.
check_units() {
  local dir=$1 bin=$2
  for u in corvane.service corvane@.service; do
    want_file "$dir/$u"
    for line in "^Type=notify$" "^Documentation=man:corvane(8)$" "^User=corvane$" \
                "^AmbientCapabilities=CAP_NET_RAW$" "^CapabilityBoundingSet=CAP_NET_RAW$" \
                "^ProtectSystem=strict$" "^ReadWritePaths=-/srv/dos$" "^RestartPreventExitStatus=2$" \
                "^RestrictAddressFamilies=AF_PACKET AF_INET AF_INET6 AF_UNIX$" \
                "^SystemCallFilter=@system-service$" "^MemoryDenyWriteExecute=yes$"; do
      want_text "$dir/$u" "$line"
    done
    if grep -q "^ReadOnlyPaths=" "$dir/$u"; then fail "ReadOnlyPaths is what ProtectSystem=strict already does"; fi
  done
  want_text "$dir/corvane.service" "^ExecStart=$bin \$CORVANE_LINK \$CORVANE_ARGS$"
  want_text "$dir/corvane@.service" "^ExecStart=$bin --iface %I \$CORVANE_ARGS$"
  want_text "$dir/corvane@.service" "^BindsTo=sys-subsystem-net-devices-%i.device$"
}

staged_install() {
  local stage=$work/stage prefix=/opt/corvane-test
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  want_file "$stage$prefix/bin/corvane"
  "$stage$prefix/bin/corvane" --help | grep -q "usage: corvane" || fail "the installed corvane does not run"
  check_units "$stage$prefix/lib/systemd/system" "$prefix/bin/corvane"
  want_text "$stage$prefix/lib/sysusers.d/corvane.conf" "^u corvane "
  want_text "$stage$prefix/lib/tmpfiles.d/corvane.conf" "^d /srv/dos .* corvane corvane"
  want_text "$stage/etc/default/corvane" '^CORVANE_ARGS="'
  want_text "$stage/etc/default/corvane" '^CORVANE_LINK=""'
  if grep -q "eth0" "$stage/etc/default/corvane"; then fail "the default configuration names eth0"; fi
  want_file "$stage$prefix/share/man/man8/corvane.8"
  want_file "$stage$prefix/share/man/man1/vardel.1"
  cmp -s "$stage$prefix/share/corvane/VARDEL.COM" "$build/VARDEL.COM" || fail "the installed VARDEL.COM is not the built one"

  # An administrator's configuration survives the next install.
  echo 'CORVANE_ARGS="C=/srv/mine"' >"$stage/etc/default/corvane"
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  want_text "$stage/etc/default/corvane" "/srv/mine"
}

deb_package() {
  command -v dpkg-buildpackage >/dev/null || skip "dpkg-buildpackage is not installed (dpkg-dev; scripts/install-deps)"
  command -v lintian >/dev/null || skip "lintian is not installed (scripts/install-deps)"
  local deb
  deb=$("$src/scripts/build-deb" "$work/pkg") || fail "scripts/build-deb failed"
  [ -f "$deb" ] || fail "scripts/build-deb made no .deb"

  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
  if grep -E "^[EW]: " "$work/lintian.log"; then fail "lintian found errors or warnings"; fi

  local list=$work/contents
  dpkg-deb -c "$deb" >"$list"
  for f in ./usr/bin/corvane ./lib/systemd/system/corvane.service ./lib/systemd/system/corvane@.service \
           ./usr/lib/sysusers.d/corvane.conf ./usr/lib/tmpfiles.d/corvane.conf ./etc/default/corvane \
           ./usr/share/man/man8/corvane.8.gz ./usr/share/man/man1/vardel.1.gz ./usr/share/corvane/VARDEL.COM \
           ./usr/share/doc/corvane/copyright ./usr/share/doc/corvane/changelog.gz; do
    grep -q " $f\$" "$list" || fail "the .deb lacks $f"
  done
  local control=$work/control
  mkdir -p "$control"
  dpkg-deb -e "$deb" "$control"
  grep -qx /etc/default/corvane "$control/conffiles" || fail "/etc/default/corvane is no conffile"
  if grep -q "^[^#]*systemctl" "$control/prerm"; then fail "prerm calls systemctl"; fi
  local x=$work/x
  dpkg-deb -x "$deb" "$x"
  # The hardening dpkg-buildflags asks for: PIE, bind-now, fortified calls.
  local dynamic symbols
  dynamic=$(readelf -d "$x/usr/bin/corvane")
  symbols=$(nm -D "$x/usr/bin/corvane")
  grep -q "BIND_NOW" <<<"$dynamic" || fail "corvane is not linked with -z now"
  grep -q "PIE" <<<"$dynamic" || fail "corvane is no PIE"
  grep -q "_chk@" <<<"$symbols" || fail "corvane calls no fortified functions"
  # The packaged VARDEL.COM is the one the tests ran: the host's hardening
  # flags stay out of the real-mode build.
  cmp -s "$x/usr/share/corvane/VARDEL.COM" "$build/VARDEL.COM" || fail "the packaged VARDEL.COM differs from build/VARDEL.COM"
  local version
  version=$("$x/usr/bin/corvane" --version) || fail "corvane --version failed"
  [ "$version" = "corvane $(dpkg-deb -f "$deb" Version)" ] ||
    fail "corvane --version says '$version', the package $(dpkg-deb -f "$deb" Version) (debian/changelog)"

  [ "$(id -u)" -eq 0 ] || skip "installing the .deb needs root (dpkg -i); the package itself was checked"
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (package systemd)"
  # One install test at a time on this machine (other trees' too).
  exec 9>/tmp/corvane-deb-test.lock
  flock 9
  if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "install ok installed"; then
    skip "a corvane package is already installed on this machine; it is left alone"
  fi
  getent passwd corvane >/dev/null && skip "an account corvane exists already on this machine; it is left alone"
  [ -e /srv/dos ] && skip "/srv/dos exists already on this machine; it is left alone"

  remove() {
    dpkg --purge corvane >/dev/null 2>&1 || true
    rm -f /etc/systemd/system/multi-user.target.wants/corvane@lo.service
    userdel corvane >/dev/null 2>&1 || true
    groupdel corvane >/dev/null 2>&1 || true
    rm -rf /srv/dos
    cleanup
  }
  trap remove EXIT

  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
  /usr/bin/corvane --help | grep -q "usage: corvane" || fail "the packaged corvane does not run"
  getent passwd corvane >/dev/null || fail "the package made no user corvane"
  [ "$(stat -c %U /srv/dos)" = corvane ] || fail "/srv/dos is not owned by corvane"
  man -w corvane >/dev/null 2>&1 || fail "man finds no corvane(8)"

  # Both units as systemd reads them, the template as an instance.
  local unit
  for unit in corvane.service corvane@lo.service; do
    systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "systemd-analyze verify found faults in $unit"; }
    if grep -q "corvane" "$work/verify.log"; then cat "$work/verify.log"; fail "systemd-analyze verify warned about $unit"; fi
    systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security.log" 2>&1 ||
      { tail -n 3 "$work/security.log"; fail "systemd-analyze security: $unit is exposed above 2.0"; }
    grep "Overall exposure level" "$work/security.log"
  done
  if [ -d /run/systemd/system ] && systemctl is-active --quiet corvane; then fail "installing started the service"; fi
  # An instance the administrator enabled: purge takes its link away too.
  systemctl enable corvane@lo.service >/dev/null 2>&1 || fail "systemctl enable corvane@lo.service failed"
  [ -L /etc/systemd/system/multi-user.target.wants/corvane@lo.service ] || fail "enabling made no link"

  # An upgrade (the same version again) keeps the administrator's change.
  sed -i 's|^CORVANE_ARGS=.*|CORVANE_ARGS="C=/srv/dos D=/tmp:ro"|' /etc/default/corvane
  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "the upgrade failed"; }
  want_text /etc/default/corvane "D=/tmp:ro"

  local files
  files=$(dpkg -L corvane)
  dpkg -r corvane >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
  [ ! -e /usr/bin/corvane ] || fail "dpkg -r left /usr/bin/corvane"
  [ ! -e /lib/systemd/system/corvane.service ] || fail "dpkg -r left the unit"
  dpkg --purge corvane >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
  # Nothing the package installed or made is left.
  local f left=""
  for f in $files; do
    [ -d "$f" ] || [ ! -e "$f" ] || left="$left $f"
  done
  [ -z "$left" ] || fail "purge left$left"
  [ ! -e /etc/default/corvane ] || fail "purge left /etc/default/corvane"
  [ ! -e /srv/dos ] || fail "purge left /srv/dos"
  if getent passwd corvane >/dev/null; then fail "purge left the user corvane"; fi
  if getent group corvane >/dev/null; then fail "purge left the group corvane"; fi
  if ls /var/lib/dpkg/info/corvane.* >/dev/null 2>&1; then fail "purge left dpkg's records"; fi
  if ls /etc/systemd/system/*.wants/corvane@* >/dev/null 2>&1; then fail "purge left an instance's link"; fi
}

"$what"
echo "$what: ok"
