/*
 * Tests the unattended-download helpers against the shared state g. They cover when a run counts
 * as finished, how many channels are in use, which readiness and start fields those channels
 * touch, and how the result file ResDW.Txt in g.ProgramDir is written, removed and explained when
 * it cannot be. Each test sets the g fields a function reads, then checks its return value or the
 * fields it writes. Failures that root would get past run in a child as an ordinary user. The
 * read-only case needs a tmpfs that only root can mount, so it skips when the mount fails. The log
 * test fixes the clock and time format so every log line has a known prefix.
 */
#include "link/unattended_download.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "link/operation_steps.h"
#include "shared/state.h"
#include "support/ordinary_user.h"
#include "support/small_tmpfs.h"
#include "support/temp_folder.h"
#include "toolkit/clock.h"
#include "toolkit/errors.h"
#include "toolkit/memo.h"

namespace {

class UnattendedDownloadTest : public ::testing::Test {
protected:
  // By default every test's program folder is its own temporary folder, so result files do not
  // land in a shared place.
  void SetUp() override { g.ProgramDir = folder_; }
  // Reads in binary so the trailing \r\n is compared byte for byte.
  std::string ReadResult() {
    std::ifstream in(folder_ + "ResDW.Txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TempFolder folder{"orv_unattended_"};
  // This is initialised after folder, which is declared first, so Slashed() runs on a constructed
  // TempFolder; swapping the two declarations would break that.
  std::string folder_ = folder.Slashed();
};

// One row of the end-of-run table: three counters copied into g, and whether
// UnattendedDownloadFinished() is expected to report the end.
struct EndCase {
  const char* name;
  uint8_t exitAfterDownload, downloadOk, found;
  bool finished;
};
// Lets gtest name the row in failure messages instead of printing its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class UnattendedEndTest : public UnattendedDownloadTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UnattendedEndTest, FinishesWhenEveryFoundUnitTookTheJob) {
  g.ExitAfterDownload = GetParam().exitAfterDownload;
  g.DownloadOkCount = GetParam().downloadOk;
  g.FoundDevices = GetParam().found;
  EXPECT_EQ(UnattendedDownloadFinished(), GetParam().finished);
}

// The rows expect the end only with unattended mode on, a download count equal to the found count,
// and at least one unit found: 1 of 2 done is not the end, and neither is 0 of 0.
INSTANTIATE_TEST_SUITE_P(Cases, UnattendedEndTest,
                         ::testing::Values(EndCase{"TwoFoundOneDone", 1, 1, 2, false},
                                           EndCase{"TwoFoundTwoDone", 1, 2, 2, true},
                                           EndCase{"NoneFoundNoneDone", 1, 0, 0, false},
                                           EndCase{"NotUnattended", 0, 2, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnattendedDownloadTest, ChannelsInUseNeverPassChannelSeven) {
  // Nine configured devices still give eight channels in use, and eight found units then count as
  // all found; with no devices, zero found counts as all found.
  g.DeviceCount = 9;
  EXPECT_EQ(ChannelsInUse(), 8);
  g.FoundDevices = 8;
  EXPECT_TRUE(AllUnitsFound());
  g.DeviceCount = 3;
  g.FoundDevices = 2;
  EXPECT_FALSE(AllUnitsFound());
  g.DeviceCount = 0;
  g.FoundDevices = 0;
  EXPECT_TRUE(AllUnitsFound());
}

TEST_F(UnattendedDownloadTest, UpgradedUnitsAreReadyWhenNoChannelInUseIsUnready) {
  g.DeviceCount = 3;
  // Channel 3 lies past the three in use (0 to 2), so only channel 1 keeps the units from being
  // ready.
  g.ChannelUnready[1] = 1;
  g.ChannelUnready[3] = 1;  // not in use
  EXPECT_FALSE(UpgradedUnitsReady());
  g.ChannelUnready[1] = 0;
  EXPECT_TRUE(UpgradedUnitsReady());
  g.DeviceCount = 9;
  for (int ch = 0; ch < kChannelSlots; ++ch) g.ChannelUnready[ch] = 0;
  // Slot 8 exists in the array but lies past the eight channels in use, so its flag is ignored.
  g.ChannelUnready[8] = 1;
  EXPECT_TRUE(UpgradedUnitsReady());
}

TEST_F(UnattendedDownloadTest, DownloadStartsOnEveryChannelInUseAndNoFurther) {
  g.DeviceCount = 9;
  // RxCount is preset to 5 so a reset to 0 is visible, and slot 8 still holding 5 shows the start
  // stops at kChannels.
  for (int ch = 0; ch < kChannelSlots; ++ch) g.RxCount[ch] = 5;
  StartDownloadOnChannelsInUse();
  for (int ch = 0; ch < kChannels; ++ch) {
    EXPECT_EQ(g.ChannelState[ch], TChannelState::DownloadStart) << ch;
    EXPECT_EQ(g.ChannelBusy[ch], 1) << ch;
    EXPECT_EQ(g.RxCount[ch], 0) << ch;
  }
  EXPECT_EQ(g.ChannelState[8], TChannelState::Unidentified);
  EXPECT_EQ(g.RxCount[8], 5);
}

TEST_F(UnattendedDownloadTest, ResultFileHoldsOneLineWithCrLf) {
  EXPECT_EQ(DownloadResultPath(), folder_ + "ResDW.Txt");
  { std::ofstream(folder_ + "ResDW.Txt") << "old text that is longer than the new one\r\n"; }
  WriteDownloadResult();
  EXPECT_EQ(ReadResult(), "Download Success\r\n");
}

TEST_F(UnattendedDownloadTest, OldResultIsRemovedAndAMissingOneIsNoError) {
  { std::ofstream(folder_ + "ResDW.Txt") << "Download Success\r\n"; }
  EXPECT_EQ(RemoveOldDownloadResult(), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "ResDW.Txt"));
  // A second call finds no file and must still report no error, as an empty string.
  EXPECT_EQ(RemoveOldDownloadResult(), "");
}

// Only a result file that is there is one an earlier run left; a folder that
// cannot take a new one is reported as that. A folder under the result's name
// cannot be unlinked, nor a name under a plain file made, root or not; the
// folder the user may not write holds for an ordinary user.
TEST_F(UnattendedDownloadTest, WhyTheResultCannotSpeakForTheRunNamesTheOldFileOrTheFolder) {
  const std::string result = folder_ + "ResDW.Txt";
  const std::string notStarted = ": download not started!";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string programDir;  // empty: the test's folder
    bool ordinaryUser;
    std::string says;
  } cases[] = {
      {"a folder under the result's name",
       [&] {
         std::filesystem::create_directory(result);
         std::ofstream(result + "/inside") << "x";
       },
       "", false, result + " of an earlier run could not be deleted: " + std::strerror(EISDIR) + notStarted},
      {"a program folder that is a file", [&] { std::ofstream(folder_ + "plain") << "x"; }, folder_ + "plain/", false,
       "Folder " + folder_ + "plain/ cannot take ResDW.Txt: " + std::strerror(ENOTDIR) + notStarted},
      {"a folder the user may not write, no old result",
       [&] { std::filesystem::permissions(folder_, std::filesystem::perms(0555)); }, "", true,
       "Folder " + folder_ + " cannot take ResDW.Txt: " + std::strerror(EACCES) + notStarted},
      {"a folder the user may not write, an old result",
       [&] {
         std::ofstream(result) << "Download Success\r\n";
         std::filesystem::permissions(folder_, std::filesystem::perms(0555));
       },
       "", true, result + " of an earlier run could not be deleted: " + std::strerror(EACCES) + notStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a writable folder with no result, since an earlier case may have left
    // it 0555 or put a folder under the result's name.
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    std::filesystem::remove_all(result);
    c.prepare();
    // Recorded after preparing, so the check after the call confirms the function neither deletes
    // what is there nor leaves a new file behind.
    const bool wasThere = std::filesystem::exists(result);
    g.ProgramDir = c.programDir.empty() ? folder_ : c.programDir;
    // Folder permissions do not hold root back, so these cases run the call in a child as an
    // ordinary user and compare the text it reports.
    if (c.ordinaryUser) {
      const ChildRun run = RunAsOrdinaryUser([] { return RemoveOldDownloadResult(); });
      // A non-zero status means the child itself failed, and its report then holds that failure
      // rather than the function's result.
      ASSERT_EQ(run.status, 0) << run.report;
      EXPECT_EQ(run.report, c.says);
    } else {
      EXPECT_EQ(RemoveOldDownloadResult(), c.says);
    }
    EXPECT_EQ(std::filesystem::exists(result), wasThere);
  }
  // Gives the owner full rights again after the cases that left the folder 0555, so it can be
  // written and emptied.
  std::filesystem::permissions(folder_, std::filesystem::perms(0700));
}

// unlink gives EROFS for a name that is not there too: a read-only folder
// without an old result is no old result that could not be deleted.
TEST_F(UnattendedDownloadTest, ReadOnlyFolderIsBlamedOnTheOldResultOnlyWhenOneIsThere) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "no old result");
    // A fresh 1 MiB tmpfs for each pass; the mount works only with root rights, and the test skips
    // with its reason otherwise.
    SmallTmpfs disk(1 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
    if (oldResult) std::ofstream(disk.Slashed() + "ResDW.Txt") << "Download Success\r\n";
    // The remount comes after the old result is written, so that file is kept but cannot be
    // unlinked.
    ASSERT_TRUE(disk.MakeReadOnly()) << disk.WhyNot();
    g.ProgramDir = disk.Slashed();
    const std::string reason = std::strerror(EROFS) + std::string(": download not started!");
    EXPECT_EQ(RemoveOldDownloadResult(),
              oldResult ? disk.Slashed() + "ResDW.Txt of an earlier run could not be deleted: " + reason
                        : "Folder " + disk.Slashed() + " cannot take ResDW.Txt: " + reason);
    // Writing the result onto the same read-only mount must raise EInOutError.
    EXPECT_THROW(WriteDownloadResult(), EInOutError);
  }
}

TEST_F(UnattendedDownloadTest, ProgramFolderThatIsNoFolderCannotTakeTheResult) {
  { std::ofstream(folder_ + "plain") << "x"; }
  // A path below a plain file gives ENOTDIR when the result is written there.
  g.ProgramDir = folder_ + "plain/";
  EXPECT_THROW(WriteDownloadResult(), EInOutError);
}

// Only a job that is not there is missing; one the system does not let the
// user reach is left to the load, which gives the reason.
TEST_F(UnattendedDownloadTest, CommandLineJobIsMissingOnlyWhenItIsNotThere) {
  { std::ofstream(folder_ + "JOB.ptv") << "job"; }
  std::filesystem::create_directory(folder_ + "FOLDER.ptv");
  // A link to itself cannot be resolved, but the name exists, so the job counts as there.
  std::filesystem::create_symlink(folder_ + "loop", folder_ + "loop");
  std::filesystem::create_directory(folder_ + "locked");
  { std::ofstream(folder_ + "locked/JOB.ptv") << "job"; }
  // With no rights on locked, only an ordinary user is kept out of it, because root would still
  // reach the job; that case therefore runs in a child.
  std::filesystem::permissions(folder_ + "locked", std::filesystem::perms::none);
  // The folder around it open to the ordinary user.
  std::filesystem::permissions(folder_, std::filesystem::perms(0755));
  struct Case {
    const char* name;
    std::string job;
    bool ordinaryUser;
    bool missing;
  } cases[] = {
      {"no name", "", false, true},
      {"not there", folder_ + "NONE.ptv", false, true},
      {"a name under a file", folder_ + "JOB.ptv/x.ptv", false, true},
      {"a folder", folder_ + "FOLDER.ptv", false, true},
      {"a file", folder_ + "JOB.ptv", false, false},
      {"a loop of links", folder_ + "loop", false, false},
      {"in a folder the user may not enter", folder_ + "locked/JOB.ptv", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.CmdLineProject = c.job;
    if (c.ordinaryUser) {
      const ChildRun run = RunAsOrdinaryUser([] { return std::string(CommandLineJobMissing() ? "missing" : "there"); });
      ASSERT_EQ(run.status, 0) << run.report;
      EXPECT_EQ(run.report, c.missing ? "missing" : "there");
    } else {
      EXPECT_EQ(CommandLineJobMissing(), c.missing);
    }
  }
  // Restores the owner's access to locked so the folder can be entered and emptied again.
  std::filesystem::permissions(folder_ + "locked", std::filesystem::perms::owner_all);
}

// The channels an unattended run waits for in vain, each with its port and
// why: named only while the run still waits for its units.
TEST_F(UnattendedDownloadTest, ChannelsWithoutUnitAreNamedWhileTheRunWaitsForThem) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // on a run of three configured channels, none found
    std::vector<std::string> lines;
  } cases[] = {
      {"a unit that never answers", [] { g.ChannelLinked[0] = g.ChannelLinked[1] = 1; },
       {"C3: no programmer unit found on ttyUSB2: download not started!"}},
      {"a line that hung up", [] {
         g.ChannelLinked[0] = g.ChannelLinked[2] = 1;
         g.ChannelHungUp[1] = 1;
       },
       {"C2: line of ttyUSB1 hung up: download not started!"}},
      {"a count above the port lines", [] {
         // Five channels over three port names: C4 and C5 have no port, while the three named
         // channels are linked.
         g.DeviceCount = 5;
         g.ChannelLinked[0] = g.ChannelLinked[1] = g.ChannelLinked[2] = 1;
       },
       {"C4: no port named in ConfigOvg.ini: download not started!",
        "C5: no port named in ConfigOvg.ini: download not started!"}},
      {"a port list from the system that the search did not reach", [] {
         // With ports not taken from the config and slot 2 left unnamed, the reason changes from
         // the config wording to no serial port found.
         g.PortsFromConfig = 0;
         g.PortNames[2].clear();
         g.ChannelLinked[0] = g.ChannelLinked[1] = 1;
       },
       {"C3: no serial port found for it: download not started!"}},
      {"a unit in its upgrade has its unit", [] { g.ChannelLinked[1] = 1; },
       {"C1: no programmer unit found on ttyUSB0: download not started!",
        "C3: no programmer unit found on ttyUSB2: download not started!"}},
      {"a count past the eight channels", [] {
         g.DeviceCount = 9;
         for (int ch = 3; ch < kChannelSlots; ++ch) g.PortNames[ch] = "ttyUSB" + std::to_string(ch);
         for (int ch = 0; ch < 7; ++ch) g.ChannelLinked[ch] = 1;
         // Slot 8 lies past the eight channels, so only index 7, C8 on ttyUSB7, is reported.
         g.ChannelLinked[8] = 0;
       },
       {"C8: no programmer unit found on ttyUSB7: download not started!"}},
      {"every unit found, a line gone since", [] {
         // All three are found, so nothing is logged, even though a line has hung up since.
         g.FoundDevices = 3;
         g.ChannelHungUp[1] = 1;
       },
       {}},
      {"a count of no channel", [] { g.DeviceCount = 0; }, {}},
      {"not unattended", [] { g.ExitAfterDownload = 0; }, {}},
      {"no download asked for (an old result left)", [] { g.CommandLineMode = 0; }, {}},
  };
  // A fixed clock and time format make each log line begin with "> 14:07:09 ", as the expected
  // lines are built below.
  SetClockForTest([] { return MakeLocalTime(2026, 3, 5, 14, 7, 9); });
  SetLocaleFormatsForTest("%Y-%m-%d", "%H:%M:%S");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from cleared state and the same base: unattended, command-line mode, ports
    // from the config, three channels on ttyUSB0 to ttyUSB2.
    ResetState();
    TMemo memo;
    g.LogMemo = &memo;
    g.ExitAfterDownload = 1;
    g.CommandLineMode = 1;
    g.PortsFromConfig = 1;
    g.DeviceCount = 3;
    for (int ch = 0; ch < 3; ++ch) g.PortNames[ch] = "ttyUSB" + std::to_string(ch);
    c.prepare();
    // Lines number channels from C1 while port names keep the zero-based slot index, so unlinked
    // index 2 is logged as C3 on ttyUSB2.
    LogChannelsWithoutUnit();
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back("> 14:07:09 " + line);
    EXPECT_EQ(memo.Lines(), expected);
    // The memo lives only for this iteration, so the pointer is cleared before the memo goes out
    // of scope.
    g.LogMemo = nullptr;
  }
}

}  // namespace
