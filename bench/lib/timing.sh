# Shared by the benchmark suites: wall-clock timing. Source this file; it defines functions only.

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# best_of N COMMAND...: the shortest wall time of N runs of COMMAND, in seconds with three
# decimals; what the command prints is discarded. The shortest keeps other work on the machine
# out of the ratios.
best_of() {
  local rounds=$1 best="" round start end
  shift
  for round in $(seq "$rounds"); do
    start=$(now)
    "$@" > /dev/null 2>&1
    end=$(now)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" \
      'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}

# median VALUE...: the middle one of the values in numeric order (the upper middle one of an even
# count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
