#!/bin/sh
# A Slurm job array that renders a corpus: task K of N renders shard K/N of
# the list (by a hash of the path, so the tasks cover every input exactly
# once) on the CPUs Slurm gives it. Outputs and manifests go to a file system
# all nodes share. A failed or cancelled task is simply submitted again:
# --skip-existing leaves what is done.
#
#   sbatch --array=0-99 render_slurm_array.sh LIST OUT_DIR [MELODY OPTION]...
#   sbatch --array=17 --export=ALL,SHARDS=100 render_slurm_array.sh LIST OUT_DIR  # task 17 again
#
# The options (such as --keep-folders for a tree whose files share names)
# go to every task's melody; give a resubmitted task the same ones.
#
# With --array=0-99 Slurm sets SLURM_ARRAY_TASK_ID to 0..99 and
# SLURM_ARRAY_TASK_COUNT to 100; a one-task array counts 1, so a task run
# again on its own is given the number of shards in SHARDS.
#SBATCH --job-name=melody-corpus
#SBATCH --cpus-per-task=8
#SBATCH --mem-per-cpu=512M
#SBATCH --time=02:00:00
set -eu
list=$1 out_dir=$2
shift 2
shards=${SHARDS:-$SLURM_ARRAY_TASK_COUNT}
melody=${MELODY:-melody}
# Stop at once, not once a job slot, when the program is not there.
if ! command -v "$melody" >/dev/null 2>&1; then
  echo "render_slurm_array.sh: the melody program was not found; name it with MELODY=/path/to/melody" >&2
  exit 1
fi
mkdir -p "$out_dir/manifests"
exec "$melody" --quiet --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@" \
  --out-dir "$out_dir" --inputs-from "$list" --skip-existing \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" \
  --manifest "$out_dir/manifests/shard-$SLURM_ARRAY_TASK_ID-of-$shards.jsonl"
