#!/bin/sh
# Renders a corpus on one machine or several with GNU parallel: SHARDS melody
# processes, each rendering its shard of the list (by a hash of the path, so
# every input falls in exactly one) with --skip-existing, so that the same
# command resumes an interrupted run. One manifest per shard in
# OUT_DIR/manifests/. Runs as many shards at a time as parallel has job slots,
# which its own PARALLEL environment variable sets: PARALLEL="-j 4", or
# PARALLEL="--sshlogin 8/host1,8/host2" for other machines that see the same
# files at the same paths. Each shard renders on the CPUs melody may run on
# unless MELODY_JOBS says how many.
#
# Interrupted (Ctrl-C, or TERM to parallel), parallel sends each running
# melody MELODY_TERMSEQ (parallel's --termseq; default INT,5000,TERM,2000,
# KILL,25), which gives it time to finish what it is writing; melody
# removes its temporary files at the first signal in any case. Each shard's
# messages show as they come (--line-buffer), not once the shard ends.
#
# usage: render_with_parallel.sh LIST OUT_DIR SHARDS [MELODY OPTION]...
#   LIST     the inputs, one path a line
#   MELODY   the program (default: melody on PATH)
#
# Exit status: parallel's, which is the number of shards that failed (0:
# every input of every shard written or skipped; 1 to 100: that many
# shards had an input fail or could not run; 101: more than 100), or 255
# for another error of parallel's own, and 1 when melody is missing.
set -eu
list=$1 out_dir=$2 shards=$3
shift 3
melody=${MELODY:-melody}
# Stop at once, not once a job slot, when the program is not there.
if ! command -v "$melody" >/dev/null 2>&1; then
  echo "render_with_parallel.sh: the melody program was not found; name it with MELODY=/path/to/melody" >&2
  exit 1
fi
mkdir -p "$out_dir/manifests"
seq 0 $((shards - 1)) |
  parallel --quote --line-buffer --termseq "${MELODY_TERMSEQ:-INT,5000,TERM,2000,KILL,25}" \
    "$melody" --quiet ${MELODY_JOBS:+--jobs "$MELODY_JOBS"} "$@" \
      --out-dir "$out_dir" --inputs-from "$list" --skip-existing \
      --shard "{}/$shards" --manifest "$out_dir/manifests/shard-{}-of-$shards.jsonl"
