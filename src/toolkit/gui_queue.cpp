/*
 * Queues messages in lanes keyed by target and serves the lanes round robin. Each delivery takes
 * the front lane's first message and then moves that lane to the back, or drops it once it is
 * empty. Posts and deliveries take the mutex. The wake callback is called outside it, and only
 * once per turn: turnAsked_ holds further asks until DeliverTurn starts the turn. DeliverTurn
 * delivers until its time slice passes and, on leaving, asks for another turn if messages remain.
 */
#include "toolkit/gui_queue.h"

#include <algorithm>

GuiQueue::GuiQueue(GuiTurnClock clock)
    : clock_(clock ? std::move(clock) : GuiTurnClock([] { return std::chrono::steady_clock::now(); })) {}

GuiQueue::Lane& GuiQueue::LaneLocked(const GuiMessageTarget* key) {
  // A handful of ports: a scan is the cheapest way to find a lane.
  const auto found = std::find_if(lanes_.begin(), lanes_.end(), [key](const Lane& lane) { return lane.key == key; });
  if (found != lanes_.end()) return *found;
  // A new lane joins at the back, behind every lane already waiting.
  return lanes_.emplace_back(Lane{key, {}});
}

void GuiQueue::Post(GuiMessage message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    const GuiMessageTarget* key = message.target;
    // Post keys the lane by the message's own target; PostFirst names the lane and jumps that
    // lane's queue.
    LaneLocked(key).messages.push_back(std::move(message));
    wake = TurnToAskLocked();
  }
  // Called after the lock is released, so a wake that posts or delivers does not block on the
  // mutex.
  if (wake) wake();
}

void GuiQueue::PostFirst(const GuiMessageTarget* lane, GuiMessage message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    LaneLocked(lane).messages.push_front(std::move(message));
    wake = TurnToAskLocked();
  }
  if (wake) wake();
}

std::function<void()> GuiQueue::TurnToAskLocked() {
  // With no wake set, a turn already asked for, or nothing queued, there is nothing to call.
  if (!wake_ || turnAsked_ || lanes_.empty()) return {};
  turnAsked_ = true;
  return wake_;
}

void GuiQueue::AskTurnIfWaiting() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    wake = TurnToAskLocked();
  }
  if (wake) wake();
}

bool GuiQueue::DeliverNext() {
  GuiMessage message;
  {
    std::lock_guard lock(mutex_);
    if (lanes_.empty()) return false;
    // Empty lanes are always dropped, so the front lane holds at least one message.
    Lane& lane = lanes_.front();
    message = std::move(lane.messages.front());
    lane.messages.pop_front();
    // The lane's next message waits for every other lane's turn.
    if (lane.messages.empty())
      lanes_.pop_front();
    else
      lanes_.splice(lanes_.end(), lanes_, lanes_.begin());
  }
  // Called without the lock, so a handler may post. With lanes A(a1, a2) and B(b1), the order is
  // a1, b1, a2.
  if (message.target) message.target->HandleGuiMessage(message);
  return true;
}

size_t GuiQueue::DeliverTurn(std::chrono::steady_clock::duration slice) {
  {
    // This turn is the one asked for; a post from now on asks for the next.
    std::lock_guard lock(mutex_);
    turnAsked_ = false;
  }
  // The rest gets its turn however this one ends, a handler's exception included.
  struct NextTurn {
    GuiQueue& queue;
    ~NextTurn() { queue.AskTurnIfWaiting(); }
  } next{*this};
  const auto end = clock_() + slice;
  size_t delivered = 0;
  while (DeliverNext()) {
    ++delivered;
    // The clock is checked only after a delivery, so even a zero slice delivers one message.
    if (clock_() >= end) break;
  }
  return delivered;
}

size_t GuiQueue::Drain() {
  size_t delivered = 0;
  while (DeliverNext()) ++delivered;
  return delivered;
}

void GuiQueue::Forget(const GuiMessageTarget* target) {
  std::lock_guard lock(mutex_);
  for (Lane& lane : lanes_) {
    // The target's own lane is emptied whole, and messages aimed at the target are taken out of
    // every other lane. Empty lanes are then dropped to keep DeliverNext's front lane non-empty.
    if (lane.key == target) lane.messages.clear();
    std::erase_if(lane.messages, [target](const GuiMessage& m) { return m.target == target; });
  }
  std::erase_if(lanes_, [](const Lane& lane) { return lane.messages.empty(); });
}

size_t GuiQueue::Pending() const {
  std::lock_guard lock(mutex_);
  size_t pending = 0;
  for (const Lane& lane : lanes_) pending += lane.messages.size();
  return pending;
}

void GuiQueue::SetWake(std::function<void()> wake) {
  {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // A fresh wake must be asked even if the old one already was; the call below asks it when
    // messages wait.
    turnAsked_ = false;
  }
  AskTurnIfWaiting();
}

GuiQueue& TheGuiQueue() {
  static GuiQueue queue;
  return queue;
}
