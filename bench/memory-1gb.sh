#!/usr/bin/env bash
# Stamps a workbook whose one worksheet part is about 1 GB of XML with quillmarch-batch and
# reports wall time and peak memory (maximum resident set size), against the goal of staying
# under 64 MB. `unzip -p` of the same part is timed as the floor: reading the part once.
#
# usage: bench/memory-1gb.sh [BUILD_DIR] [PART_BYTES]
#   BUILD_DIR   a build configured with -DQUILLMARCH_BENCH=ON (default: build)
#   PART_BYTES  size of the worksheet XML (default: 1073741824)
# Needs GNU time (/usr/bin/time, Debian package "time") and unzip. Everything it makes goes
# into a temporary folder that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
part_bytes=${2:-1073741824}
goal_kb=$((64 * 1024))

make_book=$build/bin/qm-make-big-workbook
batch=$build/bin/quillmarch-batch
for tool in "$make_book" "$batch"; do
  [[ -x $tool ]] || { echo "memory-1gb: $tool is missing; build with -DQUILLMARCH_BENCH=ON" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "memory-1gb: /usr/bin/time is missing (Debian package \"time\")" >&2; exit 2; }
command -v unzip >/dev/null || { echo "memory-1gb: unzip is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# measure NAME COMMAND...: runs the command under GNU time, its stdout discarded; sets
# NAME_seconds, NAME_kb and NAME_status.
measure() {
  local name=$1 status=0 seconds kb
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time.txt")
  printf -v "${name}_seconds" '%s' "$seconds"
  printf -v "${name}_kb" '%s' "$kb"
  printf -v "${name}_status" '%s' "$status"
}

echo "Generating the workbook ($part_bytes bytes of worksheet XML) ..."
measure generate "$make_book" "$work/big.xlsx" "$part_bytes"
((generate_status == 0)) || { echo "memory-1gb: the workbook could not be made" >&2; exit 2; }
book_bytes=$(stat -c %s "$work/big.xlsx")
sheet_bytes=$(unzip -Zl "$work/big.xlsx" xl/worksheets/sheet1.xml | awk '{ print $4; exit }')

cat >"$work/job.ini" <<'EOF'
[Quillmarch]
Text1=Benchmark stamp &P of &N
Option1=True
Text2=Центр
Option3=False
Text6=&D &T
Option11=True
EOF

measure floor unzip -p "$work/big.xlsx" xl/worksheets/sheet1.xml
measure stamp "$batch" --settings "$work/job.ini" --output "$work/out" "$work/big.xlsx"

# The result must be complete and stamped: every CRC checks out, and the header is there.
verdict=PASS
reasons=()
if ((stamp_status != 0)); then
  verdict=FAIL
  reasons+=("quillmarch-batch exited with status $stamp_status")
fi
if ! unzip -tqq "$work/out/big.xlsx" >/dev/null 2>&1; then
  verdict=FAIL
  reasons+=("the output fails unzip -t")
fi
if ! unzip -p "$work/out/big.xlsx" xl/worksheets/sheet1.xml | tail -c 2000 | grep -q 'Benchmark stamp'; then
  verdict=FAIL
  reasons+=("the output has no stamped header")
fi
if ((stamp_kb >= goal_kb)); then
  verdict=FAIL
  reasons+=("peak memory ${stamp_kb} KB is not under ${goal_kb} KB")
fi

mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
echo
printf 'workbook            %s bytes (worksheet part %s bytes), made in %ss\n' "$book_bytes" "$sheet_bytes" "$generate_seconds"
printf '%-20s %10s %14s\n' "" "wall time" "peak memory"
printf '%-20s %9ss %14s\n' "unzip -p (floor)" "$floor_seconds" "$(mb "$floor_kb")"
printf '%-20s %9ss %14s\n' "quillmarch-batch" "$stamp_seconds" "$(mb "$stamp_kb")"
echo
echo "goal: peak memory under 64 MB"
echo "$verdict${reasons:+: ${reasons[*]}}"
[[ $verdict == PASS ]]
