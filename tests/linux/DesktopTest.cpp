// The desktop services on Linux: the mirror's places in the GTK and KDE
// bookmark files (the user's entries kept byte for byte, links to them kept
// as links, files that cannot be written left alone), paths in the
// host's form for the user, the working folder of a menu start and the
// one-per-user lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "TempFolder.h"
#include "platform/DosDevices.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/linux/XdgDesktopPlaces.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Binary mode keeps "\r\n" and a missing last line break as they are on disk. A file that does not
// exist reads as an empty string, so tests that care whether a file was made ask access() instead.
std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    ~Environment() {
        for (const auto& [name, value] : FOld)
            if (value.second)
                ::setenv(name.c_str(), value.first.c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    void Set(const std::string& name, const std::string& value) {
        // Only the first Set of a name records the old value. A second Set would otherwise save
        // the test's own value and the destructor would put that back.
        if (!FOld.count(name)) {
            const char* old = std::getenv(name.c_str());
            // The flag tells a variable that was unset from one that was set to an empty string:
            // the first is unset again, the second is restored as empty.
            FOld[name] = {old ? old : "", old != nullptr};
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // Name to old value, and whether the variable existed before the first Set.
    std::map<std::string, std::pair<std::string, bool>> FOld;
};

// Replaces the whole file. The stream is a temporary, so it is closed and flushed by the end of
// the statement and the code under test sees the full text.
void Write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Entries that a careless rewrite would change: a label after the address, an address with no
// label, a double blank with a "\r\n" ending, and a last line without a break.
const std::string kUserGtk =
    "file:///home/u/Music Music\n"
    "file:///home/u/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0\n"
    "sftp://host/srv  Server with  blanks\r\n"
    "file:///home/u/last";  // no line break at the end

// KDE's counterpart, with metadata to preserve and an entry below a drives folder that is still
// the user's. It ends in "</xbel>\n", 8 bytes, which the test below cuts off to compare what comes
// before new entries.
const std::string kUserXbel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE xbel>\n"
    "<xbel xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
    " <bookmark href=\"file:///home/u\">\n"
    "  <title>Home</title>\n"
    "  <info>\n   <metadata owner=\"http://www.kde.org\"><ID>1/0</ID></metadata>\n  </info>\n"
    " </bookmark>\n"
    " <bookmark href=\"file:///home/u/drives/a-other\">\n  <title>Not ours</title>\n </bookmark>\n"
    "</xbel>\n";

// Slashes stay, while blanks, reserved signs and each byte of a UTF-8 letter become % and two
// upper-case hex digits: the first letter of the Cyrillic name is the bytes D0 9F, so it turns
// into %D0%9F.
TEST(DesktopPlaces, FileUrisArePercentEncodedAsFileManagersWriteThem) {
    EXPECT_EQ(FileUri("/home/u/drives/a"), "file:///home/u/drives/a");
    EXPECT_EQ(FileUri("/tmp/my dir/Папка"), "file:///tmp/my%20dir/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0");
    EXPECT_EQ(FileUri("/a&b#c%"), "file:///a%26b%23c%25");
}

TEST(DesktopPlaces, AddedNextToTheUsersEntriesAndTakenAwayLeavingThemAsTheyWere) {
    TempFolder temp;
    const std::string gtk = temp / "config/gtk-3.0/bookmarks";
    const std::string kde = temp / "user-places.xbel";
    ::mkdir((temp / "config").c_str(), 0700);
    ::mkdir((temp / "config/gtk-3.0").c_str(), 0700);
    Write(gtk, kUserGtk);
    Write(kde, kUserXbel);
    ::chmod(gtk.c_str(), 0640);

    XdgDesktopPlaces places(gtk, kde);
    // Places are given as system paths with backslashes, while the files hold URIs of host paths.
    // The blank in "my work" checks that the conversion also encodes it.
    const std::string cwd = HostToSystemPath(temp / "my work");
    places.Add({{cwd + "\\drives\\a", "Телефон /a"}, {cwd + "\\drives\\c", "Phone <c> & more"}});
    const std::string a = FileUri(temp / "my work/drives/a");
    const std::string c = FileUri(temp / "my work/drives/c");
    // The extra "\n" closes the user's unfinished last line; without it the first new entry would
    // run into that line. Labels are plain text here, so < and & stay as they are.
    EXPECT_EQ(Read(gtk), kUserGtk + "\n" + a + " Телефон /a\n" + c + " Phone <c> & more\n");
    const std::string xbel = Read(kde);
    // Everything before the closing tag must still open the file unchanged; rfind with position 0
    // matches only at the very start.
    EXPECT_EQ(xbel.rfind(kUserXbel.substr(0, kUserXbel.size() - 8), 0), 0u) << xbel;
    EXPECT_NE(xbel.find(" <bookmark href=\"" + a + "\">\n  <title>Телефон /a</title>\n </bookmark>\n"),
              std::string::npos);
    // In XML the same label has to be escaped, or its < and & would break the document.
    EXPECT_NE(xbel.find("<title>Phone &lt;c&gt; &amp; more</title>"), std::string::npos);
    EXPECT_TRUE(xbel.ends_with(" </bookmark>\n</xbel>\n"));

    // A second build replaces its own entries instead of adding to them.
    places.Add({{cwd + "\\drives\\a", "Телефон /a"}});
    // Only the entry named again is replaced: the one for a is taken out and appended, so it now
    // follows c, which this Add did not mention and which stays.
    EXPECT_EQ(Read(gtk), kUserGtk + "\n" + c + " Phone <c> & more\n" + a + " Телефон /a\n");

    // The entry for b was never added; naming it must do no harm to the rest.
    places.Remove({cwd + "\\drives\\a", cwd + "\\drives\\b", cwd + "\\drives\\c"});
    // Only the missing line break at the end of the user's last line was added.
    EXPECT_EQ(Read(gtk), kUserGtk + "\n");
    EXPECT_EQ(Read(kde), kUserXbel);
    struct stat st {};
    ASSERT_EQ(::stat(gtk.c_str(), &st), 0);
    // The mode set before the first Add has to survive three rewrites of the file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside them.
    EXPECT_EQ(::access((gtk + ".korvane-XXXXXX").c_str(), F_OK), -1);
}

TEST(DesktopPlaces, MissingFilesGtkMadeKdeNeverMade) {
    TempFolder temp;
    // Neither "new" nor "new/gtk-3.0" exists, so the Add below has to make the folders as well as
    // the file.
    const std::string gtk = temp / "new/gtk-3.0/bookmarks";
    const std::string kde = temp / "user-places.xbel";
    XdgDesktopPlaces places(gtk, kde);
    places.Remove({"\\x\\drives\\a"});
    EXPECT_EQ(::access(gtk.c_str(), F_OK), -1) << "a removal makes no file";
    places.Add({{"\\x\\drives\\b", "Телефон /b"}});
    EXPECT_EQ(Read(gtk), "file:///x/drives/b Телефон /b\n");
    EXPECT_EQ(::access(kde.c_str(), F_OK), -1) << "KDE makes its own file with its default places";
    places.Remove({"\\x\\drives\\b"});
    EXPECT_EQ(Read(gtk), "");
}

// Entries are recognised by their whole address, not by their exact text. The one for drives/a
// goes together with the metadata inside it, while drives/ab, which merely starts the same, stays.
TEST(DesktopPlaces, KdeEntriesRewrittenByKdeAreFoundToo) {
    // KDE writes the file anew with its own metadata inside our entry.
    const std::string text =
        "<xbel>\n <bookmark href=\"file:///w/drives/a\">\n  <title>Телефон /a</title>\n"
        "  <info>\n   <metadata owner=\"http://www.kde.org\"><ID>9/1</ID></metadata>\n  </info>\n"
        " </bookmark>\n <bookmark href=\"file:///w/drives/ab\">\n  <title>x</title>\n </bookmark>\n</xbel>\n";
    EXPECT_EQ(WithKdePlaces(text, {"file:///w/drives/a"}, {}),
              "<xbel>\n <bookmark href=\"file:///w/drives/ab\">\n  <title>x</title>\n </bookmark>\n</xbel>\n");
    // A text without the places structure comes back unchanged even though an entry was to be
    // added, so a file of some other kind is not damaged.
    EXPECT_EQ(WithKdePlaces("not a places file", {}, {{"file:///a", "a"}}), "not a places file");
}

// Every entry below a folder with its permissions and its content or link
// text: equal before and after means nothing there was touched.
std::map<std::string, std::string> Tree(const std::string& folder) {
    // Keyed by relative path and sorted, so two trees compare equal whatever order the folder was
    // read in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // symlink_status looks at the link itself. Following it would record the target's mode,
        // lose the link's text, and fail on the loop of links used below.
        const fs::file_status status = entry.symlink_status();
        std::string what = std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status))
            what += " -> " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            what += " " + Read(entry.path());
        tree[entry.path().lexically_relative(folder)] = what;
    }
    return tree;
}

// stat follows links, so a link gives the mode of the file it leads to. A file that cannot be
// reached gives 0, which none of the expected modes equals.
mode_t ModeOf(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The lists of people who keep their settings in a repository: a link in
// the usual place, the file in the repository.
struct LinkedLists {
    // Has to stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    TempFolder temp;
    std::string gtk = temp / "config/gtk-3.0/bookmarks";
    std::string kde = temp / "share/user-places.xbel";
    std::string repo = temp / "dots";
    LinkedLists() {
        // Parents come before their children, because mkdir makes one level at a time.
        for (const char* folder : {"config", "config/gtk-3.0", "share", "dots", "dots/gtk"})
            ::mkdir((temp / folder).c_str(), 0755);
    }
    // The target is stored as the text given, so a relative one is resolved from the folder the
    // link is in. A failed ASSERT here ends only this helper, not the test that called it.
    static void Link(const std::string& to, const std::string& link) {
        ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
    }
};

// Add and Remove must change the file at the end of the links and leave every link as it was. Each
// case checks the target's text and mode, both links' texts and that nothing extra lies in either
// folder.
TEST(DesktopPlaces, WrittenWhereTheLinksLeadAndTheLinksStay) {
    struct Case {
        const char* what;
        std::function<void(LinkedLists&)> make;
        bool userEntries;  // the target holds the user's list before
    };
    const Case cases[] = {
        {"a link to a file in another folder", [](LinkedLists& l) { l.Link(l.repo + "/gtk/bookmarks", l.gtk); }, true},
        {"a chain of two links, relative",
         [](LinkedLists& l) {
             // From config/gtk-3.0 this leads to dots/bookmarks, and from dots the next link leads
             // to dots/gtk/bookmarks. Resolving the second link from the first one's folder would
             // end in the wrong place.
             l.Link("../../dots/bookmarks", l.gtk);
             l.Link("gtk/bookmarks", l.repo + "/bookmarks");
         },
         true},
        {"a dangling link into a folder that exists", [](LinkedLists& l) { l.Link(l.repo + "/gtk/bookmarks", l.gtk); },
         false},
    };
    // Ends in a line break, unlike kUserGtk, so a removal has to give back exactly this text.
    const std::string userGtk = kUserGtk + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder tree for each case, so no link or list is carried over from the one
        // before.
        LinkedLists l;
        const std::string target = l.repo + "/gtk/bookmarks";
        if (c.userEntries) {
            Write(target, userGtk);
            ::chmod(target.c_str(), 0640);
        }
        c.make(l);
        Write(l.repo + "/user-places.xbel", kUserXbel);
        l.Link("../dots/user-places.xbel", l.kde);
        // The link texts are noted before anything is written: a link replaced by another one to
        // the same file would still be a link, but its text could differ.
        const std::map<std::string, std::string> links = {{"gtk", fs::read_symlink(l.gtk)},
                                                          {"kde", fs::read_symlink(l.kde)}};
        std::vector<PlacesFault> faults;
        XdgDesktopPlaces places(l.gtk, l.kde);
        places.ApplyDebugHook([&](PlacesFault fault, const std::string&) { faults.push_back(fault); });

        const std::string cwd = HostToSystemPath(l.temp / "work");
        const std::string a = FileUri(l.temp / "work/drives/a");
        places.Add({{cwd + "\\drives\\a", "Телефон /a"}});
        EXPECT_EQ(Read(target), (c.userEntries ? userGtk : "") + a + " Телефон /a\n");
        EXPECT_NE(Read(l.repo + "/user-places.xbel").find("<bookmark href=\"" + a + "\">"), std::string::npos);
        // An existing target keeps its 0640; one created through the dangling link is readable by
        // its owner alone.
        EXPECT_EQ(ModeOf(target), c.userEntries ? 0640u : 0600u);

        places.Remove({cwd + "\\drives\\a"});
        // A list that Add created is left as an empty file rather than deleted, so the dangling
        // link now has a target; the mode and the count of one entry below depend on that.
        EXPECT_EQ(Read(target), c.userEntries ? userGtk : "");
        EXPECT_EQ(Read(l.repo + "/user-places.xbel"), kUserXbel);
        EXPECT_EQ(ModeOf(target), c.userEntries ? 0640u : 0600u);
        EXPECT_TRUE(fs::is_symlink(l.gtk));
        EXPECT_TRUE(fs::is_symlink(l.kde));
        EXPECT_EQ(fs::read_symlink(l.gtk), links.at("gtk"));
        EXPECT_EQ(fs::read_symlink(l.kde), links.at("kde"));
        // No temporary file is left on either side of the links.
        EXPECT_EQ(Tree(l.repo + "/gtk").size(), 1u);
        // The one entry is the link itself; a temporary file made beside the link instead of
        // beside its target would be a second.
        EXPECT_EQ(Tree(l.temp / "config/gtk-3.0").size(), 1u);
        EXPECT_TRUE(faults.empty());
    }
}

// The KDE list is missing in every case and is not made, so the single event expected must come
// from the GTK list.
TEST(DesktopPlaces, AListThatCannotBeWrittenIsLeftAsItIsAndReported) {
    struct Case {
        const char* what;
        std::function<void(LinkedLists&)> make;
        PlacesFault fault;
    };
    const Case cases[] = {
        {"a read-only file",
         [](LinkedLists& l) {
             // The folder stays writable here, so renaming a new file over this one would succeed.
             // The file's own mode has to be respected.
             Write(l.gtk, kUserGtk);
             ::chmod(l.gtk.c_str(), 0444);
         },
         PlacesFault::ReadOnly},
        {"a link to a read-only file",
         [](LinkedLists& l) {
             Write(l.repo + "/gtk/bookmarks", kUserGtk);
             ::chmod((l.repo + "/gtk/bookmarks").c_str(), 0444);
             l.Link(l.repo + "/gtk/bookmarks", l.gtk);
         },
         PlacesFault::ReadOnly},
        {"a link into a read-only folder",
         [](LinkedLists& l) {
             // The reverse of the cases above: the folder allows no new file in it, though the
             // list itself was not made read-only.
             Write(l.repo + "/gtk/bookmarks", kUserGtk);
             ::chmod((l.repo + "/gtk").c_str(), 0555);
             l.Link(l.repo + "/gtk/bookmarks", l.gtk);
         },
         PlacesFault::ReadOnly},
        {"a dangling link into a folder that does not exist",
         [](LinkedLists& l) { l.Link(l.repo + "/gone/bookmarks", l.gtk); }, PlacesFault::NoFolder},
        {"a loop of links",
         [](LinkedLists& l) {
             // Each link points at the other, so following them never reaches a file and has to
             // end in a fault.
             l.Link(l.repo + "/loop", l.gtk);
             l.Link(l.gtk, l.repo + "/loop");
         },
         PlacesFault::LinkLoop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedLists l;
        c.make(l);
        // Taken after the case is set up, with modes, contents and link texts, so a changed mode
        // or a stray file counts as a difference too.
        const auto before = Tree(l.temp.Path());
        std::vector<std::pair<PlacesFault, std::string>> events;
        XdgDesktopPlaces places(l.gtk, l.kde);
        places.ApplyDebugHook([&](PlacesFault fault, const std::string& text) { events.emplace_back(fault, text); });

        places.Add({{"\\x\\drives\\a", "Телефон /a"}});
        EXPECT_EQ(Tree(l.temp.Path()), before);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, c.fault);
        // The message names the usual place of the list, which the user knows, even when the fault
        // lies at the far end of a link.
        EXPECT_NE(events[0].second.find(l.gtk), std::string::npos) << events[0].second;
    }
}

TEST(DesktopPaths, ShownInTheHostsForm) {
    TempFolder temp;
    ::mkdir((temp / "drives").c_str(), 0700);
    ::mkdir((temp / "drives/a").c_str(), 0700);
    SymlinkDosDevices dos(temp / "dos");
    PosixFileSystem files(&dos);
    const std::string cwd = HostToSystemPath(temp.Path());
    // Maps x: to the first drive folder, so paths by letter and by full system path should show
    // the same host folder.
    ASSERT_TRUE(dos.DefineDosDeviceA(kDddRawTargetPath, "x:", cwd + "\\drives\\a\\"));
    struct Case {
        std::string system, shown;
    };
    // The bytes CF E0 EF EA E0 are the Cyrillic folder name in code page 1251 and are shown as
    // UTF-8. The letter matches in either case, a path need not exist to be shown, and q:, which
    // has no mapping, only gets its slashes turned.
    const Case cases[] = {
        {cwd + "\\drives\\a\\", temp.Path() + "/drives/a/"},
        {cwd + "\\drives\\b\\d", temp.Path() + "/drives/b/d"},
        {"x:\\mobile\\\xCF\xE0\xEF\xEA\xE0\\sun.jpg", temp.Path() + "/drives/a/mobile/Папка/sun.jpg"},
        {"X:\\", temp.Path() + "/drives/a/"},
        {"q:\\gone\\f", "q:/gone/f"},
    };
    for (const auto& c : cases) EXPECT_EQ(files.DisplayPath(c.system), c.shown) << c.system;
}

TEST(DesktopStart, WorkingFolderMadeWithItsDrivesAndEntered) {
    TempFolder temp;
    Environment env;
    char before[4096];
    // The working folder belongs to the whole process, so it is kept here and entered again at the
    // end; later tests would otherwise start in a folder that is removed with temp.
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    env.Set("XDG_DATA_HOME", temp / "data");
    EXPECT_EQ(DesktopDataFolder(), temp / "data/korvane");
    // A relative XDG_DATA_HOME does not count, so the folder falls back to .local/share below
    // HOME.
    env.Set("XDG_DATA_HOME", "relative/ignored");
    env.Set("HOME", temp / "home");
    EXPECT_EQ(DesktopDataFolder(), temp / "home/.local/share/korvane");

    std::string error;
    // Nothing below temp has been made yet, so entering has to create the whole chain of folders.
    ASSERT_TRUE(EnterWorkingFolder(temp / "home/.local/share/korvane", error)) << error;
    char now[4096];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), temp / "home/.local/share/korvane");
    struct stat st {};
    // The relative name is looked up from the new working folder, which shows that drives was made
    // inside it.
    EXPECT_EQ(::stat("drives", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Entered again: what is there stays.
    EXPECT_TRUE(EnterWorkingFolder(temp / "home/.local/share/korvane", error));

    // A plain file where the folder should be cannot be entered, and the error has to name it.
    Write(temp / "file", "");
    EXPECT_FALSE(EnterWorkingFolder(temp / "file", error));
    EXPECT_NE(error.find(temp / "file"), std::string::npos);
    ASSERT_EQ(::chdir(before), 0);
}

TEST(DesktopStart, OneLockPerUser) {
    TempFolder temp;
    // The runtime folder does not exist yet; Take has to make it before it can lock the file.
    const std::string file = temp / "runtime/korvane.lock";
    auto first = InstanceLock::Take(file);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Held());
    // Both attempts come from the same process, so the lock must conflict even there, which a
    // POSIX record lock taken with fcntl would not.
    EXPECT_FALSE(InstanceLock::Take(file)) << "a second start finds the lock held";
    // Giving up the object releases the lock, so the next Take succeeds although the program is
    // still running.
    first.reset();
    auto again = InstanceLock::Take(file);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Held());

    Environment env;
    env.Set("XDG_RUNTIME_DIR", temp / "rt");
    // Only the name is worked out here; no lock is taken and the rt folder is not needed.
    EXPECT_EQ(InstanceLock::DefaultLockFile(), temp / "rt/korvane.lock");
}

}  // namespace
}  // namespace korvane
