// The phone goes away, stalls or fails right after each single command of a
// mirror build and of an upload, one command index after the other. Nothing
// crashes, the transport's waits bound the time spent (on the fake clock),
// nothing is written outside the mirror, the uploaded file is only read, and
// the phone never keeps more than a beginning of it without a notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "HostileWorld.h"
#include "app/Texts.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

enum class Fault { Unplug, Stall, Fail };
const char* Name(Fault f) {
    return f == Fault::Unplug ? "unplug after" : f == Fault::Stall ? "stall of" : "failure of";
}

void Inject(emu::FaultPlan& plan, Fault fault, int command) {
    plan = {};
    if (fault == Fault::Unplug) plan.UnplugAfterCommand = command;
    if (fault == Fault::Stall) plan.StallCommandNumber = command;
    if (fault == Fault::Fail) plan.FailCommandNumber = command;
}

// One exchange at its worst: write, polls up to the deadline and one more
// blocking poll, the pause, the reply read.
constexpr std::uint64_t kWorstExchangeMs = 5000 + 2000 + 5000 + 1 + 5000;
// Every transfer of the emulated bus costs this much of the fake clock.
constexpr std::uint64_t kTransferMs = 1;

const std::vector<std::pair<std::string, std::size_t>> kFiles = {
    {"/a/mobile/picture/sun.jpg", 1000},
    {"/a/mobile/moon.jpg", 5},
    {"/a/x1", 1},
    {"/a/x2", 2},
    {"/a/x3", 3},
    {"/a/x4", 4},
    {"/b/d/f.txt", 10},
    {"/c/note.txt", 0},
};

// The time a run may take: at most one faulty exchange at its worst, and the
// transfers themselves.
void ExpectBoundedTime(AppWorld& world, std::uint64_t startMicros, int transfersBefore, const std::string& what) {
    const std::uint64_t elapsedMs = (world.Clock.Micros() - startMicros) / 1000;
    const auto transfers = static_cast<std::uint64_t>(world.Bus.IoControlCount() - transfersBefore);
    EXPECT_LE(elapsedMs, kWorstExchangeMs + transfers * kTransferMs + 100) << what;
}

// What a build of kFiles says when command n fails: the commands are the
// close of a file an earlier owner may have left open (refused when none
// is: the build goes on), the volumes, the search of /a and its two
// batches, then a search and a batch for /b and for /c.
std::string FailedListingNotice(int n) {
    if (n == 1) return texts::kFileSystemReady;
    if (n == 2) return texts::kVolumesNotRead;
    return std::string(texts::kListingFailed) + (n <= 5 ? "/a" : n <= 7 ? "/b" : "/c");
}

TEST(UnplugEveryCommand, MirrorBuild) {
    int commands = 0;
    {
        AppWorld world;
        world.Start();
        auto& phone = world.Plug(PhoneWith(kFiles));
        world.Process();
        commands = phone.CommandsReceived();
        ASSERT_EQ(commands, 9);
    }
    for (Fault fault : {Fault::Unplug, Fault::Stall, Fault::Fail}) {
        for (int n = 1; n <= commands; ++n) {
            const std::string what = std::string(Name(fault)) + " command " + std::to_string(n);
            AppWorld world;
            world.Start();
            auto& phone = world.Plug(PhoneWith(kFiles));
            Inject(phone.Faults(), fault, n);
            const std::uint64_t start = world.Clock.Micros();
            world.Process();

            ExpectBoundedTime(world, start, 0, what);
            EXPECT_EQ(OutsideTheMirror(world), std::vector<std::string>{}) << what;
            if (fault == Fault::Unplug) {
                // The build ended with the phone; the removal took the mirror, no folder list shown.
                EXPECT_EQ(world.App.Boxes.Boxes.size(), 0u) << what;
                EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{}) << what;
                EXPECT_FALSE(world.Main->ShellNotify1->Active()) << what;
                EXPECT_FALSE(world.Dos.HostTargetOf('x').has_value()) << what;
                EXPECT_EQ(BalloonTexts(world).back(), texts::kPhoneRemoved) << what;
            } else {
                // What was read is shown; the volume that failed is named, and nothing is called ready.
                EXPECT_EQ(world.App.Boxes.Boxes.size(), 1u) << what;
                const auto balloons = BalloonTexts(world);
                EXPECT_EQ(balloons.back(), FailedListingNotice(n)) << what;
                EXPECT_EQ(std::count(balloons.begin(), balloons.end(), std::string(texts::kFileSystemReady)),
                          n == 1 ? 1 : 0)
                    << what;
            }
        }
    }
}

TEST(UnplugEveryCommand, Upload) {
    const std::string source = Pattern(2500);  // open, three blocks, close
    constexpr int kUploadCommands = 5;
    for (Fault fault : {Fault::Unplug, Fault::Stall, Fault::Fail}) {
        for (int k = 1; k <= kUploadCommands; ++k) {
            const std::string what = std::string(Name(fault)) + " upload command " + std::to_string(k);
            AppWorld world;
            world.Start();
            auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
            world.Process();
            world.Copy->SetVisible(false);
            Inject(phone.Faults(), fault, phone.CommandsReceived() + k);

            // The source also has a name outside the mirror, to see it whole after the teardown.
            WriteHostFile(world.Host("drives/a/mobile/new.jpg"), source);
            fs::create_directories(world.Host("outside"));
            fs::create_hard_link(world.Host("drives/a/mobile/new.jpg"), world.Host("outside/new.jpg"));
            const std::size_t balloons = world.App.Tray->Balloons.size();
            const std::uint64_t start = world.Clock.Micros();
            const int transfers = world.Bus.IoControlCount();
            world.Notify("x:\\mobile\\new.jpg");

            ExpectBoundedTime(world, start, transfers, what);
            EXPECT_FALSE(world.Main->Uploading()) << what;
            EXPECT_EQ(ReadHostFile(world.Host("outside/new.jpg")), source) << what;
            EXPECT_EQ(OutsideTheMirror(world, {"outside", "drives/" + std::string(texts::kKeptFolderName)}),
                      std::vector<std::string>{})
                << what;
            const auto onPhone = PhoneFile(phone, "/a/mobile/new.jpg");
            if (onPhone) {
                EXPECT_TRUE(source.starts_with(*onPhone)) << what;
            }
            const std::vector<std::string> all = BalloonTexts(world);
            const std::vector<std::string> notices(all.begin() + static_cast<std::ptrdiff_t>(balloons), all.end());
            const bool notCopied =
                std::count(notices.begin(), notices.end(),
                           std::string(texts::kNotCopied) + world.Host("drives/a/mobile/new.jpg")) == 1;
            EXPECT_TRUE(onPhone == source || notCopied) << what;
            if (fault == Fault::Unplug) {
                // The mirror is gone; a file that did not reach the phone is kept, whole.
                for (const char* volume : {"drives/a", "drives/b", "drives/c"})
                    EXPECT_FALSE(HostExists(world.Host(volume))) << what;
                if (onPhone != source) {
                    EXPECT_EQ(ReadHostFile(world.Files.ResolvePath(world.Main->KeptFolder()) + "/x/mobile/new.jpg"),
                              source)
                        << what;
                }
                // A file whose close the phone never confirmed is kept, even
                // where the phone kept every byte of it.
                EXPECT_EQ(world.Main->KeptFiles(), notCopied ? 1 : 0) << what;
                EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                                        [](const std::string& n) { return n.starts_with(texts::kPhoneRemoved); }),
                          1)
                    << what;
            }
        }
    }
}

// A file the phone never confirmed closing is not reported as copied,
// whatever part of it the phone kept.
TEST(UnplugEveryCommand, AFailedCloseIsNotReportedAsACopiedFile) {
    for (Fault fault : {Fault::Unplug, Fault::Stall, Fault::Fail}) {
        AppWorld world;
        world.Start();
        auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
        world.Process();
        world.Copy->SetVisible(false);
        // Open, three blocks: the close is the command after them (an unplug
        // right after the last block takes it away).
        const int lastBlock = phone.CommandsReceived() + 4;
        Inject(phone.Faults(), fault, fault == Fault::Unplug ? lastBlock : lastBlock + 1);
        WriteHostFile(world.Host("drives/a/mobile/new.jpg"), Pattern(2500));
        world.Notify("x:\\mobile\\new.jpg");

        // Only an unplug can leave bytes under the name (the next connection
        // removes them through the record); a refused or stalled close is
        // cleaned up at once.
        if (fault != Fault::Unplug) {
            EXPECT_EQ(PhoneFile(phone, "/a/mobile/new.jpg"), std::nullopt) << Name(fault);
        }
        const auto texts = BalloonTexts(world);
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             std::string(texts::kNotCopied) + world.Host("drives/a/mobile/new.jpg")),
                  1)
            << Name(fault);
    }
}

}  // namespace
}  // namespace korvane::testing
