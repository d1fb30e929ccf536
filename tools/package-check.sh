#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets it: lintian
# (no errors), dpkg -i, velkorin --version, the manual pages, the systemd
# units, the README's set-up on the installed programs, then dpkg -P, which
# must leave nothing behind. Runs as root on a machine where velkorin is not
# installed yet; CI runs it from .ci/run.
#   BUILD_DIR  build directory (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD_DIR:-build-deb}
case $build in /*) ;; *) build=$top/$build ;; esac

if dpkg-query -W velkorin >/dev/null 2>&1; then
  echo "package-check: velkorin is installed already; dpkg -P it first" >&2
  exit 1
fi

# Debian's own compiler and linker flags (hardening included).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DVELKORIN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/velkorin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/velkorin_*.deb)
echo "== built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

echo "== lintian"
# --fail-on error: warnings are shown and named in the notes, not fatal.
lintian --fail-on error --display-info "$deb" 2> >(grep -v "root privileges" >&2) || {
  echo "package-check: lintian found errors" >&2
  exit 1
}

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; /\/$/d')
echo "== dpkg -i"
# Minimal images exclude /usr/share/man and /usr/share/doc: take all of ours.
dpkg --path-include='*' -i "$deb"

purge() { dpkg -P velkorin >/dev/null 2>&1 || true; }
trap purge EXIT

echo "== velkorin --version"
velkorin --version
echo "== man -w velkorin velkconf velkorin.cfg"
man -w velkorin velkconf velkorin.cfg

echo "== systemd-analyze verify"
units=(/lib/systemd/system/velkorin@.service /lib/systemd/system/velkorin@.timer
       /lib/systemd/system/velkorin-clean@.service
       /lib/systemd/system/velkorin-clean@.timer
       /lib/systemd/system/velkorin-failure@.service)
out=$(systemd-analyze verify "${units[@]}" 2>&1) || {
  echo "$out" >&2
  echo "package-check: systemd-analyze verify failed" >&2
  exit 1
}
if [ -n "$out" ]; then
  echo "$out" >&2
  echo "package-check: systemd-analyze verify has complaints" >&2
  exit 1
fi
echo "5 units verified"

echo "== the README's set-up with the installed programs"
VELKORIN_BIN_DIR=/usr/bin \
  VELKORIN_EXAMPLE=/usr/share/doc/velkorin/examples/VELKORIN.CFG \
  VELKORIN_README=/usr/share/doc/velkorin/README.md \
  MAKE_SAMPLE_BOARD=$build/bin/make_sample_board \
  tests/package/readme_setup_test.sh

echo "== dpkg -P velkorin"
trap - EXIT
dpkg -P velkorin
left=()
while IFS= read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <<<"$files"
for d in /usr/share/doc/velkorin /usr/libexec/velkorin; do
  if [ -e "$d" ]; then left+=("$d"); fi
done
if dpkg-query -W velkorin >/dev/null 2>&1; then left+=("(dpkg still lists velkorin)"); fi
if [ ${#left[@]} -gt 0 ]; then
  printf 'package-check: left after dpkg -P: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "nothing left"
