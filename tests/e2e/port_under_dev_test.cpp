// A port named in ConfigOvg.ini with a slash but none leading ("pts/12",
// "serial/by-id/...") is the device under /dev, as "ttyUSB0" is: an
// unattended run downloads to the units on such lines. The program folder,
// its working folder, holds a same-named file that is no port at all, so a
// name taken from there could not reach a unit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/support/build_dir.h"
#include "e2e/support/unattended_program.h"
#include "simunit/connection_file.h"
#include "support/sim_unit_farm.h"
#include "support/temp_folder.h"
#include "support/unattended_job.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t kUnits = 2;
constexpr auto kRunLimit = 40s;
constexpr const char* kDevFolder = "/dev/";

TEST(PortUnderDevTest, APortNamedPtsSlashNIsTheLineUnderDev) {
  TempFolder programFolder{"orv_port_under_dev_"};
  const std::string folder = programFolder.Slashed();
  const UnattendedJob job = PrepareUnattendedJob(folder, TestBuildDir(), 37);
  SimUnitFarm farm(kUnits);
  farm.WriteConfig(folder);
  std::vector<std::string> names;
  for (const std::string& slave : farm.SlavePaths()) {
    ASSERT_TRUE(slave.starts_with(kDevFolder)) << slave;
    names.push_back(slave.substr(std::string(kDevFolder).size()));  // "pts/N"
    fs::create_directories(fs::path(folder + names.back()).parent_path());
    std::ofstream(folder + names.back()) << "no port\n";
  }
  WriteConnectionConfig(folder, names);

  UnattendedProgram program(folder, job.path);
  ASSERT_TRUE(program.Started());
  const std::optional<int> status = program.WaitForExit(kRunLimit);
  ASSERT_TRUE(status.has_value()) << "the run did not end by itself\n" << program.ErrorText();
  EXPECT_EQ(*status, 0) << program.ErrorText();
  EXPECT_TRUE(fs::exists(folder + "ResDW.Txt"));
  for (size_t ch = 0; ch < kUnits; ++ch)
    EXPECT_EQ(farm.Unit(ch).DownloadedFlash(0, kUnattendedChipBytes), job.image) << "unit " << ch + 1;
}

}  // namespace
