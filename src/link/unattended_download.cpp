/*
 * Answers the command-line download's questions from the shared state `g`: how many channels are
 * in use, whether their units are found or ready again, why a channel has none, and when the
 * unattended run is done. Before a download starts, it removes an earlier run's result file and
 * checks that the program folder can take a new one. At the end, it waits under one deadline for
 * each open port's queued reset and then writes the result. Every channel loop stops at
 * ChannelsInUse(), which is at most 8, so a larger DeviceCount never indexes past the tables.
 */
#include "link/unattended_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/channel_log.h"
#include "link/comm.h"
#include "link/operation_steps.h"
#include "shared/state.h"
#include "toolkit/format.h"
#include "toolkit/regular_file.h"
#include "toolkit/text_file.h"

namespace {

constexpr const char* kResultFileName = "ResDW.Txt";
constexpr const char* kResetNotSentFormat = "reset not sent on %s within %d s: download failed!";

constexpr const char* kNoPortNamedText = "no port named in ConfigOvg.ini: download not started!";
constexpr const char* kNoPortListedText = "no serial port found for it: download not started!";
constexpr const char* kLineHungUpFormat = "line of %s hung up: download not started!";
constexpr const char* kNoAnswerFormat = "no programmer unit found on %s: download not started!";

constexpr const char* kOldResultLeftFormat = "%s of an earlier run could not be deleted: %s: download not started!";
constexpr const char* kFolderCannotTakeFormat = "Folder %s cannot take %s: %s: download not started!";

std::string FolderCannotTakeResult(int error) {
  return Format(kFolderCannotTakeFormat, {g.ProgramDir, kResultFileName, std::strerror(error)});
}

}  // namespace

// The cap comes from kChannels: a DeviceCount of 12 gives 8, and a DeviceCount of 3 gives 3.
uint8_t ChannelsInUse() { return std::min<uint8_t>(g.DeviceCount, kChannels); }

bool AllUnitsFound() { return g.FoundDevices >= ChannelsInUse(); }

bool UpgradedUnitsReady() {
  const uint8_t inUse = ChannelsInUse();
  uint8_t ready = 0;
  for (uint8_t ch = 0; ch < inUse; ++ch)
    if (g.ChannelUnready[ch] == 0) ++ready;
  // With no channel in use, 0 == 0 makes this true, just as AllUnitsFound is.
  return ready == inUse;
}

void StartDownloadOnChannelsInUse() {
  const uint8_t inUse = ChannelsInUse();
  for (uint8_t ch = 0; ch < inUse; ++ch) {
    g.RxCount[ch] = 0;
    StartDownload(ch);
  }
}

bool UnattendedDownloadFinished() {
  // DownloadOkCount > 0 keeps a run that found no units from ending at once, since FoundDevices 0
  // == DownloadOkCount 0 would hold on its own.
  return g.ExitAfterDownload != 0 && g.DownloadOkCount > 0 && g.DownloadOkCount == g.FoundDevices;
}

std::string WhyChannelHasNoUnit(uint8_t ch) {
  // IsChannel is tested first, so ch reaches the tables only in 0..7. With DeviceCount 3, channel
  // 5 is also out.
  if (!IsChannel(ch) || ch >= ChannelsInUse() || g.ChannelLinked[ch] != 0) return {};
  const std::string& port = g.PortNames[ch];
  if (port.empty()) return g.PortsFromConfig != 0 ? kNoPortNamedText : kNoPortListedText;
  if (g.ChannelHungUp[ch] != 0) return Format(kLineHungUpFormat, {port});
  return Format(kNoAnswerFormat, {port});
}

void LogChannelsWithoutUnit() {
  if (g.ExitAfterDownload == 0 || g.CommandLineMode == 0 || AllUnitsFound()) return;
  const uint8_t inUse = ChannelsInUse();
  for (uint8_t ch = 0; ch < inUse; ++ch)
    if (const std::string why = WhyChannelHasNoUnit(ch); !why.empty()) LogChannelLine(why, ch);
}

bool CommandLineJobMissing() {
  struct stat st;
  // stat follows links. A name that exists is missing only when it is a folder; when stat fails,
  // errno decides.
  if (::stat(g.CmdLineProject.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return IsNoSuchNameError(errno);
}

std::string DownloadResultPath() { return g.ProgramDir + kResultFileName; }

void WriteDownloadResult() { WriteTextLines(DownloadResultPath(), {kDownloadSuccessText}); }

std::string RemoveOldDownloadResult() {
  const std::string path = DownloadResultPath();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    // Saved because the lstat below overwrites errno.
    const int error = errno;
    // A read-only file system refuses the unlink of a name that is not there
    // too: only a file that is there was not deleted.
    struct stat st;
    // If lstat finds the name, or fails in a way other than no-such-name, the old file may still
    // be there.
    if (::lstat(path.c_str(), &st) == 0 || !IsNoSuchNameError(errno))
      return Format(kOldResultLeftFormat, {path, std::strerror(error)});
    // The name is absent, so the unlink's failure belongs to the folder.
    return FolderCannotTakeResult(error);
  }
  // Asked as the result's own write will be: by the effective user, for a new
  // file in the folder.
  if (::faccessat(AT_FDCWD, g.ProgramDir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return FolderCannotTakeResult(errno);
  // Empty means the old result is gone and the folder takes new files.
  return {};
}

std::string ResetNotSentText(const std::string& port) {
  // The bound's count goes in as the number, so 5 s reads "within 5 s".
  return Format(kResetNotSentFormat, {port, static_cast<int64_t>(kResetOnLineBound.count())});
}

bool ResetsOnTheirLines() {
  // The deadline is taken once for all channels: if channel 0 drains in 4 s, channel 1 has only 1
  // s left.
  const auto deadline = std::chrono::steady_clock::now() + kResetOnLineBound;
  bool allSent = true;
  const uint8_t inUse = ChannelsInUse();
  for (uint8_t ch = 0; ch < inUse; ++ch) {
    TComm* comm = g.ChannelComm[ch];
    // A channel with no comm or no open port counts as sent. A late channel does not stop the
    // loop, so every late channel is logged.
    if (comm == nullptr || comm->PortHandle() == 0 || comm->WaitUntilOutputDrained(deadline)) continue;
    LogChannelLine(ResetNotSentText(comm->CommName()), ch);
    allSent = false;
  }
  return allSent;
}
