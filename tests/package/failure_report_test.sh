#!/usr/bin/env bash
# velkorin-failure, the unit that OnFailure= starts, with stand-ins for
# systemctl, logger, journalctl and sendmail on the PATH: the journal gets
# the failed unit and its exit status, the mail goes to VELKORIN_MAILTO only.
#   VELKORIN_FAILURE  the script
set -euo pipefail
: "${VELKORIN_FAILURE:?}"
work=$(mktemp -d /tmp/velkorin-failure.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "failure-report: $*" >&2
  exit 1
}

mkdir "$work/bin"
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
stub systemctl 'case "$*" in
  *ExecMainStatus*) echo 143 ;;
  *Result*) echo signal ;;
  *InvocationID*) echo 5a1e0c2b9f3d4e6a8b7c6d5e4f3a2b1c ;;
esac'
stub logger "echo \"\$*\" >>$work/logged"
# The journal of this run only: its invocation, never the unit's other nights.
stub journalctl 'case "$*" in
  *_SYSTEMD_INVOCATION_ID=5a1e0c2b9f3d4e6a8b7c6d5e4f3a2b1c*) echo "the run'"'"'s last screen" ;;
  *) echo "an earlier night" ;;
esac'
stub sendmail "cat >>$work/mail"

PATH="$work/bin:$PATH" VELKORIN_MAILTO= "$VELKORIN_FAILURE" velkorin@bbs.service
grep -q "velkorin@bbs.service failed: exit status 143 (signal)" "$work/logged" ||
  fail "journal line: $(cat "$work/logged")"
[ ! -e "$work/mail" ] || fail "mailed with VELKORIN_MAILTO empty"

PATH="$work/bin:$PATH" VELKORIN_MAILTO=sysop@example.org \
  "$VELKORIN_FAILURE" velkorin@bbs.service
grep -q "^To: sysop@example.org$" "$work/mail" || fail "mail: $(cat "$work/mail")"
grep -q "^Subject: velkorin@bbs.service failed: exit status 143" "$work/mail" ||
  fail "mail subject: $(cat "$work/mail")"
grep -q "the run's last screen" "$work/mail" || fail "mail lacks the journal"
! grep -q "an earlier night" "$work/mail" || fail "mail holds other nights"
echo "failure-report: journal line and mail as expected"
