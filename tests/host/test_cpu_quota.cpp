// The default thread count follows a cgroup's CPU quota: these tests give
// the reader a cgroup tree of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/cpu_quota.h"
#include "runtime/worker_threads.h"
#include "support/temp_dir.h"

namespace melody::host {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

// One made-up cgroup state and the CPU count it should give. An expected nullopt means that no
// quota applies or none could be read.
struct QuotaCase {
  const char* name;
  const char* groups;  // the process's /proc/self/cgroup
  const char* file;    // under the fake root
  const char* content;
  std::optional<unsigned> expected;
};

class CgroupQuota : public testing::TestWithParam<QuotaCase> {};

// Builds the tree in a temporary directory and passes both paths to the reader, so the result does
// not depend on the machine's own cgroups.
TEST_P(CgroupQuota, GivesTheCpusTheQuotaAllows) {
  const QuotaCase& given = GetParam();
  const TempDir dir;
  const std::filesystem::path root = dir.path() / "cgroup";
  const std::filesystem::path file = root / given.file;
  std::filesystem::create_directories(file.parent_path());
  write_text(file.string(), given.content);
  // v1's period lives beside its quota.
  if (file.filename() == "cpu.cfs_quota_us") {
    // With this fixed period, a v1 quota of 300000 gives 300000 / 100000 = 3 CPUs.
    write_text((file.parent_path() / "cpu.cfs_period_us").string(), "100000\n");
  }
  write_text(dir.file("groups"), given.groups);
  EXPECT_EQ(cgroup_cpu_quota(dir.file("groups"), root.string()), given.expected);
}

// Quota divided by period is rounded up: 250000 / 100000 is 2.5 and gives 3, and half a CPU gives
// 1, never 0. A huge quotient stops at 1 << 20. The cpuset case has a valid quota file, but its
// group line does not name the cpu controller, so the file must not count.
INSTANTIATE_TEST_SUITE_P(
    Files, CgroupQuota,
    testing::Values(
        QuotaCase{"V2TwoCpus", "0::/job\n", "job/cpu.max", "200000 100000\n", 2},
        QuotaCase{"V2PartOfACpuIsOne", "0::/job\n", "job/cpu.max", "50000 100000\n", 1},
        QuotaCase{"V2RoundsUp", "0::/job\n", "job/cpu.max", "250000 100000\n", 3},
        QuotaCase{"V2NoQuota", "0::/job\n", "job/cpu.max", "max 100000\n", std::nullopt},
        QuotaCase{"V2AtTheRootWhenTheGroupHasNone", "0::/job\n", "cpu.max", "400000 100000\n", 4},
        QuotaCase{"V2Nonsense", "0::/job\n", "job/cpu.max", "2e5 1e5\n", std::nullopt},
        QuotaCase{"V2ZeroPeriod", "0::/job\n", "job/cpu.max", "200000 0\n", std::nullopt},
        QuotaCase{"V2Huge", "0::/job\n", "job/cpu.max", "9223372036854775807 1\n", 1U << 20},
        QuotaCase{"V1", "4:cpu,cpuacct:/job\n", "cpu/job/cpu.cfs_quota_us", "300000\n", 3},
        QuotaCase{"V1NoQuota", "4:cpu,cpuacct:/job\n", "cpu/job/cpu.cfs_quota_us", "-1\n",
                  std::nullopt},
        QuotaCase{"V1OtherControllerOnly", "5:cpuset:/job\n", "cpu/job/cpu.cfs_quota_us",
                  "300000\n", std::nullopt},
        QuotaCase{"NoGroupLine", "garbage\n", "cpu.max", "200000 100000\n", std::nullopt}),
    [](const testing::TestParamInfo<QuotaCase>& param_info) {
      // googletest accepts only letters, digits and underscores in these names, and they must be
      // unique within the suite.
      return std::string(param_info.param.name);
    });

// Here neither the group file nor the cgroup root exists, and that must read as no quota.
TEST(CgroupQuotaAbsent, NoFilesIsNoQuota) {
  const TempDir dir;
  EXPECT_EQ(cgroup_cpu_quota(dir.file("missing"), dir.file("root")), std::nullopt);
}

TEST(AvailableCpus, IsAtLeastOne) { EXPECT_GE(available_cpus(), 1U); }

}  // namespace
}  // namespace melody::host
