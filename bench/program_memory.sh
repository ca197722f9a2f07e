#!/bin/sh
# Memory of the real program at rest: starts the built `vextil` on its own
# Xvfb display and session bus with empty XDG folders, waits until its
# keyboard services run and a few seconds more, then prints what it holds
# (from /proc/PID/smaps_rollup) and its largest private mappings.
#
#   bench/program_memory.sh [path/to/vextil] [seconds at rest, default 10]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/test/vextil}
rest=${2:-10}
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"

exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
setxkbmap -layout us,ru
env XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb \
    dbus-run-session -- "$binary" >"$work/output" 2>&1 &
pid=$!
for _ in $(seq 300); do grep -q "keyboard services started" "$work/output" 2>/dev/null && break; sleep 0.1; done
grep -q "keyboard services started" "$work/output" || { echo "the program did not start its services"; cat "$work/output"; exit 1; }
sleep "$rest"
# dbus-run-session forks the program: measure the program itself.
program=$(pgrep -P "$pid" -x vextil || echo "$pid")
echo "vextil at rest ${rest} s after its services started (pid $program):"
grep -E '^(Rss|Pss|Pss_Anon|Pss_File|Shared_Clean|Shared_Dirty|Private_Clean|Private_Dirty|Anonymous|Swap):' \
    "/proc/$program/smaps_rollup" | awk '{ printf "  %-14s %8.1f MB\n", $1, $2 / 1024 }'
echo "largest private mappings (Private_Clean + Private_Dirty):"
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anonymous]" : $6) }
     /^Private_(Clean|Dirty):/ { private[name] += $2 }
     END { for (n in private) if (private[n] >= 512) printf "%8.1f MB  %s\n", private[n] / 1024, n }' \
    "/proc/$program/smaps" | sort -rn | head -12
