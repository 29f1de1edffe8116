"""The one-node Slurm cluster of the corpus guide's local_slurm.py, which the
Slurm test starts as a user following the guide would."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "examples", "corpus"))
from local_slurm import SlurmCluster, missing_programs  # noqa: E402,F401
