#!/usr/bin/env bash
# Follows the README's set-up on a fresh board: the commands of every code
# block marked "<!-- set-up -->", in order, in one shell, with the README's
# /srv/bbs and /mnt/backup moved into a temporary directory. velkconf gets
# the keys the README tells the sysop to press. The result must be the first
# nightly archive, made with the sysop's own password.
#   VELKORIN_BIN_DIR   where velkorin and velkconf are
#   VELKORIN_EXAMPLE   the example VELKORIN.CFG (the README names its
#                      installed path)
#   VELKORIN_README    the README to follow
#   MAKE_SAMPLE_BOARD  the sample-board generator: the board to back up
set -euo pipefail
: "${VELKORIN_BIN_DIR:?}" "${VELKORIN_EXAMPLE:?}" "${VELKORIN_README:?}"
: "${MAKE_SAMPLE_BOARD:?}"

fail() {
  echo "readme-setup: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/velkorin-readme.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The set-up blocks, as the README has them.
steps=$(awk '
  /^<!-- set-up -->$/ { marked = 1; next }
  marked && /^```/    { marked = 0; inside = 1; next }
  inside && /^```/    { inside = 0; next }
  inside              { print }
' "$VELKORIN_README")
[ -n "$steps" ] || fail "no set-up blocks in $VELKORIN_README"
for needed in VELKORIN_DRIVES "install -m 600" velkconf velkorin; do
  grep -q -- "$needed" <<<"$steps" || fail "the set-up does not name $needed"
done

# A board without a configuration where the README has it.
"$MAKE_SAMPLE_BOARD" "$work/srv/bbs" --no-config >/dev/null
mkdir -p "$work/mnt/backup"
script=$(sed -e "s|/srv/bbs|$work/srv/bbs|g" \
             -e "s|/mnt/backup|$work/mnt/backup|g" \
             -e "s|/usr/share/doc/velkorin/examples/VELKORIN.CFG|$VELKORIN_EXAMPLE|g" \
             <<<"$steps")

# The keys of step 3: a key for the welcome screen, Shift-Tab to the
# password, nine Backspaces for CHANGE-ME, the new password, Enter.
password='Sysop-0wn'
keys="x"$'\e[Z'$(printf '\177%.0s' {1..9})"$password"$'\r'

cd "$work"
PATH="$VELKORIN_BIN_DIR:$PATH" KEYS=$keys bash -euo pipefail -c "
velkconf() { printf '%s' \"\$KEYS\" | command velkconf \"\$@\" >/dev/null; }
$script
" >"$work/out" 2>"$work/err" || {
  cat "$work/out" "$work/err" >&2
  fail "a set-up step failed"
}

# The first nightly archive, with every group, under the new password; no
# word about the example's password any more.
shopt -s nullglob
archives=("$work"/mnt/backup/BACKUP/[0-1][0-9]-[0-3][0-9]-RA.BAK)
[ ${#archives[@]} -eq 1 ] || fail "no archive: $(ls -R "$work/mnt/backup")"
unzip -tqq -P "$password" "${archives[0]}" >/dev/null ||
  fail "the archive does not open with the new password"
listing=$(unzip -Z1 "${archives[0]}")
for name in CONFIG.RA USERS.BBS MSGTXT.BBS FDB001.IDX FDB001.HDR FDB001.TXT; do
  grep -qx "$name" <<<"$listing" || fail "$name is not in the archive"
done
if grep -q "example" "$work/err"; then
  cat "$work/err" >&2
  fail "the run still speaks of the example's password"
fi
echo "readme-setup: first archive $(basename "${archives[0]}") made"
