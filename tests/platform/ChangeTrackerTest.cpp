// The change tracker fed with the event sequences real programs produce, over
// an in-memory folder tree and a hand-driven clock: no kernel, no sleeps.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ChangeTracker.h"
#include "platform/Cp1251.h"

namespace korvane {
namespace {

// Quiet time a closed file needs before it is reported, in the same unit as World::Now. A file
// closed at 1000 is due at 1300.
constexpr std::uint32_t kSettle = 300;
const std::string kRoot = "/m";  // host path of the watched folder, "x:" in reports

// One reported event as the tests compare it. The constructor lets a one-path event omit the
// second path, so {kShcneCreate, "a.jpg"} in a table equals a report whose second path came in
// empty.
struct Reported {
    Reported(std::uint32_t event, std::string path1, std::string path2 = {})
        : Event(event), Path1(std::move(path1)), Path2(std::move(path2)) {}
    std::uint32_t Event = 0;
    std::string Path1;  // relative to the watched folder, '/'-separated
    std::string Path2;
    friend bool operator==(const Reported&, const Reported&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails, so it
// has to stay in the namespace of Reported. The stream is set back to decimal so that later
// numbers in the same message don't come out in hex.
void PrintTo(const Reported& r, std::ostream* os) {
    *os << "{0x" << std::hex << r.Event << std::dec << ", " << r.Path1 << ", " << r.Path2 << "}";
}

// An in-memory folder tree that answers the tracker like the kernel would.
class FakeFolders : public IChangeTrackerHost {
public:
    // The root has to exist before AddRoot runs, because Watch and List both refuse a path that
    // isn't a folder in Nodes.
    FakeFolders() { Nodes[kRoot] = Node::Folder; }

    // Gives a negative error number for anything that isn't a folder, and the existing number for
    // a folder that is already watched. New numbers count up from 1 and aren't reused after
    // Unwatch, so a stale number can't come to mean another folder.
    int Watch(const std::string& folder) override {
        if (NodeAt(folder) != Node::Folder) return -2;
        if (const auto it = WatchOf.find(folder); it != WatchOf.end()) return it->second;
        WatchOf[folder] = NextWatch;
        return NextWatch++;
    }
    void Unwatch(int watch) override {
        // The table is keyed by path, so the entry is searched for by its number. An unknown
        // number removes nothing.
        std::erase_if(WatchOf, [watch](const auto& item) { return item.second == watch; });
    }
    // Lists direct children only, by comparing each node's parent with the folder. Listing "/m/a"
    // with "/m/a/b/c.txt" in the tree yields "b" but not "c.txt", so a caller has to descend by
    // itself. Entries are appended in path order and the vector isn't cleared.
    bool List(const std::string& folder, std::vector<Entry>& entries) override {
        if (NodeAt(folder) != Node::Folder) return false;
        // Only successful listings count. The registration test reads this to see that a second
        // AddRoot caused no new scan.
        ++Listings;
        for (const auto& [path, node] : Nodes)
            if (Parent(path) == folder) entries.push_back({path.substr(folder.size() + 1), node == Node::Folder});
        return true;
    }
    Node Stat(const std::string& path) override { return NodeAt(path); }
    // Stores paths in the short form the tables use. SystemPathReports overrides it where the
    // drive and the folder's registered name matter.
    void Report(std::uint32_t event, const std::string& path1, const std::string& path2) override {
        Reports.push_back({event, Relative(path1), Relative(path2)});
    }

    Node NodeAt(const std::string& path) const {
        // A lookup with find rather than the index operator, since indexing would insert the path
        // being asked about, and that entry would then appear in listings.
        const auto it = Nodes.find(path);
        return it == Nodes.end() ? Node::Missing : it->second;
    }
    // Cuts at the last slash: "/m/a.jpg" gives "/m", and "/m" itself gives an empty string. The
    // root is therefore not listed as its own child.
    static std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
    // "x:\sub\a.jpg" -> "sub/a.jpg"
    static std::string Relative(const std::string& system) {
        if (system.empty()) return {};
        // Drops the three characters "x:\". The min keeps a shorter string such as "x:" from
        // making substr throw; it becomes an empty path instead.
        std::string rest = system.substr(std::min<std::size_t>(3, system.size()));
        for (char& c : rest)
            if (c == '\\') c = '/';
        return rest;
    }

    std::map<std::string, Node> Nodes;
    std::map<std::string, int> WatchOf;
    int NextWatch = 1;
    int Listings = 0;
    std::vector<Reported> Reports;
};

// One step of a program's work, as the events the kernel queues for it. Each
// step is read as one batch: the tracker hears the end of the queue after it.
struct Step {
    // Put and Gone change the tree silently, Overflow tells the tracker that events were lost
    // without changing the tree, and Wait only moves the clock. The others feed the tracker,
    // except where the parent folder isn't watched.
    enum Op { Put, Gone, Create, Write, Close, Delete, Move, Mkdir, Overflow, Wait } What;
    std::string Path;
    std::string To;  // Move: the new name ("" when moved out); Wait: unused
    std::uint64_t Ms = 0;
};

Step Put(std::string p) {
    return {Step::Put, std::move(p), {}, 0};
}  // appears without an event (before the watch)
Step Create(std::string p) {
    return {Step::Create, std::move(p), {}, 0};
}
Step Write(std::string p) {
    return {Step::Write, std::move(p), {}, 0};
}
Step Close(std::string p) {
    return {Step::Close, std::move(p), {}, 0};
}
Step Delete(std::string p) {
    return {Step::Delete, std::move(p), {}, 0};
}
Step Move(std::string from, std::string to) {
    return {Step::Move, std::move(from), std::move(to), 0};
}
Step Mkdir(std::string p) {
    return {Step::Mkdir, std::move(p), {}, 0};
}
Step Gone(std::string p) {
    return {Step::Gone, std::move(p), {}, 0};
}  // removed without an event (lost)
Step Lost() {
    return {Step::Overflow, {}, {}, 0};
}
Step Wait(std::uint64_t ms) {
    return {Step::Wait, {}, {}, ms};
}
// A whole copy: created, written, closed.
std::vector<Step> Copy(const std::string& p) {
    return {Create(p), Write(p), Close(p)};
}

class World {
public:
    // Builds the tree before the root is registered, so the tracker meets these files during its
    // first scan and takes them as known. Added after AddRoot, they would be files it had no event
    // for.
    explicit World(const std::vector<std::string>& before = {}) {
        // A name ending in '/' is an empty folder.
        for (const std::string& p : before)
            if (p.ends_with('/'))
                Add(Host(p.substr(0, p.size() - 1)), IChangeTrackerHost::Node::Folder);
            else
                Add(Host(p), IChangeTrackerHost::Node::File);
        Tracker.AddRoot(kRoot, "x:", true);
    }

    // Changes the tree first and feeds the event afterwards, since by the time a program reads an
    // event the file system has already changed. A Stat or List made by the tracker while handling
    // the event then sees the new state.
    void Run(const Step& step) {
        const std::string host = Host(step.Path);
        switch (step.What) {
            case Step::Put:
                Add(host, IChangeTrackerHost::Node::File);
                return;
            case Step::Gone:
                Folders.Nodes.erase(host);
                return;
            case Step::Create:
                Add(host, IChangeTrackerHost::Node::File);
                Feed(ChangeEvent::Created, host);
                break;
            case Step::Write:
                Feed(ChangeEvent::Modified, host);
                break;
            case Step::Close:
                Feed(ChangeEvent::ClosedAfterWrite, host);
                break;
            case Step::Delete: {
                // Whether it was a folder has to be asked before the erase, because afterwards
                // NodeAt can only answer Missing.
                const bool folder = Folders.NodeAt(host) == IChangeTrackerHost::Node::Folder;
                // Removes this single entry. Anything below a folder stays in the tree, so a
                // sequence that deletes a full folder has to delete its contents first, as rm -r
                // does.
                Folders.Nodes.erase(host);
                Feed(ChangeEvent::Deleted, host, folder);
                break;
            }
            case Step::Move: {
                // The two halves of one move share a cookie. A fresh value for each Move step
                // keeps the halves of different moves from being paired.
                ++Cookie;
                const std::string to = step.To.empty() ? std::string() : Host(step.To);
                // Only the MovedTo half exists here, as the source lies outside the watched tree.
                // The new entry is entered as a file, so this form can't express a folder moved
                // in.
                if (step.Path.empty()) {  // moved in from outside
                    Add(to, IChangeTrackerHost::Node::File);
                    Feed(ChangeEvent::MovedTo, to, false, Cookie);
                    break;
                }
                const bool folder = Folders.NodeAt(host) == IChangeTrackerHost::Node::Folder;
                std::map<std::string, IChangeTrackerHost::Node> moved;
                std::erase_if(Folders.Nodes, [&](const auto& item) {
                    // The slash in the prefix matters: moving "d" takes "d/f.txt" along but leaves
                    // "dd/f.txt" alone.
                    const bool under = item.first == host || item.first.rfind(host + "/", 0) == 0;
                    // Keeps the rest of the path: for a move from "d" to "e", "/m/d/f.txt" becomes
                    // "/m/e" plus "/f.txt". With no target nothing is collected and the subtree
                    // just disappears. The separate map avoids inserting into Nodes while erase_if
                    // walks it.
                    if (under && !to.empty()) moved[to + item.first.substr(host.size())] = item.second;
                    return under;
                });
                Folders.Nodes.merge(moved);
                // Both halves go out before the end of the batch, so the tracker can match them. A
                // move out has no second half, and the end of the batch is what shows that none is
                // coming.
                Feed(ChangeEvent::MovedFrom, host, folder, Cookie);
                if (!to.empty()) Feed(ChangeEvent::MovedTo, to, folder, Cookie);
                break;
            }
            case Step::Mkdir:
                Add(host, IChangeTrackerHost::Node::Folder);
                Feed(ChangeEvent::Created, host, true);
                break;
            case Step::Overflow:
                // Lost events belong to no folder, hence watch -1 and an empty name.
                Tracker.Handle({ChangeEvent::Overflow, -1, {}, false, 0}, Now);
                break;
            case Step::Wait:
                Now += step.Ms;
                // Plays the timer: Settle is called once, and only if something is due by the new
                // time. A long wait doesn't stop at each due time on the way, so several files can
                // be due in one call, as with a late timer.
                if (const auto due = Tracker.NextDue(); due && *due <= Now) Tracker.Settle(Now);
                return;
        }
        // Closes the batch at the unchanged time. Steps that queue nothing have returned before
        // this point.
        Tracker.EndOfEvents(Now);
    }

    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) Run(step);
    }

    // Hands over the reports and leaves an empty list, so each expectation sees only what was
    // reported since the previous Take.
    std::vector<Reported> Take() { return std::exchange(Folders.Reports, {}); }

    static std::string Host(const std::string& relative) { return relative.empty() ? kRoot : kRoot + "/" + relative; }

    // Also enters the missing parent folders, without events. "new/deeper/b.txt" adds
    // "/m/new/deeper", then "/m/new", and stops when the path is no longer than "/m". An existing
    // parent is kept as it is, because emplace doesn't overwrite, while the node itself is
    // replaced.
    void Add(const std::string& host, IChangeTrackerHost::Node node) {
        for (std::string folder = FakeFolders::Parent(host); folder.size() > kRoot.size();
             folder = FakeFolders::Parent(folder))
            Folders.Nodes.emplace(folder, IChangeTrackerHost::Node::Folder);
        Folders.Nodes[host] = node;
    }

    // Turns a host path into what the kernel sends, the number of the parent folder's watch and
    // the bare name: "/m/a/b.txt" goes out as the watch of "/m/a" with "b.txt". An event for a
    // folder comes from its parent's watch too.
    void Feed(ChangeEvent::Kind kind, const std::string& host, bool folder = false, std::uint32_t cookie = 0) {
        const std::string parent = FakeFolders::Parent(host);
        const auto watch = Folders.WatchOf.find(parent);
        if (watch == Folders.WatchOf.end()) return;  // not watched (yet): the kernel says nothing
        Tracker.Handle({kind, watch->second, host.substr(parent.size() + 1), folder, cookie}, Now);
    }

    // Has to stay above Tracker, which is built with a reference to it; members are initialised in
    // the order of declaration.
    FakeFolders Folders;
    ChangeTracker Tracker{Folders, kSettle};
    // Fake time that only Wait steps move, so all events between two waits carry the same time.
    std::uint64_t Now = 1000;
    std::uint32_t Cookie = 0;
};

// Lets a table entry mix whole copies with single steps, which a plain braced list of steps can't
// hold.
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One row of the table. Expected is compared as a whole, so the order of the reports counts as
// well as their content.
struct Case {
    const char* Name;
    std::vector<std::string> Before;  // files there when the watch starts
    std::vector<Step> Steps;
    std::vector<Reported> Expected;
};

// The programs' sequences, each followed by a long quiet spell.
const std::vector<Case> kCases = {
    {"cp: create, write, close", {}, Copy("a.jpg"), {{kShcneCreate, "a.jpg"}}},
    {"cp of an empty file: create, close", {}, {Create("e.txt"), Close("e.txt")}, {{kShcneCreate, "e.txt"}}},
    {"mv in from outside", {}, {Move("", "in.jpg")}, {{kShcneCreate, "in.jpg"}}},
    {"mv out to outside", {"out.jpg"}, {Move("out.jpg", "")}, {{kShcneDelete, "out.jpg"}}},
    {"mv of a reported file", {"old.jpg"}, {Move("old.jpg", "new.jpg")}, {{kShcneRenameItem, "old.jpg", "new.jpg"}}},
    {"rm", {"gone.jpg"}, {Delete("gone.jpg")}, {{kShcneDelete, "gone.jpg"}}},
    {"rsync: a hidden temporary name, then a rename",
     {},
     Join({Copy(".song.mp3.Xa91Q"), {Move(".song.mp3.Xa91Q", "song.mp3")}}),
     {{kShcneCreate, "song.mp3"}}},
    {"rsync over an existing file",
     {"song.mp3"},
     Join({Copy(".song.mp3.Xa91Q"), {Move(".song.mp3.Xa91Q", "song.mp3")}}),
     {{kShcneUpdateItem, "song.mp3"}}},
    {"a temporary renamed while still open, closed under its final name",
     {},
     {Create("doc.tmp"), Write("doc.tmp"), Move("doc.tmp", "doc.txt"), Write("doc.txt"), Close("doc.txt")},
     {{kShcneCreate, "doc.txt"}}},
    {"an editor: keeps a backup, writes the file anew, drops the backup",
     {"note.txt"},
     Join({{Move("note.txt", "note.txt~")}, Copy("note.txt"), {Delete("note.txt~")}}),
     {{kShcneRenameItem, "note.txt", "note.txt~"}, {kShcneDelete, "note.txt~"}, {kShcneCreate, "note.txt"}}},
    {"an editor's swap file, written and deleted, never reported",
     {"note.txt"},
     {Create(".note.txt.swp"), Write(".note.txt.swp"), Close(".note.txt.swp"), Delete(".note.txt.swp")},
     {}},
    {"a temporary deleted before it settled", {}, Join({Copy("part.tmp"), {Delete("part.tmp")}}), {}},
    {"a temporary moved out before it settled", {}, Join({Copy("part.tmp"), {Move("part.tmp", "")}}), {}},
    {"cp over an existing file: truncate, write, close",
     {"photo.jpg"},
     {Write("photo.jpg"), Write("photo.jpg"), Close("photo.jpg")},
     {{kShcneUpdateItem, "photo.jpg"}}},
    {"touch of an existing file", {"photo.jpg"}, {Close("photo.jpg")}, {{kShcneUpdateItem, "photo.jpg"}}},
    {"a file written in two opens within the settle time",
     {},
     Join({Copy("two.bin"), {Wait(100), Write("two.bin"), Close("two.bin")}}),
     {{kShcneCreate, "two.bin"}}},
    {"mkdir -p and files made before the folder's watch: the scan finds them",
     {},
     {Put("new/deeper/b.txt"), Put("new/a.txt"), Mkdir("new")},
     {{kShcneMkDir, "new"},
      {kShcneMkDir, "new/deeper"},
      {kShcneCreate, "new/a.txt"},
      {kShcneCreate, "new/deeper/b.txt"}}},
    {"a file still written when its folder was scanned waits for its close",
     {},
     {Put("new/big.bin"), Mkdir("new"), Wait(100), Write("new/big.bin"), Wait(1000), Close("new/big.bin")},
     {{kShcneMkDir, "new"}, {kShcneCreate, "new/big.bin"}}},
    {"a folder renamed with a file waiting in it",
     {},
     {Mkdir("d"), Create("d/f.txt"), Close("d/f.txt"), Move("d", "e")},
     {{kShcneMkDir, "d"}, {kShcneRenameFolder, "d", "e"}, {kShcneCreate, "e/f.txt"}}},
    {"a folder moved out takes its files with it",
     {"d/f.txt"},
     Join({{Move("d", "")}, Copy("d/g.txt")}),
     {{kShcneRmDir, "d"}}},
    {"lost events: a rescan finds new files, misses the deleted and completes the open",
     {"old.txt"},
     {Create("open.bin"), Write("open.bin"), Put("new.txt"), Gone("old.txt"), Lost()},
     {{kShcneDelete, "old.txt"}, {kShcneCreate, "new.txt"}, {kShcneCreate, "open.bin"}}},
};

TEST(ChangeTrackerTest, WhatProgramsDoIsReportedAsTheShellWould) {
    for (const Case& c : kCases) {
        // A new world for each case, so that no known file, pending file or watch carries over to
        // the next.
        World world(c.Before);
        world.Run(c.Steps);
        // 3000 on the clock, well past the 300 any closed file still needs.
        world.Run(Wait(10 * kSettle));
        EXPECT_EQ(world.Take(), c.Expected) << c.Name;
        // Nothing may remain scheduled either. A deleted swap file, for example, has to lose its
        // due time as well as its report.
        EXPECT_EQ(world.Tracker.NextDue(), std::nullopt) << c.Name;
    }
}

TEST(ChangeTrackerTest, AFileIsReportedOnlyOnceItHasBeenQuietForTheSettleTime) {
    World world;
    world.Run(Copy("a.jpg"));
    // A copy takes no fake time, so the close happened at 1000 and the file is due at 1300.
    EXPECT_EQ(world.Tracker.NextDue(), world.Now + kSettle);
    // Reaches 1299, one short of the due time, so World doesn't call Settle at all.
    world.Run(Wait(kSettle - 1));
    EXPECT_EQ(world.Take(), std::vector<Reported>{});
    world.Run(Write("a.jpg"));  // reopened for writing: no due time until it is closed again
    EXPECT_EQ(world.Tracker.NextDue(), std::nullopt);
    // The wait while the file is open counts for nothing. The close comes at 6299, which makes the
    // file due at 6599, and the last wait ends at 6598.
    world.Run({Wait(5000), Close("a.jpg"), Wait(kSettle - 1)});
    EXPECT_EQ(world.Take(), std::vector<Reported>{});
    world.Run(Wait(1));
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneCreate, "a.jpg"}}));
}

TEST(ChangeTrackerTest, AReportedFileWrittenAgainIsReportedAgainAsAnUpdate) {
    // touch, then the real content much later.
    World world;
    world.Run({Create("t.txt"), Close("t.txt"), Wait(kSettle)});
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneCreate, "t.txt"}}));
    // The first report made the file a known one, so the same write and close now give an update
    // instead of a creation.
    world.Run({Wait(60000), Write("t.txt"), Close("t.txt"), Wait(kSettle)});
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneUpdateItem, "t.txt"}}));
    // The deletion arrives before the rewritten file has settled, so the pending update is dropped
    // and only the deletion is reported.
    world.Run({Write("t.txt"), Close("t.txt"), Delete("t.txt"), Wait(kSettle)});
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneDelete, "t.txt"}}));
}

TEST(ChangeTrackerTest, FilesSettleEachOnItsOwnClock) {
    World world;
    world.Run(Copy("first.jpg"));
    world.Run(Wait(200));
    world.Run(Copy("second.jpg"));
    world.Run(Wait(100));
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneCreate, "first.jpg"}}));
    // The first file was closed at 1000 and the second at 1200. At 1300 only the first is due, and
    // the next due time is 1500.
    EXPECT_EQ(world.Tracker.NextDue(), world.Now + 200);
    world.Run(Wait(200));
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneCreate, "second.jpg"}}));

    // The timer late: reported in the order they became quiet, not by name.
    world.Run(Join({Copy("z.jpg"), {Wait(10)}, Copy("b.jpg"), {Wait(10)}, Copy("a.jpg"), {Wait(5000)}}));
    // The files fall due 10 apart, and the wait of 5000 makes a single Settle find all three.
    // Sorting by name would put a.jpg first, so this order shows that the due time decides.
    EXPECT_EQ(world.Take(),
              (std::vector<Reported>{{kShcneCreate, "z.jpg"}, {kShcneCreate, "b.jpg"}, {kShcneCreate, "a.jpg"}}));
}

TEST(ChangeTrackerTest, RegistrationTakesWhatIsThereAsKnownAndWatchesEveryFolder) {
    World world({"a/b/c.txt", "top.txt", "empty/"});
    // A root given again (or under another root) is watched and scanned once.
    const int listings = world.Folders.Listings;
    // The folder is already watched as part of "/m", so the call returns its existing number.
    EXPECT_EQ(world.Tracker.AddRoot("/m/a", "x:\\a", true), world.Folders.WatchOf.at("/m/a"));
    EXPECT_EQ(world.Folders.Listings, listings);
    world.Run(Wait(10 * kSettle));
    // Files that were there at registration aren't news, even after a long quiet spell.
    EXPECT_EQ(world.Take(), std::vector<Reported>{});

    // Watched: the root, its folders, and a folder made after the registration.
    world.Run({Mkdir("later"), Wait(kSettle)});
    // The five are "/m", "/m/a", "/m/a/b", "/m/empty" and "/m/later".
    EXPECT_EQ(world.Folders.WatchOf.size(), 5u);
    world.Run(Join({Copy("a/b/new.txt"), Copy("empty/new.txt"), Copy("later/new.txt"), {Wait(kSettle)}}));
    EXPECT_EQ(world.Take(), (std::vector<Reported>{{kShcneMkDir, "later"},
                                                   {kShcneCreate, "a/b/new.txt"},
                                                   {kShcneCreate, "empty/new.txt"},
                                                   {kShcneCreate, "later/new.txt"}}));
}

// Whole system paths as the shell gets them, in the code page.
class SystemPathReports : public FakeFolders {
public:
    // Keeps both paths whole. The base class would cut the drive letter, and this test is about
    // exactly that part.
    void Report(std::uint32_t event, const std::string& path1, const std::string& path2) override {
        Reports.push_back({event, path1, path2});
    }
    // A folder renamed: its entries and the watches below it follow, as the kernel's do.
    void Rename(const std::string& from, const std::string& to) {
        // Works on both tables, whose value types differ. The keys of a std::map can't be changed
        // in place, so a renamed copy is built and moved over the old table.
        const auto moved = [&](auto& table) {
            std::remove_reference_t<decltype(table)> renamed;
            for (auto& [path, value] : table)
                renamed[path == from || path.starts_with(from + "/") ? to + path.substr(from.size()) : path] = value;
            table = std::move(renamed);
        };
        moved(Nodes);
        // Only the paths change and the watch numbers stay. The number given out for
        // "/m/Фото/Лето" is afterwards found under "/n/Фото 2006/Лето".
        moved(WatchOf);
    }
};

TEST(ChangeTrackerTest, PathsAreNamedInTheCodePageFromTheRegisteredFolderTheyAreIn) {
    using Node = IChangeTrackerHost::Node;
    SystemPathReports folders;
    for (const char* folder : {"/m", "/m/Фото", "/m/Фото/Лето", "/n"}) folders.Nodes[folder] = Node::Folder;
    ChangeTracker tracker(folders, kSettle);
    // Host paths in this test are UTF-8 while reported paths are in the code page, so the
    // registered name is converted before it is passed in.
    const std::string exchange = "y:\\" + Utf8ToCp1251("Обмен");
    ASSERT_GE(tracker.AddRoot("/m", "x:", true), 0);
    ASSERT_GE(tracker.AddRoot("/n", exchange, true), 0);
    std::uint64_t now = 1000;
    // Unlike World::Feed, this throws through at() when the folder isn't watched, so a watch
    // missing after the scan or the rename fails the test instead of hiding the event.
    const auto feed = [&](ChangeEvent::Kind kind, const std::string& folder, const std::string& name,
                          bool isFolder = false, std::uint32_t cookie = 0) {
        tracker.Handle({kind, folders.WatchOf.at(folder), name, isFolder, cookie}, now);
    };

    // A photo copied in; its folder moved to the other registered folder
    // before the photo settled, then the photo deleted there.
    folders.Nodes["/m/Фото/Лето/снимок.jpg"] = Node::File;
    feed(ChangeEvent::Created, "/m/Фото/Лето", "снимок.jpg");
    feed(ChangeEvent::ClosedAfterWrite, "/m/Фото/Лето", "снимок.jpg");
    // The tree and the watch paths move before the two events are fed, as the tracker would find
    // them when it reads the queue.
    folders.Rename("/m/Фото", "/n/Фото 2006");
    feed(ChangeEvent::MovedFrom, "/m", "Фото", true, 7);
    // The same cookie as the MovedFrom, although the halves come from watches under different
    // roots. They have to be joined into one folder rename.
    feed(ChangeEvent::MovedTo, "/n", "Фото 2006", true, 7);
    tracker.EndOfEvents(now);
    now += kSettle;
    // The photo was closed at 1000 under its old path and settles at 1300 after the move, so its
    // creation has to be reported under the new path.
    tracker.Settle(now);
    folders.Nodes.erase("/n/Фото 2006/Лето/снимок.jpg");
    feed(ChangeEvent::Deleted, "/n/Фото 2006/Лето", "снимок.jpg");
    tracker.EndOfEvents(now);

    const std::string moved = exchange + Utf8ToCp1251("\\Фото 2006");
    const std::string photo = moved + Utf8ToCp1251("\\Лето\\снимок.jpg");
    // The rename takes its old name from "x:" and its new one from the second root. The photo
    // shows up only below the new folder, as its old path was never reported.
    EXPECT_EQ(folders.Reports, (std::vector<Reported>{{kShcneRenameFolder, "x:\\" + Utf8ToCp1251("Фото"), moved},
                                                      {kShcneCreate, photo},
                                                      {kShcneDelete, photo}}));
}

TEST(ChangeTrackerTest, AFolderThatCannotBeWatchedGivesTheErrorOfTheHost) {
    FakeFolders folders;
    ChangeTracker tracker(folders, kSettle);
    // The host's Watch answers -2 for a path that isn't there. AddRoot turns that into a plain -1,
    // and WalkError gives the number without its sign.
    EXPECT_EQ(tracker.AddRoot("/missing", "x:", true), -1);
    EXPECT_EQ(tracker.WalkError(), 2);
}

}  // namespace
}  // namespace korvane
