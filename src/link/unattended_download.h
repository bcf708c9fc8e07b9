#pragma once
// The command line's download over the channel tables: which channels are in
// use, when every unit has been found or is ready again after a firmware
// upgrade, the download start, the units' resets at the end and the result
// file of an unattended run ("OFF" after the project). GUI thread only.

#include <chrono>
#include <cstdint>
#include <string>

// "Download Success", the one line of the result file.
inline constexpr const char* kDownloadSuccessText = "Download Success";

// DeviceCount, but never more than the eight channels: no loop passes channel 7.
uint8_t ChannelsInUse();

// FoundDevices >= ChannelsInUse(): every channel in use has its unit (also
// true with no channel in use).
bool AllUnitsFound();

// Every channel in use reports its unit ready (ChannelUnready 0), the test
// that follows a firmware upgrade.
bool UpgradedUnitsReady();

// RxCount := 0 and StartDownload on every channel in use, linked or not.
void StartDownloadOnChannelsInUse();

// The unattended run's end condition: ExitAfterDownload is set, at least one
// download succeeded and as many as units were found.
bool UnattendedDownloadFinished();

// ProgramDir + "ResDW.Txt".
std::string DownloadResultPath();

// Writes "Download Success" and CR LF as the whole result file. Throws
// EInOutError (path and reason) when it cannot be written.
void WriteDownloadResult();

// Deletes a result file left by an earlier run, so that a script never reads
// an old success. Returns an empty text when no file is left, else why the old
// file could not be removed.
std::string RemoveOldDownloadResult();

// How long the end of an unattended run waits for the units' resets to be on
// their lines, one deadline for all channels.
inline constexpr std::chrono::seconds kResetOnLineBound{5};

// "reset not sent on PORT within 5 s: download failed!": the log line (after
// "C<n>: ") of a channel whose reset did not go out in time.
std::string ResetNotSentText(const std::string& port);

// The end of an unattended run, before its result file: the last block's
// acknowledgement has only queued each unit's reset, and closing a port
// discards what is still queued. Waits until every channel in use whose port
// is open has written all it queued and the device has sent it on, with one
// deadline kResetOnLineBound away. Logs ResetNotSentText with the port's name
// for each channel whose reset is not on its line by then. True when every
// one is.
bool ResetsOnTheirLines();
