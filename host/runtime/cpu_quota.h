// The CPUs a cgroup's CPU quota lets this process use, so that the default
// thread count of a container or a Slurm step is what it may run, not what
// the machine has.
#ifndef MELODY_HOST_RUNTIME_CPU_QUOTA_H
#define MELODY_HOST_RUNTIME_CPU_QUOTA_H

#include <optional>
#include <string>

namespace melody::host {

// The quota of the process's cgroup in whole CPUs, rounded up: cgroup v2's
// cpu.max ("QUOTA PERIOD"), else cgroup v1's cpu.cfs_quota_us over
// cpu.cfs_period_us, each looked for in the group's own folder under
// `root` and then at `root` itself. None without a quota ("max", -1) or
// where the files cannot be read or make no sense.
std::optional<unsigned> cgroup_cpu_quota(const std::string& groups_file = "/proc/self/cgroup",
                                         const std::string& root = "/sys/fs/cgroup");

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_CPU_QUOTA_H
