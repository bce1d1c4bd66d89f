# Sourced by the bench scripts. median_rounds RUNS HYPERFINE_ARGS... times the
# commands alternated round by round: each round times every command once,
# in order, so that the machine's drift reaches all of them alike; the first
# round warms the caches and is not counted. Prints each command's median
# over the rounds, in seconds, one a line, in the commands' order.
median_rounds() {
  local runs=$1 csv round
  shift
  csv=$(mktemp)
  for round in $(seq 0 "$runs"); do
    hyperfine --runs 1 --export-csv "$csv" "$@" >/dev/null 2>&1
    [ "$round" -eq 0 ] || awk -F, 'NR > 1 { print NR - 1, $2 }' "$csv"
  done | sort -k1,1n -k2,2g | awk '
    { t[$1, ++count[$1]] = $2; if ($1 > rows) rows = $1 }
    END {
      for (i = 1; i <= rows; i++) {
        c = count[i]
        print c % 2 ? t[i, (c + 1) / 2] : (t[i, c / 2] + t[i, c / 2 + 1]) / 2
      }
    }'
  rm -f "$csv"
}
