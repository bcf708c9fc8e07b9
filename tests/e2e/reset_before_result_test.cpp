// The end of an unattended run against units whose line takes the reset late:
// each unit acknowledges its last block with the program's side of its line
// held, so the reset that acknowledgement queues waits in the program's port,
// as a writer thread held by a loaded machine keeps it. The result file may
// appear only once every unit has its reset; a reset that never goes out
// makes the run a failed one that names its channel and port.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/support/build_dir.h"
#include "e2e/support/unattended_program.h"
#include "link/unattended_download.h"
#include "support/sim_unit_farm.h"
#include "support/temp_folder.h"
#include "support/unattended_job.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRunLimit = 40s;
// A reset the program has put on the line is read by its unit at once.
constexpr auto kUnitReadLimit = 10s;
constexpr auto kPoll = 5ms;

class ResetBeforeResultTest : public ::testing::Test {
protected:
  void SetUp() override { made = PrepareUnattendedJob(folder, TestBuildDir(), 37); }
  void TearDown() override {
    program.reset();
    farm.reset();
  }

  // Units on channels 1..holds.size(), each holding its line for its hold
  // after the last block (nothing: not held).
  void StartUnits(const std::vector<std::optional<std::chrono::milliseconds>>& holds) {
    farm = std::make_unique<SimUnitFarm>(holds.size());
    farm->WriteConfig(folder);
    for (size_t ch = 0; ch < holds.size(); ++ch)
      if (holds[ch]) farm->Unit(ch).AddFault(HoldTheLineAfterTheLastBlock(*holds[ch]));
  }
  void StartProgram() {
    program = std::make_unique<UnattendedProgram>(folder, made.path);
    ASSERT_TRUE(program->Started());
  }
  bool ResultExists() const { return fs::exists(folder + "ResDW.Txt"); }
  bool TookTheJob(const SimUnit& unit) const { return unit.DownloadedFlash(0, kUnattendedChipBytes) == made.image; }

  TempFolder programFolder{"orv_reset_run_"};
  std::string folder = programFolder.Slashed();
  UnattendedJob made;
  std::unique_ptr<SimUnitFarm> farm;
  std::unique_ptr<UnattendedProgram> program;
};

// Two units whose resets go out 300 ms and 1 s late, well within the bound.
// Before, the result was written and the ports closed in the next tick, with
// both resets still in the program's ports: they never reached the units.
TEST_F(ResetBeforeResultTest, ResultIsWrittenOnlyOnceEveryUnitHasItsReset) {
  StartUnits({300ms, 1000ms, std::nullopt});
  StartProgram();
  // A unit seen holding its line after the result file was seen held it
  // when the file was written (a hold is never taken again).
  std::vector<size_t> heldAtTheResult;
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (!(status = program->WaitForExit(0ms)) && std::chrono::steady_clock::now() < deadline) {
    if (ResultExists() && heldAtTheResult.empty())
      for (size_t ch = 0; ch < farm->Size(); ++ch)
        if (farm->Unit(ch).HoldsLine()) heldAtTheResult.push_back(ch + 1);
    std::this_thread::sleep_for(kPoll);
  }
  ASSERT_TRUE(status.has_value()) << "the run did not end by itself";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(ResultExists());
  EXPECT_TRUE(heldAtTheResult.empty()) << "the result was written while unit " << heldAtTheResult.front()
                                       << " held its reset";
  for (size_t ch = 0; ch < farm->Size(); ++ch) {
    EXPECT_TRUE(TookTheJob(farm->Unit(ch))) << "unit " << ch + 1;
    EXPECT_EQ(farm->Unit(ch).FaultsPending(), 0u) << "unit " << ch + 1 << " never held its line";
  }
  EXPECT_TRUE(farm->WaitForAll([](const SimUnit& unit) { return unit.ResetsReceived() == 1; }, kUnitReadLimit))
      << "a unit never got its reset";
}

// Channel 2's line stays held: its reset cannot go out within the bound. The
// run is a failed one: no result file, it stays open until it is ended, it
// exits with the signal's status and its log names the channel and its port.
TEST_F(ResetBeforeResultTest, ResetThatNeverGoesOutFailsTheRunAndNamesItsChannel) {
  StartUnits({std::nullopt, 0ms});
  StartProgram();
  ASSERT_TRUE(farm->WaitForAll([&](const SimUnit& unit) { return TookTheJob(unit); }, kRunLimit))
      << "the units did not take the job";
  ASSERT_TRUE(farm->WaitForAll([](const SimUnit& unit) { return unit.ResetsReceived() == 1 || unit.HoldsLine(); },
                               kRunLimit));
  // Past the bound, with room for a loaded machine: the run has given up on
  // the reset by then and stays open.
  EXPECT_FALSE(program->WaitForExit(kResetOnLineBound + 5s).has_value()) << "a failed run stays open";
  EXPECT_FALSE(ResultExists());
  EXPECT_EQ(farm->Unit(1).ResetsReceived(), 0);
  ASSERT_EQ(program->Signal(SIGTERM), 0);
  const std::optional<int> status = program->WaitForExit(kRunLimit);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_FALSE(ResultExists());
  EXPECT_EQ(program->SavedLinesEndingWith(" C2: " + ResetNotSentText(farm->Unit(1).SlavePath())), 1u)
      << "expected: C2: " << ResetNotSentText(farm->Unit(1).SlavePath());
  EXPECT_EQ(program->SavedLinesEndingWith(" C1: " + ResetNotSentText(farm->Unit(0).SlavePath())), 0u);
}

}  // namespace
