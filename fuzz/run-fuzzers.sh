#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a scratch copy of its seed
# corpus, as many at once as there are processors; a crash or a failed
# property fails the run and prints the input.
set -euo pipefail
build_dir=$1
seconds=${2:-45}
source_dir=$(cd "$(dirname "$0")" && pwd)

# Seed corpus folders of each target, under corpus/.
declare -A corpus=(
  [fuzz_parse_music_file]=parser
  [fuzz_parser_differential]=parser
  [fuzz_score_reader_differential]="parser score"
  [fuzz_encode_wav]=encode_wav
  [fuzz_create_note]=create_note
  [fuzz_read_midi]=midi
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one target; its report goes to $work/<target>/report, and the exit
# status says whether it held.
run_target() {
  local target=$1 report="$work/$1/report"
  local -a seeds
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  read -ra seeds <<<"${corpus[$target]}"
  echo "== $target for ${seconds}s" >"$report"
  if ! "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" "${seeds[@]/#/$source_dir/corpus/}" 2>"$work/$target/log"; then
    tail -n 40 "$work/$target/log" >>"$report"
    for artifact in "$work/$target/artifacts"/*; do
      echo "input that failed ($artifact):" >>"$report"
      od -A d -t x1z "$artifact" | head -n 40 >>"$report"
    done
    return 1
  fi
  grep -E 'stat::number_of_executed_units|Done' "$work/$target/log" >>"$report" || true
}

declare -A pids=()
running=0
for target in "${!corpus[@]}"; do
  if ((running >= $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  pids[$target]=$!
  running=$((running + 1))
done

status=0
for target in "${!pids[@]}"; do
  wait "${pids[$target]}" || status=1
  cat "$work/$target/report"
done
exit $status
