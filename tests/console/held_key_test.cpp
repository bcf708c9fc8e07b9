// A key held down is one press: its auto-repeat starts nothing. Real key
// events, marked as a held key's repeats are, go through Qt into the shown
// window, where a simulated unit on a real pseudo-terminal answers every step
// at once: a repeat that started a command again would be seen at the unit.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "link/wire.h"
#include "simunit/sim_unit.h"
#include "support/command_fixture.h"
#include "toolkit/gui_queue.h"
#include "toolkit/qt/qt_bindings.h"

namespace {

// A key as the keyboard gives it: its code, modifiers and text.
struct Keystroke {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* text;
};

// A key and the packet that each run of its command sends first.
struct HeldKey {
  const char* name;
  Keystroke stroke;
  uint8_t command;
  int argument;  // kSimAny: whatever it carries (the download's random key)
};

// clang-format off
const HeldKey kHeldKeys[] = {
  {"ReturnAutoProgram",    {Qt::Key_Return, Qt::NoModifier,      "\r"}, kCmdOperation,    kOpBlankCheck},
  {"SpaceAutoProgram",     {Qt::Key_Space,  Qt::NoModifier,      " "},  kCmdOperation,    kOpBlankCheck},
  {"F5AutoProgram",        {Qt::Key_F5,     Qt::NoModifier,      ""},   kCmdOperation,    kOpBlankCheck},
  {"F4Download",           {Qt::Key_F4,     Qt::NoModifier,      ""},   kCmdOfflineInfo,  kSimAny},
  {"F7BlankCheck",         {Qt::Key_F7,     Qt::NoModifier,      ""},   kCmdOperation,    kOpBlankCheck},
  {"F8Erase",              {Qt::Key_F8,     Qt::NoModifier,      ""},   kCmdOperation,    kOpErase},
  {"F9Program",            {Qt::Key_F9,     Qt::NoModifier,      ""},   kCmdProgramFlash, 0},
  {"F10Verify",            {Qt::Key_F10,    Qt::NoModifier,      ""},   kCmdOperation,    kOpVerify},
  // The keys of two hidden menu entries, which the window keeps in shortcuts of its own.
  {"CtrlIReadChipId",      {Qt::Key_I,      Qt::ControlModifier, "\t"}, kCmdOperation,    kOpChipId},
  {"F12ReadChipMemory",    {Qt::Key_F12,    Qt::NoModifier,      ""},   kCmdReadFlash,    0},
};
// clang-format on

// Where the key comes in: at the focused control, as QTest types it, or at
// the window, as the platform hands it to Qt (shortcuts tried first).
enum class Route { FocusedControl, Window };

void PrintTo(const HeldKey& k, std::ostream* os) { *os << k.name; }
void PrintTo(Route r, std::ostream* os) { *os << (r == Route::Window ? "at the window" : "at the focused control"); }

// A held key repeats this often before it is let go.
constexpr int kRepeats = 6;

class HeldKeyFixture : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    PlaceFirmwareImage();  // start-up finds it without a box
    BindGuiQueueToEventLoop();
    unit.Start();
  }
  void TearDown() override {
    CommandTest::TearDown();  // the window closes its port before the unit goes
    unit.Stop();
    TheGuiQueue().SetWake(nullptr);
  }

  // The window shown with the focus in the button panel and channel 0's
  // port on the simulated unit, linked and idle.
  bool ShowWithTheUnit() {
    if (!ShowWithFocusIn(window->PanelBtns)) return false;
    window->SPComm[0]->ClosePort();
    window->SPComm[0]->SetCommName(unit.SlavePath());
    window->SPComm[0]->OpenPort();
    g.FoundDevices = 1;
    return true;
  }

  void Send(Route route, bool press, const Keystroke& stroke, bool repeat) {
    const QEvent::Type type = press ? QEvent::KeyPress : QEvent::KeyRelease;
    if (route == Route::Window) {
      qt_handleKeyEvent(window->windowHandle(), type, stroke.key, stroke.modifiers, stroke.text, repeat);
      return;
    }
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::simulateEvent(focus, press, stroke.key, stroke.modifiers, stroke.text, repeat);
  }

  // The key pressed, held for kRepeats repeats and let go, as X gives a held
  // key: each repeat a release and a press, both marked as auto-repeat. After
  // every press the test waits until the channel is idle, so a repeat that
  // started the command again finds the channel free for the next one.
  void Hold(Route route, const Keystroke& stroke) {
    Send(route, true, stroke, false);
    ASSERT_TRUE(WaitUntilIdle());
    for (int i = 0; i < kRepeats; ++i) {
      Send(route, false, stroke, true);
      Send(route, true, stroke, true);
      ASSERT_TRUE(WaitUntilIdle());
    }
    Send(route, false, stroke, false);
  }
  void PressAndLetGo(Route route, const Keystroke& stroke) {
    Send(route, true, stroke, false);
    ASSERT_TRUE(WaitUntilIdle());
    Send(route, false, stroke, false);
  }

  bool WaitUntilIdle() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g.ChannelBusy[0] != 0) {
      if (std::chrono::steady_clock::now() >= limit) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  // Packets of the command (and argument) the unit received.
  size_t Received(uint8_t command, int argument) const {
    const std::vector<SimPacket> log = unit.Log();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const SimPacket& p) {
      return p.Command() == command && (argument == kSimAny || p.Argument() == argument);
    }));
  }

  SimUnit unit;
};

class HeldKeyTest : public HeldKeyFixture, public ::testing::WithParamInterface<std::tuple<HeldKey, Route>> {};

TEST_P(HeldKeyTest, RunsItsCommandOncePerPress) {
  const auto& [key, route] = GetParam();
  ASSERT_TRUE(ShowWithTheUnit());

  ASSERT_NO_FATAL_FAILURE(Hold(route, key.stroke));
  EXPECT_EQ(Received(key.command, key.argument), 1u);

  // Let go and pressed again, it runs again.
  ASSERT_NO_FATAL_FAILURE(PressAndLetGo(route, key.stroke));
  EXPECT_EQ(Received(key.command, key.argument), 2u);
  EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldKeyTest,
                         ::testing::Combine(::testing::ValuesIn(kHeldKeys),
                                            ::testing::Values(Route::FocusedControl, Route::Window)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Route::Window ? "AtTheWindow" : "AtTheFocusedControl");
                         });

using HeldKeyWindowTest = HeldKeyFixture;

// Every key of the menus, hidden entries included (F1, F2, F3, Ctrl+F2,
// Ctrl+F3 and Ctrl+X as well as the commands): a repeat alone triggers none.
TEST_F(HeldKeyWindowTest, NoMenuKeyTakesARepeat) {
  ASSERT_TRUE(ShowWithTheUnit());
  // Should a repeat get through, its command must not wait for a person.
  const ModalHook previous = SetModalHook([](QDialog&) { return int{QDialog::Rejected}; });
  int triggered = 0;
  std::vector<QKeySequence> keys;
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->shortcut().isEmpty()) continue;
    keys.push_back(action->shortcut());
    QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
  }
  for (QShortcut* shortcut : window->findChildren<QShortcut*>())
    QObject::connect(shortcut, &QShortcut::activated, [&triggered] { ++triggered; });
  for (const char* named : {"F5", "F7", "F8", "F9", "F10", "F12", "Ctrl+I"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), QKeySequence(named)), keys.end()) << named;

  for (const QKeySequence& key : keys) {
    SCOPED_TRACE(key.toString().toStdString());
    const Keystroke stroke{key[0].key(), key[0].keyboardModifiers(), ""};
    Send(Route::Window, true, stroke, true);
    Send(Route::Window, false, stroke, true);
    ASSERT_TRUE(WaitUntilIdle());
  }
  SetModalHook(previous);
  EXPECT_EQ(triggered, 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(unit.Log().empty());
}

// The control with the focus still takes every repeat: a held digit types
// itself over and over in an edit box.
TEST_F(HeldKeyWindowTest, AHeldKeyStillTypesEveryRepeatIntoTheFocusedBox) {
  auto* edit = new QLineEdit(window->ChipSett);
  ASSERT_TRUE(ShowWithFocusIn(edit));
  const Keystroke seven{Qt::Key_7, Qt::NoModifier, "7"};
  Send(Route::Window, true, seven, false);
  for (int i = 0; i < kRepeats; ++i) {
    Send(Route::Window, false, seven, true);
    Send(Route::Window, true, seven, true);
  }
  Send(Route::Window, false, seven, false);
  EXPECT_EQ(edit->text().toStdString(), std::string(kRepeats + 1, '7'));
}

}  // namespace
