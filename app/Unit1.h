#pragma once
// Form1, the main window: it owns every component of the program and its
// methods are their event handlers (mirror build on arrival, upload of new
// mirror files, teardown on removal, the mode-switch poll). The handlers
// keep the order of the steps, the re-entrance guards and what the user is
// shown; the mirror's own work is done by its parts (app/MirrorBuild.h,
// app/MirrorUploads.h, app/MirrorTeardown.h, app/PlaceholderRecord.h), and
// its layout is known in app/MirrorPaths.h alone.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MirrorBuild.h"
#include "app/MirrorTeardown.h"
#include "app/MirrorUploads.h"
#include "app/PlaceholderRecord.h"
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

    // The mirror's build (MirrorFileFound hands it every listed file) and
    // its uploads.
    MirrorBuild& Build() { return FBuild; }
    MirrorUploads& Uploads() { return *FUploads; }

    // The mirror's one door to the phone's files while a mirror stands (none
    // before a build and after a teardown): other users of the phone's files
    // go through it too, taking their turns by its lease.
    const std::shared_ptr<files::ItemFiles>& PhoneFiles() const { return FPhoneFiles; }

    // The build's folder list, in the order the listing found the folders.
    const std::vector<std::string>& ListedFolders() const { return FBuild.ListedFolders(); }
    // True while a batch of uploads runs; files reported meanwhile wait in order.
    bool Uploading() const { return FUploading; }
    // True while a mirror build runs; arrivals and files reported meanwhile
    // wait for its end.
    bool Building() const { return FBuilding; }
    std::size_t PendingUploads() const { return FUploads->Pending(); }
    // Where the last teardown kept the user's files, and how many.
    const std::string& KeptFolder() const { return FTeardown.KeptFolder(); }
    int KeptFiles() const { return FTeardown.KeptFiles(); }

    // Lets pending messages run during a long listing or a slow command, at
    // most every few dozen milliseconds or files: the program stays alive,
    // and a removal ends the build at once.
    void LetMessagesRun();

private:
    void RunBuild();
    void BuildMirror();
    // The notices of a build whose listing ended: what failed, or ready.
    void BuildNotices(bool volumesRead, const MirrorBuild::Listing& listing, bool watching);
    void FolderRenamed(const std::string& Path1, const std::string& Path2);
    // A file the phone cannot hold under its name is told at once, by its
    // real name and why, in a balloon and the phone's debug event.
    void TellRefused(const std::string& drivePath);
    // A file the served files sent to the phone gets its placeholder.
    void PlaceholderForServed(const std::string& phonePath, std::uint32_t size);
    // What the served files deleted, moved, made or removed on the phone the
    // mirror follows: only its own placeholders go or move, and a folder goes
    // only when nothing is left in it; a file of the user's stays.
    void PlaceholderGoneForServed(const std::string& phonePath);
    void PlaceholderMovedForServed(const std::string& from, const std::string& to, std::uint32_t size);
    void FolderMadeForServed(const std::string& phoneFolder);
    void FolderRemovedForServed(const std::string& phoneFolder);
    // Every phone item waits for its replies with the message loop turning.
    void TurnTheLoopInWaits();
    // Why a mirror goes: the leftover of a killed run at the start, the
    // phone's removal, or a phone that stopped answering on the bus.
    enum class MirrorEnd { Leftover, Removed, Silent };
    void TearDownMirror(MirrorEnd why);
    // After a failed upload: a phone that stopped answering more often than
    // resets bring it back counts as gone, and its mirror goes as at an unplug.
    bool PhoneGaveUp();
    void RunUploads();
    // The batch waits for a served request to free the phone, then goes.
    void WaitForPhone();
    void Balloon(const std::string& text, BalloonIcon icon);
    // A notice for the end of the build under way (joined to its last balloon).
    void CarryNotice(const std::string& notice);
    void ShowCarriedNotice();
    void RunPendingArrival();
    // What keeps the phone from opening, as the system tells it, else as the
    // phone item does.
    std::string WhyPhoneWillNotOpen(const TMotoP2KModemItem& phone) const;

    IApplication& FApp;
    Platform& FPlatform;

    // The mirror's parts, each in a file of its own. The record is what
    // Korvane wrote as placeholders and what reached the phone.
    PlaceholderRecord FRecord;
    MirrorBuild FBuild;
    // Made with the phone component it uploads to.
    std::unique_ptr<MirrorUploads> FUploads;
    MirrorTeardown FTeardown;

    // The phone's files of the mirror under way: its build, its uploads and
    // the served files all reach the phone through this one door; none
    // before a build and after a teardown.
    std::shared_ptr<files::ItemFiles> FPhoneFiles;

    // Re-entrance guards: boxes and the upload's progress callback let
    // device changes and notifications run in the middle of a handler. Each
    // is set by a Guard for the handler's extent, so a throw cannot leave
    // it set.
    bool FUploading = false;
    bool FBuilding = false;
    bool FTearingDown = false;
    bool FArrivalPending = false;
    bool FWaitingForPhone = false;
    // What the phone's lease calls back holds on to this only while it lives.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    // Counts teardowns, so a build whose box let one run knows its mirror is gone.
    std::uint64_t FTeardowns = 0;
    std::string FCarriedNotice;
    // When LetMessagesRun last let them run, and how often it was asked since.
    std::uint32_t FLastTurn = 0;
    std::uint32_t FCallsSinceTurn = 0;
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
