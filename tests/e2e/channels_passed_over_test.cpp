// Channels that a command stops or passes over say so, so that a chip left
// half-programmed, or a unit left on its old firmware, never looks done: the
// search button pressed while Auto Program runs (it stays the operator's way
// to start over), and the firmware command while a channel programs.
#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <atomic>

#include "support/eight_channels.h"

namespace {

constexpr char kStoppedText[] = "Operation stopped by the device search!";
// Units that hold their answer to the first program block until the test
// lets go: their channels are still programming when the search comes.
constexpr size_t kHeldUnits[] = {1, 2, 5};

constexpr char kUpgradeBusyText[] = "Programmer Busy, Firmware Not Upgraded!";
constexpr char kUpgradeNotLinkedText[] = "Programmer Not Linked, Firmware Not Upgraded!";

class PassedOverChannelsTest : public EightChannelTest {
 protected:
  void TearDown() override {
    released = true;
    EightChannelTest::TearDown();
  }

  static bool Held(size_t ch) {
    return std::find(std::begin(kHeldUnits), std::end(kHeldUnits), ch) != std::end(kHeldUnits);
  }
  // Where the log holds a line ending with the channel's text, from `from`
  // on; the log's size when there is none.
  size_t FindChannelLine(size_t ch, const std::string& text, size_t from = 0) {
    const std::string tail = " C" + std::to_string(ch + 1) + ": " + text;
    const std::vector<std::string>& lines = LogLines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].ends_with(tail)) return i;
    return lines.size();
  }
  size_t CountChannelLines(size_t ch, const std::string& text) {
    const std::string tail = " C" + std::to_string(ch + 1) + ": " + text;
    return static_cast<size_t>(std::count_if(LogLines().begin(), LogLines().end(),
                                              [&](const std::string& line) { return line.ends_with(tail); }));
  }

  // The unit's answer to its first program block waits until released.
  void HoldFirstProgramBlock(size_t ch) {
    farm->Unit(ch).AddFault({.kind = SimFaultKind::kLateReply,
                             .command = kCmdProgramFlash,
                             .operation = 0,
                             .heldUntil = [this] { return released.load(); }});
  }

  std::atomic<bool> released{false};
};

TEST_F(PassedOverChannelsTest, EachChannelStoppedMidStepSaysSoBeforeTheSearch) {
  PrepareRun();
  for (size_t ch : kHeldUnits) HoldFirstProgramBlock(ch);
  window->AutoSpdBtn->click();
  ASSERT_TRUE(WaitFor([&] {
    if (!IdleExcept({kHeldUnits[0], kHeldUnits[1], kHeldUnits[2]})) return false;
    for (size_t ch : kHeldUnits)
      if (farm->Unit(ch).ProgrammedBlocks().empty()) return false;
    return true;
  }));
  for (size_t ch : kHeldUnits) {
    ASSERT_EQ(g.ChannelBusy[ch], 1) << ch;
    ASSERT_EQ(g.ChannelState[ch], TChannelState::ProgramFlash) << ch;
  }
  const size_t searchStart = LogLines().size();

  window->BitBtnFindDev->click();
  released = true;
  ASSERT_TRUE(WaitFor([&] { return g.FoundDevices == kUnits && AllIdle(); }));

  // The search's own lines come after every stop line.
  size_t firstChecking = LogLines().size();
  for (size_t i = searchStart; i < LogLines().size() && firstChecking == LogLines().size(); ++i)
    if (LogLines()[i].find("Checking Device 1 In ") != std::string::npos) firstChecking = i;
  ASSERT_LT(firstChecking, LogLines().size());
  for (size_t ch = 0; ch < kUnits; ++ch) {
    SCOPED_TRACE(testing::Message() << "channel " << ch);
    if (!Held(ch)) {
      EXPECT_EQ(CountChannelLines(ch, kStoppedText), 0u);
      EXPECT_TRUE(ChannelLogged(ch, "自动编程操作成功！"));
      continue;
    }
    EXPECT_EQ(CountChannelLines(ch, kStoppedText), 1u);
    const size_t stopped = FindChannelLine(ch, kStoppedText, searchStart);
    EXPECT_LT(stopped, firstChecking);
    EXPECT_FALSE(ChannelLogged(ch, "自动编程操作成功！"));
    EXPECT_LT(FindChannelLine(ch, "找到设备：OrvantGengX-BEM V1.0,SimUnit!", firstChecking), LogLines().size());
  }
}

// One unit programs (its answer held), one is unplugged: the firmware command
// upgrades the other six, and the two passed over say why, once each.
TEST_F(PassedOverChannelsTest, TheFirmwareCommandSaysWhichChannelsItPassesOver) {
  constexpr size_t kBusy = 2, kUnplugged = 5;
  PrepareRun();
  farm->Unit(kUnplugged).HangUp();
  ASSERT_TRUE(WaitFor([&] { return g.ChannelLinked[kUnplugged] == 0; }));
  HoldFirstProgramBlock(kBusy);
  window->AutoSpdBtn->click();
  ASSERT_TRUE(WaitFor([&] { return IdleExcept({kBusy}) && !farm->Unit(kBusy).ProgrammedBlocks().empty(); }));
  ASSERT_EQ(g.ChannelState[kBusy], TChannelState::ProgramFlash);

  PlaceFirmware(PatternImage(12000, 9), "V1.1");
  window->DoFirmwarePpgrade1->trigger();
  ASSERT_TRUE(WaitFor([&] {
    for (size_t ch = 0; ch < kUnits; ++ch)
      if (ch != kBusy && ch != kUnplugged && FinishesReceived(farm->Unit(ch)) != 1) return false;
    return IdleExcept({kBusy});
  }));
  for (size_t ch = 0; ch < kUnits; ++ch) {
    SCOPED_TRACE(testing::Message() << "channel " << ch);
    EXPECT_EQ(CountChannelLines(ch, kUpgradeBusyText), ch == kBusy ? 1u : 0u);
    EXPECT_EQ(CountChannelLines(ch, kUpgradeNotLinkedText), ch == kUnplugged ? 1u : 0u);
    EXPECT_EQ(CountChannelLines(ch, "Firmware Upgrade Completed!"), ch == kBusy || ch == kUnplugged ? 0u : 1u);
  }
  EXPECT_EQ(FinishesReceived(farm->Unit(kBusy)), 0u);
  EXPECT_EQ(g.ChannelState[kBusy], TChannelState::ProgramFlash);

  // The channel passed over goes on with its chip to the end.
  released = true;
  ASSERT_TRUE(WaitFor([&] { return AllIdle(); }));
  EXPECT_TRUE(ChannelLogged(kBusy, "自动编程操作成功！"));
  EXPECT_EQ(farm->Unit(kBusy).ReadFlash(0, kImageBytes), image);
}

}  // namespace
