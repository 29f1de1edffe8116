#!/usr/bin/env python3
"""A one-node Slurm cluster on this machine, to try the job-array recipe
without a cluster: munged, slurmctld and slurmd (Debian's slurm-wlm and
munge) on 127.0.0.1, with every file they write (key, sockets, state,
spool, logs) in one folder. Nothing here needs cgroups, a system service or
a change outside that folder; the daemons run as the user who starts them
(the suite runs them as root, in a container).

    python3 local_slurm.py start FOLDER [--cpus N] [--memory-mb MB]
    export SLURM_CONF=FOLDER/slurm.conf     # start prints this line
    sbatch --array=0-3 --wait render_slurm_array.sh LIST OUT_DIR
    python3 local_slurm.py stop FOLDER

The node declares N CPUs (default: this machine's, and at least the 8 a
task of the recipe asks for) and MB of memory (default 1024 a CPU) whatever
the machine has. stop ends the daemons and whatever the cluster started
that is still there (job steps and their processes), by their ids. The
test suite starts its clusters with this module's SlurmCluster:

    with SlurmCluster(folder, cpus=40, memory_mb=20480) as cluster:
        cluster.run(["sbatch", "--wait", "job.sh"])
"""
import argparse
import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

# The daemons each of which must be found for the cluster to start.
PROGRAMS = ("mungekey", "munged", "slurmctld", "slurmd", "sbatch", "srun", "scancel",
            "squeue", "sinfo", "scontrol")
# Only guards against a hang: the cluster and its commands are waited
# for, never timed.
PATIENCE = 120
COMMAND_PATIENCE = 600


def find_program(name):
    """A program's path, in PATH or in the system folders a user's PATH may lack."""
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def missing_programs():
    return [name for name in PROGRAMS if find_program(name) is None]


def free_ports(count):
    """Ports on the loopback address that nothing listens on right now."""
    sockets = []
    try:
        for _ in range(count):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            sockets.append(listener)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for listener in sockets:
            listener.close()


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


def processes_with_environment_entry(entry):
    """Process ids whose environment holds `entry` (bytes), as far as /proc shows."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as environ:
                if entry in environ.read().split(b"\0"):
                    found.append(int(name))
        except OSError:  # gone, or not ours to read
            pass
    return found


class SlurmCluster:
    def __init__(self, folder, cpus, memory_mb):
        self.folder = folder
        self.cpus = cpus
        self.memory_mb = memory_mb
        self.node = socket.gethostname().split(".")[0]  # slurmctld checks its own name
        self.user = getpass.getuser()
        self.config = os.path.join(folder, "slurm.conf")
        self.munge_socket = os.path.join(folder, "munge", "munge.socket")
        self.daemons = []
        # Every daemon, step and job of this cluster has this in its
        # environment, which finds what outlives the daemons at the end.
        self.environment = dict(os.environ, SLURM_CONF=self.config)
        self.marker = f"SLURM_CONF={self.config}".encode()

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exception):
        self.stop()

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def start(self):
        for folder in ("munge", "state", "spool", "log"):
            os.makedirs(self.path(folder), exist_ok=True)
        # munged wants every folder above its socket searchable by all;
        # --force lets it run below a private one (a temporary folder), as
        # only this user's commands use this socket.
        os.chmod(self.folder, 0o755)
        os.chmod(self.path("munge"), 0o755)
        key = self.path("munge", "munge.key")
        subprocess.run([find_program("mungekey"), "--create", f"--keyfile={key}"], check=True,
                       capture_output=True)
        self.start_daemon("munged", "--foreground", "--force", f"--key-file={key}",
                          f"--socket={self.munge_socket}",
                          f"--pid-file={self.path('munge', 'munged.pid')}",
                          f"--log-file={self.path('log', 'munged.log')}",
                          f"--seed-file={self.path('munge', 'munged.seed')}")
        wait_until(lambda: self.daemons_run() and os.path.exists(self.munge_socket),
                   "munged's socket")
        self.write_config()
        self.start_daemon("slurmctld", "-D", "-i", "-f", self.config)
        self.start_daemon("slurmd", "-D", "-N", self.node, "-f", self.config)
        wait_until(self.node_is_idle, "the node to be idle")

    def write_config(self):
        controller_port, node_port = free_ports(2)
        lines = [
            "ClusterName=melodytest",
            f"SlurmctldHost={self.node}(127.0.0.1)",
            f"SlurmctldPort={controller_port}",
            f"SlurmdPort={node_port}",
            f"SlurmUser={self.user}",
            f"SlurmdUser={self.user}",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={self.munge_socket}",
            f"StateSaveLocation={self.path('state')}",
            f"SlurmdSpoolDir={self.path('spool')}",
            f"SlurmctldPidFile={self.path('slurmctld.pid')}",
            f"SlurmdPidFile={self.path('slurmd.pid')}",
            f"SlurmctldLogFile={self.path('log', 'slurmctld.log')}",
            f"SlurmdLogFile={self.path('log', 'slurmd.log')}",
            # Neither tracks nor confines a job through cgroups.
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "MpiDefault=none",
            "SchedulerType=sched/backfill",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            # The node has the CPUs and memory said here whatever the
            # machine has, so that a job's request fits on a small machine.
            "SlurmdParameters=config_overrides",
            "ReturnToService=2",
            f"NodeName={self.node} NodeAddr=127.0.0.1 CPUs={self.cpus} "
            f"RealMemory={self.memory_mb} State=UNKNOWN",
            f"PartitionName=test Nodes={self.node} Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(self.config, "w", encoding="ascii") as config:
            config.write("\n".join(lines) + "\n")

    def start_daemon(self, name, *arguments):
        log = open(self.path("log", f"{name}.out"), "wb")
        with log:
            self.daemons.append(subprocess.Popen(
                [find_program(name), *arguments], env=self.environment, stdin=subprocess.DEVNULL,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True))

    def daemons_run(self):
        for daemon in self.daemons:
            if daemon.poll() is not None:
                raise AssertionError(f"{daemon.args[0]} ended with {daemon.returncode}:\n"
                                     + self.logs())
        return True

    def node_is_idle(self):
        self.daemons_run()
        result = self.run(["sinfo", "--noheader", "--format=%t"], check=False)
        return result.returncode == 0 and result.stdout.strip() == "idle"

    def run(self, command, check=True, **options):
        """A Slurm command (or any) with this cluster's configuration; one
        that hangs is ended and fails, so that the cluster is still stopped."""
        options.setdefault("env", self.environment)
        options.setdefault("timeout", COMMAND_PATIENCE)
        result = subprocess.run([find_program(command[0]) or command[0], *command[1:]],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                **options)
        if check and result.returncode != 0:
            raise AssertionError(f"{command} ended with {result.returncode}: {result.stderr}")
        return result

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.path("log"))):
            with open(self.path("log", name), "rb") as log:
                text.append(f"--- {name}\n" + log.read()[-4000:].decode(errors="replace"))
        return "\n".join(text)

    def stop(self, steps_only=False):
        """The daemons, then whatever the cluster started that is still there
        (a job step's slurmstepd and its processes), by their ids. Daemons
        that another process started are found by the ids in their pid
        files. With `steps_only` only a slurmstepd is looked for after
        them, since a user's own processes may have the cluster's
        SLURM_CONF too."""
        for daemon in reversed(self.daemons):
            if daemon.poll() is None:
                daemon.terminate()
        for daemon in reversed(self.daemons):
            try:
                daemon.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        self.daemons = []
        self.stop_by_pid_files()
        for _ in range(10):  # a step may start a process while the rest end
            left = [pid for pid in processes_with_environment_entry(self.marker)
                    if pid != os.getpid() and (not steps_only or command_of(pid) == "slurmstepd")]
            if not left:
                return
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        raise AssertionError(f"processes of the cluster outlived it: {left}")

    def stop_by_pid_files(self):
        for name in ("slurmd.pid", "slurmctld.pid", os.path.join("munge", "munged.pid")):
            try:
                with open(self.path(name), encoding="ascii") as pid_file:
                    pid = int(pid_file.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            if marked_process(pid, self.marker):
                os.kill(pid, signal.SIGTERM)
                wait_until(lambda: not marked_process(pid, self.marker), f"process {pid} to end")


def command_of(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def marked_process(pid, marker):
    """Whether process `pid` is running (not a zombie) with `marker` in its
    environment, so that a stale pid file never ends another process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            if stat.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                return False
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return marker in environ.read().split(b"\0")
    except (OSError, IndexError):
        return False


def main(arguments):
    parser = argparse.ArgumentParser(description="Starts or stops a one-node Slurm cluster "
                                     "whose files are all in FOLDER.")
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("folder")
    cpus = max(8, len(os.sched_getaffinity(0)))
    parser.add_argument("--cpus", type=int, default=cpus,
                        help=f"CPUs the node declares (default {cpus})")
    parser.add_argument("--memory-mb", type=int, default=None,
                        help="memory the node declares (default 1024 MB a CPU)")
    options = parser.parse_args(arguments)
    folder = os.path.abspath(options.folder)
    missing = missing_programs()
    if missing:
        sys.exit(f"local_slurm.py: not found: {', '.join(missing)} (Debian: slurm-wlm, munge)")
    cluster = SlurmCluster(folder, options.cpus, options.memory_mb or 1024 * options.cpus)
    if options.action == "stop":
        # Jobs are ended by Slurm itself while it still runs.
        if cluster.run(["scancel", f"--user={cluster.user}"], check=False).returncode == 0:
            wait_until(lambda: cluster.run(["squeue", "--noheader"], check=False).stdout.strip()
                       == "", "the jobs to end")
        cluster.stop(steps_only=True)
        return 0
    os.makedirs(folder, exist_ok=True)
    try:
        cluster.start()
    except BaseException:
        cluster.stop()
        raise
    # Left running for the commands that follow; stop ends them.
    cluster.daemons = []
    print(f"export SLURM_CONF={cluster.config}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
