#pragma once
// The command line's download over the channel tables: which channels are in
// use, when every unit has been found or is ready again after a firmware
// upgrade, what a run that waits for its units says of them, the job, the
// download start, the units' resets at the end and the result file of an
// unattended run ("OFF" after the project). GUI thread only.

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

// Why channel ch, in use by an unattended download that still waits for its
// units, has none, as the text of its channel log line: no port
// ("no port named in ConfigOvg.ini: download not started!", or, ports listed
// from the system, "no serial port found for it: …"), its line gone
// ("line of <port> hung up: …") or no answer to the search
// ("no programmer unit found on <port>: …"). Empty for a channel that is not
// in use or has its unit (ChannelLinked: identified, or being upgraded).
std::string WhyChannelHasNoUnit(uint8_t ch);

// While an unattended download waits for its units (ExitAfterDownload and
// CommandLineMode set, not every unit found), logs WhyChannelHasNoUnit for
// each channel in use that has none, in channel order. Once the download has
// started (or a job refused) every unit was found, so a run that failed for
// another reason gets no such line. Each call logs again: the caller calls it
// once, as the run closes.
void LogChannelsWithoutUnit();

// Whether the command line's job is missing: no such name (ENOENT, ENOTDIR)
// or a folder. A job that the system does not let this user reach (a folder
// the user may not enter, a loop of links) is not called missing: its load
// says why.
bool CommandLineJobMissing();

// ProgramDir + "ResDW.Txt".
std::string DownloadResultPath();

// Writes "Download Success" and CR LF as the whole result file. Throws
// EInOutError (path and reason) when it cannot be written.
void WriteDownloadResult();

// Deletes a result file left by an earlier run, so that a script never reads
// an old success, and makes sure that the program folder can take this run's
// result before anything is downloaded. Returns an empty text when both hold,
// else the log line that says why the download is not started: the old file
// that is there and could not be removed ("<path> of an earlier run could not
// be deleted: <reason>: download not started!"), or the folder that cannot
// take a new file ("Folder <ProgramDir> cannot take ResDW.Txt: <reason>:
// download not started!": a read-only file system, a folder the user may not
// write or that is immutable). Room on the disk is only known when the result
// is written.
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
