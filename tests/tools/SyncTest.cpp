// korvane-p2k sync both ways, put's safe replace and the check of phone paths
// against the phone's own volumes, over the in-process emulated bus.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/ToolFixture.h"

namespace korvane {
namespace {

using namespace tooltests;

using Files = std::map<std::string, std::vector<std::uint8_t>>;

class Sync : public Tool {
protected:
    void SetUp() override {
        FRecordFolder = "\\state";
        FFiles.Folders.insert(FRecordFolder);
    }

    // Every phone file below folder, by its name below it (UTF-8).
    static Files PhoneFiles(emu::EmulatedPhone& phone, const std::string& folder) {
        Files files;
        const std::string prefix = Utf8ToCp1251(folder) + "/";
        for (const auto& file : phone.Storage().Search(prefix.substr(0, 3), "*"))
            if (file.Name.rfind(prefix, 0) == 0)
                files[Cp1251ToUtf8(file.Name.substr(prefix.size()))] = *phone.Storage().Read(file.Name);
        return files;
    }

    // Every local file below folder (as typed), by its name below it (UTF-8).
    Files LocalFiles(const std::string& folder) const {
        Files files;
        const std::string prefix = Local(folder) + "\\";
        for (const auto& [path, content] : FFiles.Files) {
            if (path.rfind(prefix, 0) != 0) continue;
            std::string name = path.substr(prefix.size());
            std::replace(name.begin(), name.end(), '\\', '/');
            files[Cp1251ToUtf8(name)] = content;
        }
        return files;
    }

    void PutLocal(const std::string& folder, const Files& files) {
        for (const auto& [name, content] : files) {
            const std::string path = Local(folder + "/" + name);
            FFiles.ForceDirectories(path.substr(0, path.rfind('\\')));
            FFiles.Files[path] = content;
        }
    }

    static void PutPhone(emu::EmulatedPhone& phone, const std::string& folder, const Files& files) {
        // The folders as the phone keeps them: made, and there until removed.
        for (const auto& [name, content] : files) {
            const std::string path = Utf8ToCp1251(folder + "/" + name);
            for (std::size_t slash = path.find('/', 3); slash != std::string::npos; slash = path.find('/', slash + 1))
                phone.Storage().CreateFolder(path.substr(0, slash));
            phone.Storage().Write(path, content);
        }
    }

    // The phone's counts of the requests that change its files.
    static int Changes(emu::EmulatedPhone& phone) {
        int changes = 0;
        for (const std::uint16_t opcode :
             {emu::kFsacOpen, emu::kFsacWrite, emu::kFsacDelete, emu::kFsacCreateFolder, emu::kFsacRemoveFolder})
            changes += phone.FsacRequests(opcode);
        return changes;
    }
};

int Lines(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(Sync, AHundredFilesThenOneChangedSendsThatOne) {
    auto& phone = AddPhone(PhoneMode::P2K);
    Files tree;
    for (int folder = 0; folder < 10; ++folder)
        for (int file = 0; file < 10; ++file)
            tree["Папка " + std::to_string(folder) + "/f" + std::to_string(file) + ".bin"] =
                Pattern(100 + static_cast<std::size_t>(folder * 10 + file), static_cast<unsigned>(folder * 10 + file));
    PutLocal("src", tree);

    const Result first = Run({"sync", "src", "/a/Синхро"});
    ASSERT_EQ(first.Status, tool::kExitOk) << first.Err;
    EXPECT_EQ(Lines(first.Out, " -> /a/Синхро/"), 100);
    EXPECT_TRUE(Contains(first.Out, "100 files, 14950 bytes uploaded in ")) << first.Out;
    EXPECT_TRUE(Contains(first.Out, "; 0 unchanged, 0 deleted\n")) << first.Out;
    EXPECT_EQ(PhoneFiles(phone, "/a/Синхро"), tree);

    const int opens = phone.FsacRequests(emu::kFsacOpen);
    const Result same = Run({"sync", "src/", "/a/Синхро/"});
    EXPECT_EQ(same.Status, tool::kExitOk) << same.Err;
    EXPECT_EQ(phone.FsacRequests(emu::kFsacOpen), opens);
    EXPECT_TRUE(Contains(same.Out, "0 files, 0 bytes uploaded in ")) << same.Out;
    EXPECT_TRUE(Contains(same.Out, "; 100 unchanged, 0 deleted\n")) << same.Out;

    // The same size, other bytes: only the record's hash tells it apart.
    const std::string changed = "Папка 4/f2.bin";
    tree[changed] = Pattern(tree[changed].size(), 99);
    PutLocal("src", {{changed, tree[changed]}});
    const int writes = phone.FsacRequests(emu::kFsacWrite);
    const Result one = Run({"sync", "src", "/a/Синхро"});
    EXPECT_EQ(one.Status, tool::kExitOk) << one.Err;
    EXPECT_EQ(one.Out.substr(0, one.Out.find('\n') + 1),
              "src/Папка 4/f2.bin -> /a/Синхро/Папка 4/f2.bin (142 bytes)\n");
    EXPECT_TRUE(Contains(one.Out, "1 file, 142 bytes uploaded in ")) << one.Out;
    EXPECT_TRUE(Contains(one.Out, "; 99 unchanged, 0 deleted\n")) << one.Out;
    // One file: written beside the old one, then under its name.
    EXPECT_EQ(phone.FsacRequests(emu::kFsacOpen), opens + 2);
    EXPECT_EQ(phone.FsacRequests(emu::kFsacWrite), writes + 2);
    EXPECT_EQ(PhoneFiles(phone, "/a/Синхро"), tree);
}

// The same two sides synced each way with each set of options; what each
// side holds afterwards.
struct SyncCase {
    const char* Name;
    std::vector<std::string> Args;
    Files Phone;  // below /a/t afterwards
    Files Local;  // below t afterwards
    std::vector<std::string> Said;
};

const std::vector<std::uint8_t> kKeep = {1, 2, 3}, kOld = {4, 4}, kNew = {5, 5, 5, 5}, kLocalOnly = {6}, kDeep = {7},
                                kPhoneOnly = {8}, kGone = {9}, kFar = {10};
const Files kLocalBefore = {
    {"keep.txt", kKeep}, {"changed.txt", kNew}, {"only-local.txt", kLocalOnly}, {"sub/deep.txt", kDeep}};
const Files kPhoneBefore = {
    {"keep.txt", kKeep}, {"changed.txt", kOld}, {"only-phone.txt", kPhoneOnly}, {"gone/old.txt", kGone}};

Files Merged(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

class SyncBothWays : public Sync, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncBothWays, CopiesWhatDiffersAndDeletesOnlyWithDelete) {
    const SyncCase& c = GetParam();
    auto& phone = AddPhone(PhoneMode::P2K);
    PutPhone(phone, "/a/t", kPhoneBefore);
    PutLocal("t", kLocalBefore);
    // A linked folder inside LOCALDIR leads elsewhere: neither read nor touched.
    FFiles.Folders.insert(Local("t/linked"));
    FFiles.Links.insert(Local("t/linked"));
    FFiles.Files[Local("t/linked/far.bin")] = kFar;

    const Result r = Run(c.Args);
    EXPECT_EQ(r.Status, tool::kExitOk) << r.Err;
    EXPECT_EQ(PhoneFiles(phone, "/a/t"), c.Phone);
    EXPECT_EQ(LocalFiles("t"), Merged(c.Local, {{"linked/far.bin", kFar}}));
    for (const auto& said : c.Said) EXPECT_TRUE(Contains(r.Out, said)) << said << "\n" << r.Out;
    EXPECT_TRUE(Contains(r.Err, "skipped t/linked: a linked folder")) << r.Err;
    const bool emptied = c.Phone.count("gone/old.txt") == 0;
    EXPECT_EQ(phone.Storage().IsFolder("/a/t/gone"), !emptied);
    EXPECT_EQ(FFiles.Folders.count(Local("t/sub")) != 0, c.Local.count("sub/deep.txt") != 0);
}

const Files kAfterUpload = Merged(kLocalBefore, {{"only-phone.txt", kPhoneOnly}, {"gone/old.txt", kGone}});
const Files kAfterDownload = Merged(kPhoneBefore, {{"only-local.txt", kLocalOnly}, {"sub/deep.txt", kDeep}});

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncBothWays,
    ::testing::Values(
        SyncCase{"ToPhone",
                 {"sync", "t", "/a/t"},
                 kAfterUpload,
                 kLocalBefore,
                 {"t/changed.txt -> /a/t/changed.txt (4 bytes)\n", "t/sub/deep.txt -> /a/t/sub/deep.txt (1 bytes)\n",
                  "4 files, 9 bytes uploaded"}},
        SyncCase{"ToPhoneDeleting",
                 {"sync", "--delete", "t", "/a/t"},
                 kLocalBefore,
                 kLocalBefore,
                 {"deleted /a/t/gone/old.txt\n", "deleted /a/t/only-phone.txt\n", "removed /a/t/gone\n",
                  "; 0 unchanged, 2 deleted\n"}},
        SyncCase{
            "ToPhoneDryRun",
            {"sync", "--dry-run", "--delete", "t", "/a/t"},
            kPhoneBefore,
            kLocalBefore,
            {"would upload t/only-local.txt -> /a/t/only-local.txt (1 bytes)\n", "would delete /a/t/only-phone.txt\n",
             "would remove /a/t/gone\n", "4 files, 9 bytes to upload; 0 unchanged, 2 to delete (a dry run"}},
        SyncCase{"FromPhone",
                 {"sync", "--from-phone", "/a/t", "t"},
                 kPhoneBefore,
                 kAfterDownload,
                 {"/a/t/changed.txt -> t/changed.txt (2 bytes)\n", "/a/t/gone/old.txt -> t/gone/old.txt (1 bytes)\n",
                  "3 files, 4 bytes downloaded", "; 1 unchanged, 0 deleted\n"}},
        SyncCase{"FromPhoneDeleting",
                 {"sync", "--delete", "--from-phone", "/a/t", "t"},
                 kPhoneBefore,
                 kPhoneBefore,
                 {"deleted t/only-local.txt\n", "deleted t/sub/deep.txt\n", "removed t/sub\n",
                  "; 1 unchanged, 2 deleted\n"}},
        SyncCase{"FromPhoneDryRun",
                 {"sync", "--from-phone", "--delete", "--dry-run", "/a/t", "t"},
                 kPhoneBefore,
                 kLocalBefore,
                 {"would download /a/t/only-phone.txt -> t/only-phone.txt (1 bytes)\n", "would delete t/sub/deep.txt\n",
                  "would remove t/sub\n", "3 files, 4 bytes to download; 1 unchanged, 2 to delete (a dry run"}}),
    [](const ::testing::TestParamInfo<SyncCase>& each) { return std::string(each.param.Name); });

TEST_F(Sync, DeletingKeepsWhatThePhoneHoldsUnderALinkedFoldersName) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutPhone(phone, "/a/t", {{"keep.txt", kKeep}, {"linked/near.bin", kDeep}, {"linked/deeper/x.bin", kOld}});
    PutLocal("t", {{"keep.txt", kKeep}});
    // The linked folder is skipped, not missing: --delete leaves its phone side alone.
    FFiles.Folders.insert(Local("t/linked"));
    FFiles.Links.insert(Local("t/linked"));
    FFiles.Files[Local("t/linked/far.bin")] = kFar;

    const Result r = Run({"sync", "--delete", "t", "/a/t"});
    EXPECT_EQ(r.Status, tool::kExitOk) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "skipped t/linked: a linked folder")) << r.Err;
    EXPECT_EQ(PhoneFiles(phone, "/a/t"),
              (Files{{"keep.txt", kKeep}, {"linked/near.bin", kDeep}, {"linked/deeper/x.bin", kOld}}));
    EXPECT_TRUE(phone.Storage().IsFolder("/a/t/linked/deeper"));
}

TEST_F(Sync, ADryRunAsksThePhoneNothingThatChangesIt) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutPhone(phone, "/a/t", kPhoneBefore);
    PutLocal("t", kLocalBefore);
    for (const auto& args : {std::vector<std::string>{"sync", "--dry-run", "--delete", "t", "/a/t"},
                             {"sync", "--from-phone", "--dry-run", "--delete", "/a/t", "t"},
                             {"sync", "--from-phone", "--dry-run", "/a/t", "new"}}) {
        const auto before = FFiles.Files;
        const auto folders = FFiles.Folders;
        EXPECT_EQ(Run(args).Status, tool::kExitOk);
        EXPECT_EQ(Changes(phone), 0);
        EXPECT_EQ(FFiles.Files, before);
        EXPECT_EQ(FFiles.Folders, folders);
    }
}

// A name that is a file on one side and a folder on the other is told as
// what it is, the same in a dry run and a real one, both ways; the other
// files go on as ever.
TEST_F(Sync, AFileAgainstAFolderOfTheSameNameIsToldAsWhatItIs) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutPhone(phone, "/a/t", {{"Фото/in.jpg", Pattern(10, 1)}, {"sub", Pattern(11, 2)}});
    PutLocal("t", {{"Фото", Pattern(12, 3)}, {"sub/x.bin", Pattern(13, 4)}, {"ok.bin", Pattern(14, 5)}});
    PutLocal("back", {{"Фото", Pattern(15, 6)}});
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Told;
    } cases[] = {
        {{"sync", "t", "/a/t"},
         {"skipped t/Фото: the phone has a folder of that name, /a/t/Фото",
          "skipped t/sub/x.bin: the phone has a file where its folder would be, /a/t/sub"}},
        {{"sync", "--from-phone", "/a/t", "back"},
         {"skipped /a/t/Фото/in.jpg: back/Фото is a file where the phone has a folder"}},
    };
    for (const auto& c : cases) {
        for (const bool dry : {true, false}) {
            std::vector<std::string> args = c.Args;
            if (dry) args.insert(args.begin() + 1, "--dry-run");
            const Result r = Run(args);
            EXPECT_EQ(r.Status, tool::kExitFailure) << ::testing::PrintToString(args);
            for (const auto& told : c.Told) EXPECT_TRUE(Contains(r.Err, told)) << r.Err;
            EXPECT_FALSE(Contains(r.Err, "refused by the phone")) << r.Err;
        }
    }
    EXPECT_EQ(PhoneFiles(phone, "/a/t"),
              (Files{{"Фото/in.jpg", Pattern(10, 1)}, {"sub", Pattern(11, 2)}, {"ok.bin", Pattern(14, 5)}}));
    EXPECT_EQ(LocalFiles("back"),
              (Files{{"Фото", Pattern(15, 6)}, {"ok.bin", Pattern(14, 5)}, {"sub", Pattern(11, 2)}}));
}

// With --delete a phone file where a local folder is goes first, and the
// folder's files follow it in the same run; one the phone will not delete
// keeps them out, told as such.
TEST_F(Sync, DeleteClearsAPhoneFileInTheWayOfALocalFolder) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutLocal("t", {{"sub/x.bin", Pattern(13, 4)}, {"ok.bin", Pattern(14, 5)}});
    PutPhone(phone, "/a/t", {{"sub", Pattern(11, 2)}});
    const Result dry = Run({"sync", "--dry-run", "--delete", "t", "/a/t"});
    EXPECT_EQ(dry.Status, tool::kExitOk) << dry.Err;
    EXPECT_TRUE(Contains(dry.Out, "would delete /a/t/sub\n")) << dry.Out;
    EXPECT_TRUE(Contains(dry.Out, "would upload t/sub/x.bin -> /a/t/sub/x.bin (13 bytes)\n")) << dry.Out;
    EXPECT_EQ(Changes(phone), 0);

    phone.Faults().RefuseDeleteOf = "/a/t/sub";
    const Result refused = Run({"sync", "--delete", "t", "/a/t"});
    EXPECT_EQ(refused.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(refused.Err, "skipped t/sub/x.bin: the phone kept a file where its folder would be, /a/t/sub"))
        << refused.Err;
    EXPECT_FALSE(Contains(refused.Err, "has room")) << refused.Err;
    EXPECT_EQ(PhoneFiles(phone, "/a/t"), (Files{{"sub", Pattern(11, 2)}, {"ok.bin", Pattern(14, 5)}}));

    phone.Faults().RefuseDeleteOf.reset();
    const Result r = Run({"sync", "--delete", "t", "/a/t"});
    EXPECT_EQ(r.Status, tool::kExitOk) << r.Err;
    EXPECT_EQ(PhoneFiles(phone, "/a/t"), (Files{{"sub/x.bin", Pattern(13, 4)}, {"ok.bin", Pattern(14, 5)}}));
}

// The phone lists files only: a phone folder that is not there and an empty
// one look the same, so --delete from it empties nothing.
TEST_F(Sync, DeletingAfterAnEmptyPhoneFolderIsRefused) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutLocal("t", kLocalBefore);
    const Result r = Run({"sync", "--from-phone", "--delete", "/a/Musci", "t"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "nothing on the phone under /a/Musci, and --delete would delete every file in t"))
        << r.Err;
    EXPECT_EQ(LocalFiles("t"), kLocalBefore);
    EXPECT_EQ(Changes(phone), 0);
}

// A run cut off by an unplug at any point, then a run on the phone plugged
// in again: every file whole, under its own name, and nothing else.
TEST_F(Sync, ARunCutByAnUnplugIsFinishedByTheNext) {
    const Files tree = {{"1.bin", Pattern(3000, 1)},
                        {"2.bin", Pattern(5000, 2)},
                        {"d/3.bin", Pattern(2500, 3)},
                        {"d/4.bin", Pattern(10, 4)}};
    PutLocal("src", tree);
    std::set<std::string> seen;  // what the cuts left for the next run to mend
    for (int cut = 4; cut <= 40; cut += 3) {
        SCOPED_TRACE("unplugged after command " + std::to_string(cut));
        // Each cut starts afresh: no record, no copy from the cut before.
        std::erase_if(FFiles.Files, [](const auto& file) {
            return file.first.rfind("\\state\\", 0) == 0 || file.first.rfind(Local("back") + "\\", 0) == 0;
        });
        auto& phone = AddPhone(PhoneMode::P2K);
        // One file there already, older and longer: it is replaced.
        phone.Storage().Write("/a/s/2.bin", Pattern(7000, 9));
        phone.Faults().UnplugAfterCommand = cut;
        const Result cutRun = Run({"sync", "src", "/a/s"});
        phone.Faults().UnplugAfterCommand.reset();
        phone.Plug(PhoneMode::P2K);
        const Result rerun = Run({"sync", "src", "/a/s"});
        EXPECT_EQ(rerun.Status, tool::kExitOk) << rerun.Err;
        if (Contains(cutRun.Err, "unplugged during the upload")) seen.insert("a cut upload");
        if (Contains(rerun.Err, "an upload that was cut off left only part of it there")) seen.insert("a part");
        if (Contains(rerun.Out, "left by a replace that was cut off")) seen.insert("a replace's copy");
        EXPECT_EQ(PhoneFiles(phone, "/a/s"), tree);
        phone.Unplug();

        // The other way, from a phone that holds the tree.
        auto& source = AddPhone(PhoneMode::P2K);
        PutPhone(source, "/a/s", tree);
        source.Faults().UnplugAfterCommand = cut;
        Run({"sync", "--from-phone", "/a/s", "back"});
        source.Faults().UnplugAfterCommand.reset();
        // Whatever arrived before the cut is whole.
        for (const auto& [name, content] : LocalFiles("back")) EXPECT_EQ(content, tree.at(name)) << name;
        source.Plug(PhoneMode::P2K);
        const Result back = Run({"sync", "--from-phone", "/a/s", "back"});
        EXPECT_EQ(back.Status, tool::kExitOk) << back.Err;
        EXPECT_EQ(LocalFiles("back"), tree);
        source.Unplug();
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a cut upload", "a part", "a replace's copy"}));
}

// A record deleted or damaged between runs: the files of the same size are
// sent again, nothing fails, and the run after sends nothing.
TEST_F(Sync, ALostRecordOnlyCostsAResend) {
    const Files tree = {{"a.bin", Pattern(2000, 1)}, {"b/c.bin", Pattern(300, 2)}};
    PutLocal("src", tree);
    for (const bool damaged : {false, true}) {
        auto& phone = AddPhone(PhoneMode::P2K);
        ASSERT_EQ(Run({"sync", "src", "/a/s"}).Status, tool::kExitOk);
        std::vector<std::string> records;
        for (const auto& [path, content] : FFiles.Files)
            if (path.rfind("\\state\\", 0) == 0) records.push_back(path);
        ASSERT_EQ(records.size(), 1u);
        if (damaged)
            FFiles.Files[records[0]] = {'x', '\n', 0xFF, 0};
        else
            FFiles.Files.erase(records[0]);

        const Result again = Run({"sync", "src", "/a/s"});
        EXPECT_EQ(again.Status, tool::kExitOk) << again.Err;
        EXPECT_TRUE(Contains(again.Out, "2 files, 2300 bytes uploaded")) << again.Out;
        EXPECT_EQ(PhoneFiles(phone, "/a/s"), tree);
        const int opens = phone.FsacRequests(emu::kFsacOpen);
        EXPECT_TRUE(Contains(Run({"sync", "src", "/a/s"}).Out, "; 2 unchanged, 0 deleted"));
        EXPECT_EQ(phone.FsacRequests(emu::kFsacOpen), opens);
        // From the phone, the same sizes are the same files.
        PutLocal("dst", tree);
        EXPECT_TRUE(Contains(Run({"sync", "--from-phone", "/a/s", "dst"}).Out, "; 2 unchanged, 0 deleted"));
        phone.Unplug();
    }
}

// Names the phone gives never lead outside LOCALDIR; names that cannot be
// local names here are named and skipped.
TEST_F(Sync, PhoneNamesThatCannotBeLocalNamesAreSkipped) {
    auto& phone = AddPhone(PhoneMode::P2K);
    PutPhone(phone, "/a/d", {{"ok.txt", {0x41}}, {"con.txt", {2}}, {"aux/x", {3}}});
    FWindowsNames = true;
    const Result r = Run({"sync", "--from-phone", "--delete", "/a/d", "out"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "skipped /a/d/con.txt: its name cannot be a local file name")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "skipped /a/d/aux/x: its name cannot be a local file name")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "2 files failed")) << r.Err;
    EXPECT_EQ(LocalFiles("out"), (Files{{"ok.txt", {0x41}}}));
}

// put -f over a file on the phone, cut off by an unplug at any point: the
// old file stays, or the new content stands complete beside it, or the new
// file is in place; never neither, and the message says which.
TEST_F(Sync, AReplaceCutByAnUnplugKeepsTheOldFileOrTheNewContent) {
    const auto old = Pattern(3000, 1);
    const auto fresh = Pattern(4500, 2);
    FFiles.Files[Local("x.bin")] = fresh;
    bool oldSeen = false, besideSeen = false;
    for (int cut = 3; cut <= 40; ++cut) {
        SCOPED_TRACE("unplugged after command " + std::to_string(cut));
        auto& phone = AddPhone(PhoneMode::P2K);
        phone.Storage().Write("/a/x.bin", old);
        phone.Faults().UnplugAfterCommand = cut;
        const Result r = Run({"put", "-f", "x.bin", "/a/x.bin"});
        const auto named = phone.Storage().Read("/a/x.bin");
        const auto beside = phone.Storage().Read("/a/~korvane.new");
        const bool oldKept = named == old;
        const bool besideKept = beside == fresh;
        EXPECT_TRUE(oldKept || besideKept || named == fresh);
        if (Contains(r.Err, "during the upload")) {
            EXPECT_EQ(Contains(r.Err, "the old /a/x.bin is still on the phone, unchanged"), oldKept) << r.Err;
            EXPECT_EQ(Contains(r.Err, "the new content stands complete on the phone under /a/~korvane.new"),
                      !oldKept && besideKept)
                << r.Err;
        }
        oldSeen = oldSeen || (r.Status != tool::kExitOk && oldKept);
        besideSeen = besideSeen || (r.Status != tool::kExitOk && !oldKept && besideKept);
        phone.Unplug();
    }
    EXPECT_TRUE(oldSeen);
    EXPECT_TRUE(besideSeen);
}

// Phone paths are checked against the volumes the phone lists, before
// anything is changed on it.
// A stop asked for while the second of three files moves ends that file
// at its next block, either way: the first stays, nothing of the second is
// left on the side it went to, the third is not begun.
TEST_F(Sync, AStopDuringAFileEndsTheRunWithTheFilesBeforeIt) {
    auto& phone = AddPhone(PhoneMode::P2K);
    const Files three = {{"a.bin", Pattern(5000, 1)}, {"b.bin", Pattern(5000, 2)}, {"c.bin", Pattern(5000, 3)}};
    const Files first = {{"a.bin", three.at("a.bin")}};
    PutLocal("up", three);
    PutPhone(phone, "/a/down", three);

    int opensBefore = 0;
    FInterrupted = [&] { return phone.FsacRequests(emu::kFsacOpen) >= opensBefore + 2; };
    opensBefore = phone.FsacRequests(emu::kFsacOpen);
    const Result up = Run({"sync", "up", "/a/up"});
    EXPECT_EQ(up.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(up.Out, "up/a.bin -> /a/up/a.bin")) << up.Out;
    EXPECT_TRUE(Contains(up.Err, "korvane-p2k: interrupted\n")) << up.Err;
    EXPECT_EQ(PhoneFiles(phone, "/a/up"), first);

    opensBefore = phone.FsacRequests(emu::kFsacOpen);
    const Result down = Run({"sync", "--from-phone", "/a/down", "down"});
    EXPECT_EQ(down.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(down.Err, "korvane-p2k: interrupted\n")) << down.Err;
    EXPECT_EQ(LocalFiles("down"), first);
    FInterrupted = {};
}

TEST_F(Sync, PhonePathsOnAVolumeThePhoneLacksAreRefused) {
    FFiles.Files[Local("one")] = {1};
    PutLocal("dir", {{"f", {2}}});
    struct Case {
        std::vector<std::string> Volumes;
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"/a", "/e"},
         {"put", "one", "/c/one"},
         "korvane-p2k: '/c/one': the phone has no volume /c; its volumes are /a and /e"},
        {{"/a", "/b", "/c", "/e"}, {"get", "/d/x", "x"}, "no volume /d; its volumes are /a, /b, /c and /e"},
        {{"/a"}, {"rm", "/b/x"}, "korvane-p2k: '/b/x': the phone has no volume /b; its only volume is /a"},
        {{"/a"}, {"mkdir", "-p", "/c"}, "no volume /c; its only volume is /a"},
        {{"/a"}, {"rmdir", "/c/x"}, "no volume /c"},
        {{"/a"}, {"put", "-r", "dir", "/b/dir"}, "no volume /b"},
        {{"/a"}, {"get", "-r", "/b/dir", "out"}, "no volume /b"},
        {{"/a", "/e"}, {"sync", "dir", "/b/dir"}, "no volume /b"},
        {{"/a", "/e"}, {"sync", "--from-phone", "--delete", "/b", "dir"}, "no volume /b"},
        {{"/a", "/e"}, {"ls", "/c/x"}, "korvane-p2k: '/c/x': the phone has no volume /c"},
        {{"/a"}, {"tree", "/e"}, "no volume /e; its only volume is /a"},
    };
    for (const auto& c : cases) {
        auto& phone = FBus.AddPhone(emu::MakeMemoryStorage(c.Volumes), PhoneMode::P2K);
        const auto before = FFiles.Files;
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << ::testing::PrintToString(c.Args);
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
        EXPECT_EQ(Changes(phone), 0) << ::testing::PrintToString(c.Args);
        EXPECT_EQ(FFiles.Files, before);
        phone.Unplug();
    }
    // A volume the phone has is taken, whatever its letter.
    auto& phone = FBus.AddPhone(emu::MakeMemoryStorage({"/a", "/e"}), PhoneMode::P2K);
    EXPECT_EQ(Run({"put", "one", "/e/one"}).Status, tool::kExitOk);
    EXPECT_EQ(phone.Storage().Read("/e/one"), (std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace korvane
