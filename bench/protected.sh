#!/usr/bin/env bash
# Stamps a large workbook with quillmarch-batch as it is and protected with a password (Agile,
# as Excel 2010 and later protect, and Standard, as Excel 2007 did), and reports wall time and
# peak memory of each, with the protected runs against the unprotected one. What a protected
# workbook adds is its decryption and encryption, segment by segment, and the hashing of the
# password (100,000 SHA-512 rounds for Agile, 50,000 SHA-1 for Standard), twice: to open it and
# to protect it again. `cp` of the protected file is the floor.
#
# usage: bench/protected.sh [BUILD_DIR] [PART_BYTES] [RUNS]
#   BUILD_DIR   a build configured with -DQUILLMARCH_BENCH=ON (default: build)
#   PART_BYTES  size of the worksheet XML (default: 268435456)
#   RUNS        runs of each, the median reported (default: 3)
# Needs GNU time (/usr/bin/time, Debian package "time"). Everything it makes goes into a
# temporary folder that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
part_bytes=${2:-268435456}
runs=${3:-3}

make_book=$build/bin/qm-make-big-workbook
protect=$build/bin/qm-bench-protect
batch=$build/bin/quillmarch-batch
for tool in "$make_book" "$protect" "$batch"; do
  [[ -x $tool ]] || { echo "protected: $tool is missing; build with -DQUILLMARCH_BENCH=ON" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "protected: /usr/bin/time is missing (Debian package \"time\")" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

echo "Generating the workbook ($part_bytes bytes of worksheet XML) and protecting it ..."
# A password made for this run, given to the command in a file as a user would.
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$work/passwords"
"$make_book" "$work/plain.xlsx" "$part_bytes" >/dev/null
"$protect" "$work/plain.xlsx" "$work/agile.xlsx" "$work/passwords"
"$protect" "$work/plain.xlsx" "$work/standard.xlsx" "$work/passwords" --standard

# row NAME COMMAND...: RUNS runs under GNU time; prints the median wall seconds and the largest
# peak (KB), tab-separated, and fails when a run fails.
row() {
  local name=$1 i
  shift
  local -a seconds=() kbs=()
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/$name.log" ||
      { echo "protected: $name failed: $(head -n 1 "$work/$name.log")" >&2; exit 1; }
    read -r s kb < <(tail -n 1 "$work/time.txt")
    seconds+=("$s") kbs+=("$kb")
  done
  printf '%s\t%s\n' "$(printf '%s\n' "${seconds[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${kbs[@]}" | sort -n | tail -n 1)"
}

stamp=(--no-settings --left-footer 'Benchmark stamp' --center-footer 'Page &P of &N' --mode CF=replace)
read -r plain_s plain_kb < <(row plain "$batch" "${stamp[@]}" --output "$work/out" "$work/plain.xlsx")
read -r agile_s agile_kb < <(row agile "$batch" "${stamp[@]}" --password-file "$work/passwords" \
  --output "$work/out" "$work/agile.xlsx")
read -r standard_s standard_kb < <(row standard "$batch" "${stamp[@]}" --password-file "$work/passwords" \
  --output "$work/out" "$work/standard.xlsx")
read -r cp_s cp_kb < <(row cp cp "$work/agile.xlsx" "$work/out/")

mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
times() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f ×", a / b }'; }
echo
echo "Workbook: $(stat -c %s "$work/plain.xlsx") bytes on disk ($part_bytes bytes of worksheet XML);"
echo "protected: $(stat -c %s "$work/agile.xlsx") bytes (Agile), $(stat -c %s "$work/standard.xlsx") bytes (Standard)."
echo "Median of $runs runs each."
echo
echo "| workbook | tool | s | × unprotected | peak memory |"
echo "|---|---|---:|---:|---:|"
echo "| unprotected | quillmarch-batch | $plain_s | 1.00 × | $(mb "$plain_kb") |"
echo "| Agile (AES-256, SHA-512) | quillmarch-batch | $agile_s | $(times "$agile_s" "$plain_s") | $(mb "$agile_kb") |"
echo "| Standard (AES-128, SHA-1) | quillmarch-batch | $standard_s | $(times "$standard_s" "$plain_s") | $(mb "$standard_kb") |"
echo "| Agile | cp (floor) | $cp_s | $(times "$cp_s" "$plain_s") | $(mb "$cp_kb") |"
