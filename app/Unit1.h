#pragma once
// Form1, the main window: it owns every component of the program and its
// methods are their event handlers (mirror build on arrival, upload of new
// mirror files, teardown on removal, the mode-switch poll).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Gui.h"
#include "platform/Platform.h"
#include "p2k/MotoP2KMode.h"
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

    // What the free functions of this unit reach through Form1.
    Platform& GetPlatform() { return FPlatform; }
    IApplication& Application() { return FApp; }
    // Notes a folder for the notifier (step 4 of MirrorFileFound).
    void AddWatchedFolder(const std::string& folder, char volume);
    // From Begin to End (a build's listing) the text of the folder list is
    // kept as AddWatchedFolder lets it grow, instead of being joined anew
    // for every listed file; the rule it is searched by stays the same.
    void BeginWatchedFolders();
    void EndWatchedFolders();

    // True while an upload runs; files reported meanwhile wait in order.
    bool Uploading() const { return FUploading; }
    std::size_t PendingUploads() const { return FUploadQueue.size(); }

private:
    void BuildMirror();
    void TearDownMirror();
    void RunUploads();
    void UploadOne(const std::string& drivePath);
    void Balloon(const std::string& text, BalloonIcon icon);
    void RunPendingArrival();

    IApplication& FApp;
    Platform& FPlatform;

    // Re-entrance guards: boxes and the upload's progress callback let
    // device changes and notifications run in the middle of a handler.
    std::deque<std::string> FUploadQueue;
    bool FUploading = false;
    bool FTearingDown = false;
    bool FArrivalPending = false;
    // The notifier's folder limit was reached during the build; the volume
    // roots, watched recursively, then stand for all the folders.
    bool FFolderOverflow = false;
    std::set<char> FListedVolumes;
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
// inside is removed itself, never followed. Always true.
bool DeleteTree(IFileSystem& Files, IDialogs& Dialogs, const std::string& D);
// The label text of CopyProgress, UTF-8.
std::string CopyProgressCaption(std::int32_t ADone, std::int32_t ATotal);

}  // namespace korvane
