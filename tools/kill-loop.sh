#!/usr/bin/env bash
# Kills nightly runs at random moments (SIGKILL, every third one SIGTERM) and
# checks after each that the day's archive is whole: unzip -t (arj t with
# FORMAT=ARJ) passes (it is the archive of the run before, or of the run cut
# after a completed stage), and it holds every entry the first run put in
# it. Then one run to its end must leave nothing in the backup directory
# but the archive. All the while an inotify watch on the backup directory
# must see the archive's name only ever replaced by a rename, never removed
# or renamed away. The moments come from a fixed seed, so a failure repeats.
#
#   tools/kill-loop.sh [BUILD_DIR] [ROUNDS]   (SEED=1, FORMAT=ZIP by default)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-40}
RANDOM=${SEED:-1}
format=${FORMAT:-ZIP}
case "$format" in ZIP | ARJ) ;; *) echo "FORMAT is ZIP or ARJ" >&2; exit 2 ;; esac
command -v inotifywait >/dev/null || {
  echo "kill-loop: needs inotifywait (tools/install-deps.sh)" >&2
  exit 2
}
cmake --build "$build" --target velkorin make_sample_board -j6 >/dev/null
work=$(mktemp -d /tmp/velkorin-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
board="$work/board"
"$build/bin/make_sample_board" "$board" >/dev/null
# Line 7 of VELKORIN.CFG is the archive format.
sed -i "7s/.*/$format\r/" "$board/VELKORIN.CFG"
# A message base big enough that a run takes a while.
python3 - "$board/RA/MSGS/MSGTXT.BBS" <<'PY'
import random, sys
random.seed(1)
words = "the sysop echo night modem reply area file new user door baud".split()
with open(sys.argv[1], "w") as out:
    out.write(" ".join(random.choice(words) for _ in range(3_000_000)))
PY
# The programs run on a fake clock; this script, its sleeps and its timing
# on the real one.
velkorin() {
  cd "$board" && exec env VELKORIN_DRIVES="C=$board" \
    FAKETIME="@2027-03-07 02:00:01" \
    LD_PRELOAD=/usr/\$LIB/faketime/libfaketime.so.1 \
    "$build/bin/velkorin" </dev/null >/dev/null 2>&1
}
run() { (velkorin) || true; }
archive="$board/BACKUP/03-07-RA.BAK"
# The names the archive holds, one a line, sorted.
entries() {
  if [ "$format" = ZIP ]; then
    unzip -Z1 "$archive" 2>/dev/null | sort
  else
    arj l "$archive" 2>/dev/null |
      awk '/^------------/ { rules++; next } rules == 1 { print $1 }' | sort
  fi
}
check() {
  local passed=0
  if [ "$format" = ZIP ]; then
    unzip -tqq -P Nightly1 "$archive" >/dev/null 2>&1 && passed=1
  else
    arj t -y -gNightly1 "$archive" >/dev/null 2>&1 && passed=1
  fi
  if ((!passed)); then
    echo "round $1: the archive does not pass its test" >&2
    exit 1
  fi
  if [ -s "$work/held" ] && [ -n "$(comm -23 "$work/held" <(entries))" ]; then
    echo "round $1: the archive lost" $(comm -23 "$work/held" <(entries)) >&2
    exit 1
  fi
}
# What happens to names in the backup directory, from before the first run.
coproc watch {
  exec inotifywait -m -e delete,moved_from,moved_to --format '%e %f' \
    -o "$work/events" "$board/BACKUP" 2>&1
}
watcher=$watch_PID
trap 'kill "$watcher" 2>/dev/null || true; rm -rf "$work"' EXIT
while read -r line <&"${watch[0]}"; do
  [ "$line" = "Watches established." ] && break
done
start=$(date +%s%N)
run
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
check 0
entries >"$work/held"
echo "one run takes ${took_ms} ms; $rounds rounds"
killed=0
for ((round = 1; round <= rounds; round++)); do
  # The day's archive must change between runs for a cut to show: touch
  # one source of each stage.
  touch "$board/RA/CONFIG.RA" "$board/RA/MSGS/MSGTXT.BBS"
  delay_ms=$(( RANDOM % (took_ms + took_ms / 5 + 1) ))
  signal=KILL
  if (( round % 3 == 0 )); then signal=TERM; fi
  (velkorin) &
  pid=$!
  sleep "$(printf '0.%03d' "$delay_ms")" 2>/dev/null || sleep "$((delay_ms / 1000))"
  kill -s "$signal" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  # Cut by the signal: 128 + n from the shell, or the run's own 128 + n.
  if (( status >= 128 )); then killed=$((killed + 1)); fi
  check "$round"
done
run
check end
leftover=$(ls -A "$board/BACKUP" | grep -v '^03-07-RA.BAK$' || true)
if [ -n "$leftover" ]; then
  echo "left in the backup directory: $leftover" >&2
  exit 1
fi
kill "$watcher"
wait "$watcher" 2>/dev/null || true
if grep -Eq '^(DELETE|MOVED_FROM) 03-07-RA\.BAK$' "$work/events"; then
  echo "the day's archive was removed or renamed away:" >&2
  grep -E ' 03-07-RA\.BAK$' "$work/events" | head -5 >&2 || true
  exit 1
fi
replaced=$(grep -c '^MOVED_TO 03-07-RA\.BAK$' "$work/events" || true)
if ((replaced == 0)); then
  echo "the watch saw no rename to the day's archive" >&2
  exit 1
fi
echo "$killed of $rounds runs cut; the $format archive passed its test and" \
  "held every entry after each; its name was only replaced by a rename" \
  "($replaced times)"
