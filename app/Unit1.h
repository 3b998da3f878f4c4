#pragma once
// Form1, the main window: it owns every component of the program and its
// methods are their event handlers (mirror build on arrival, upload of new
// mirror files, teardown on removal, the mode-switch poll).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "p2k/MotoP2KMode.h"
#include "platform/Gui.h"
#include "platform/Platform.h"
#include "shell/ShellNotify.h"
#include "usb/MotoATMode.h"

namespace korvane {

class TForm1 {
public:
    // Creates the components in the order of the form definition and sets
    // the program-wide Form1 for as long as it lives.
    TForm1(IApplication& app, Platform& platform);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Components, in creation order. The window holds Button1.
    std::unique_ptr<IMainWindow> Window;
    std::unique_ptr<ITrayIcon> CoolTrayIcon1;
    std::unique_ptr<TMotoATMode> MotoATMode1;
    std::unique_ptr<TMotoP2KMode> MotoP2KMode1;
    std::unique_ptr<ITimer> Timer1;
    std::unique_ptr<TShellNotify> ShellNotify1;

    // Handlers.
    void CoolTrayIcon1Startup(bool& ShowMainForm);
    void MotoP2KMode1Arrival(TComponent& Sender);
    void MotoP2KMode1Remove(TComponent& Sender);
    void Timer1Timer();
    void ShellNotify1Notify(TShellNotify& Sender, TShellNotifyEvent Event, const std::string& Path1,
                            const std::string& Path2);
    void Button1Click();

    // Start-up work once both windows exist: a mirror left by an earlier run
    // is taken down (the user's files in it kept), then a phone already
    // plugged in is mirrored as if it had just arrived.
    void StartUp();

    // What the free functions of this unit reach through Form1.
    Platform& GetPlatform() { return FPlatform; }
    IApplication& Application() { return FApp; }
    // Notes a listed file's folder for the build's folder list (the box of
    // the build shows it); what is watched is the three volume roots.
    void AddWatchedFolder(const std::string& folder, char volume);
    // From Begin to End (a build's listing) the text of the folder list is
    // kept as AddWatchedFolder lets it grow, instead of being joined anew
    // for every listed file; the rule it is searched by stays the same.
    void BeginWatchedFolders();
    void EndWatchedFolders();
    // The build's folder list: every folder on a line, CR LF after each.
    const std::vector<std::string>& ListedFolders() const { return FListedFolders; }
    std::string ListedFoldersText() const;
    // A listed phone file and its placeholder (MirrorFileFound).
    void NotePhoneFile(const std::string& phoneName);
    void NotePlaceholder(const std::string& drivePath, bool written);
    // False for a file of the user's in the placeholder's place that has not
    // reached the phone: a build over a mirror in place leaves it alone.
    bool MayWritePlaceholder(const std::string& drivePath);

    // True while a batch of uploads runs; files reported meanwhile wait in order.
    bool Uploading() const { return FUploading; }
    std::size_t PendingUploads() const { return FUploadQueue.size(); }
    // How long an upload waits for a file that another program still holds
    // open (the Windows shell reports a copy before it is complete).
    std::uint32_t UploadStartTimeoutMs = 10'000;
    // Where the last teardown kept the user's files, and how many.
    const std::string& KeptFolder() const { return FKeptFolder; }
    int KeptFiles() const { return FKeptFiles; }

private:
    void BuildMirror();
    void TearDownMirror(bool leftover);
    void RunUploads();
    // update: the file was reported as written again only.
    void UploadOne(const std::string& drivePath, bool update);
    void Balloon(const std::string& text, BalloonIcon icon);
    void RunPendingArrival();
    // Which of the reasons an upload is passed over applies to the file now.
    enum class Candidate { Upload, Vanished, Placeholder, Refused };
    Candidate Judge(const std::string& drivePath);
    // Opens a file for the upload, waiting while another program holds it.
    enum class OpenResult { Opened, Vanished, Busy };
    OpenResult OpenForUpload(const std::string& drivePath, std::unique_ptr<IInputStream>& stream);
    // A mirror file, named by its drive path (what Korvane remembers it by)
    // and read through path (the same file, by default its drive path).
    bool IsKnownPlaceholder(const std::string& drivePath) { return IsKnownPlaceholder(drivePath, drivePath); }
    bool IsKnownPlaceholder(const std::string& drivePath, const std::string& path);
    bool IsPlaceholderFile(const std::string& drivePath) { return IsPlaceholderFile(drivePath, drivePath); }
    bool IsPlaceholderFile(const std::string& drivePath, const std::string& path);
    bool ReachedThePhone(const std::string& drivePath) { return ReachedThePhone(drivePath, drivePath); }
    bool ReachedThePhone(const std::string& drivePath, const std::string& path);
    // Moves every file of a volume folder that is neither a placeholder nor
    // on the phone into the keep folder; the paths of those that could not
    // be moved go into stay.
    void KeepUserFiles(const std::string& folder, const std::string& drive, std::uint64_t mount,
                       const std::string& keepRoot, std::set<std::string>& stay);

    IApplication& FApp;
    Platform& FPlatform;

    // Re-entrance guards: boxes and the upload's progress callback let
    // device changes and notifications run in the middle of a handler.
    struct QueuedFile {
        std::string DrivePath;
        std::int64_t Written = 0;  // its last write, in the file system's ticks
        bool Update = false;       // reported only as written again
    };
    std::deque<QueuedFile> FUploadQueue;
    bool FUploading = false;
    bool FTearingDown = false;
    bool FArrivalPending = false;
    // Counts teardowns, so a build whose box let one run knows its mirror is gone.
    std::uint64_t FTeardowns = 0;
    // The build's folder list, in the order the listing found the folders.
    std::vector<std::string> FListedFolders;
    // What the build found: phone files and folders (upper case, for the
    // phone compares names without case), placeholders that could not be
    // written, and what the placeholders looked like when written.
    std::set<std::string> FPhoneFiles;
    std::set<std::string> FPhoneFolders;
    int FPlaceholderFailures = 0;
    std::map<std::string, FileIdentity> FPlaceholders;
    // Files as they were when they reached the phone (drive path, upper case).
    std::map<std::string, FileIdentity> FUploaded;
    std::string FKeptFolder;
    int FKeptFiles = 0;
    // The folder list's text while a build lists files. It is trusted only
    // while the list still has the lines and the last line it was kept for:
    // a removal handled from a box may clear the list in between.
    struct WatchedText {
        bool Active = false;
        std::string Text;
        std::size_t Lines = 0;
        std::string LastLine;
        // The folder of the previous call: found, added or refused then, so
        // the same folder again can change nothing.
        std::optional<std::string> Previous;
    };
    WatchedText FWatched;
};

extern TForm1* Form1;

// The listing callback of the mirror build: one placeholder per phone file.
bool MirrorFileFound(const TP2KFile& AFile);
// A placeholder of Size + 2 bytes: the path's characters (cut to Size), zero
// filler up to Size, then CR LF. Throws FileError on any failure.
void CreatePlaceholderFile(IFileSystem& Files, const std::string& Path, std::int32_t Size);
// The progress callback of an upload: drives Form2 and lets messages run.
bool CopyProgress(std::int32_t ADone, std::int32_t ATotal);
// Deletes the folder D (no trailing backslash) and everything in it; a link
// inside is removed itself, never followed, and a file system mounted inside
// is never entered. Files named in stay are left where they are. Always true.
bool DeleteTree(IFileSystem& Files, IDialogs& Dialogs, const std::string& D,
                const std::set<std::string>* stay = nullptr);
// The label text of CopyProgress, UTF-8.
std::string CopyProgressCaption(std::int32_t ADone, std::int32_t ATotal);

}  // namespace korvane
