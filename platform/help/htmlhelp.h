// Opening a compiled help file at a topic. The topic is found in the file's
// context map (context number to page), the file's pages are unpacked into a
// private folder, and the page is shown by the first viewer that works: the
// desktop's opener (xdg-open), then other common openers and browsers, then an
// installed help viewer for the whole file. Each viewer's exit status is checked.
// When none works, or when the process runs as root (a browser is never started
// with root's rights), the outcome names the file to open by hand.
//
// The private folder (only this user may enter it) is made under TMPDIR (when TMPDIR is a safe
// folder of this user) or /tmp. Every entry of the help file is written inside it
// through the folder's own descriptor (openat with O_NOFOLLOW | O_EXCL), so a link
// or a renamed folder can never redirect a write, and an entry whose name would
// leave the folder (an absolute name, "..") is skipped and reported. The folder is
// locked while this process or a viewer it started runs; it outlives the process
// when a viewer was started (the viewer may not have read it yet), and folders
// whose lock is free, left by processes that have ended, are removed by
// RemoveStaleFolders at the next start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/files.h"
#include "platform/base/windef.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

// Returns the viewer's window on Windows; here a non-null value when the request
// was taken (the viewers are tried on a thread of their own; a failure is reported
// on standard error).
HWND HtmlHelp(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);

namespace miniwin::help {

// The page a context number leads to, as stored in the file ("tonaro.html"); an
// empty string when the file cannot be read or has no such context.
std::string TopicForContext(const std::string& chmPath, DWORD context);

// Where an entry of the help file goes below the private folder: the parts of its
// name, or the reason it is not unpacked. Entry names start with one "/"; a name
// that is still absolute after it, or that has a ".." part, would leave the folder.
struct EntryPlace {
  std::vector<std::string> parts;  // empty when `refused` says why
  const char* refused = nullptr;
};
EntryPlace PlaceOfEntry(std::string_view name);

struct UnpackReport {
  bool opened = false;               // the help file could be read
  std::size_t written = 0;           // files written
  std::vector<std::string> skipped;  // "name: why" of every entry left out
};
// Unpacks every page of the help file into the open folder; nothing is
// written outside it. Skipped entries are listed in the report (ShowContext writes
// them to standard error).
UnpackReport UnpackInto(const std::string& chmPath, const backend::FileHandle& folder);
// The same into an existing folder given by its path.
UnpackReport UnpackTo(const std::string& chmPath, const std::string& folder);

// How a viewer fared: it shows the document (it exited with status 0, or still runs
// after a short grace period), it failed (another status, or killed), or it could
// not be started (not installed).
enum class Launch { Shown, Failed, Missing };
// Starts a viewer and says how it fared. Tests replace it; the default runs the
// program found on PATH and waits for its status up to the grace period.
using Launcher = std::function<Launch(const std::vector<std::string>& argv)>;
void SetLauncher(Launcher launcher);
// Whether this process must not start a viewer: by default, when it runs as root
// (or with another user's rights). Tests replace it.
void SetPrivilegedCheck(std::function<bool()> check);

struct Outcome {
  enum Kind { Shown, NotAsRoot, NoViewer, NoTopic };
  Kind kind = NoTopic;
  std::string viewer;   // the program that shows it
  std::string file;     // the file to open by hand: the unpacked page, else the help file
  std::string message;  // what to tell the user when it is not shown
};

// Opens the help file at a context number and waits until a viewer shows it or all
// have failed. Any outcome but Shown is also written to standard error.
Outcome ShowContext(const std::string& chmPath, DWORD context);
// The same on a thread of its own; `done` runs on that thread with the outcome.
// Requests run one after another. Waits for the previous request's thread first.
void ShowContextAsync(const std::string& chmPath, DWORD context, std::function<void(const Outcome&)> done);
// Waits until the requests given to ShowContextAsync have ended.
void WaitForPending();
// Stops waiting for viewers' exit status (they keep running) and drops the
// callbacks of requests still running or queued; for the end of the program.
void StopPending();

// Removes this user's help folders whose lock is free: left by processes that have
// ended and by no viewer still running. Another running instance's folder is
// never touched. Returns how many were removed.
int RemoveStaleFolders();

// The private folder of this process (empty before the first request).
std::string PrivateFolder();

}  // namespace miniwin::help
