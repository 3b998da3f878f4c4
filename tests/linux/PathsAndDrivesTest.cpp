/*
 * Checks how paths are translated between the backslash form in code page 1251 and host paths in
 * UTF-8, and how SymlinkDosDevices keeps the drive letters this translation depends on. The
 * HostPaths tests use a fixed table of letters and touch no files. The DosDevicesTest cases define
 * and remove letters and compare the table with the symbolic links it makes on disk. The last test
 * joins both: PosixFileSystem resolves a path through the definition in effect at that moment.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "TempFolder.h"
#include "platform/Cp1251.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"

namespace korvane {
namespace {

using testing::TempFolder;

// A drive table with a single letter. The lookup is exact and in lower case, so a path with "X:"
// resolves only if SystemToHostPath lowers the letter before asking. The target ends in a slash,
// which must not be doubled in the result.
class FixedDrives : public DriveLetterLookup {
public:
    std::optional<std::string> HostTargetOf(char letter) const override {
        const auto it = FTargets.find(letter);
        if (it == FTargets.end()) return std::nullopt;
        return it->second;
    }
    std::map<char, std::string> FTargets{{'x', "/t/drives/a/"}};
};

// Gives the target of a link, or nothing if the path is missing or is no link. readlink does not
// end the text with a zero, so the length has to come from its result.
std::optional<std::string> LinkOf(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

TEST(HostPaths, SystemPathsMapToHostPathsWithoutLeavingTheirRoot) {
    const FixedDrives drives;
    struct Case {
        const char* system;
        const char* host;
    };
    // A ".." takes away the last part and has no effect at the root. In "x:\\a\\..\\..\\..\\b" the
    // first ".." removes "a", the other two find nothing to remove, and "b" lands directly in the
    // drive's folder. Paths without a letter are held at "/" in the same way.
    const Case cases[] = {
        {"\\work\\x\\drives\\a\\", "/work/x/drives/a"},
        {"x:\\mobile\\sun.jpg", "/t/drives/a/mobile/sun.jpg"},
        {"X:\\mobile", "/t/drives/a/mobile"},  // the letter is case-insensitive
        {"x:", "/t/drives/a"},
        {"x:\\", "/t/drives/a"},
        {"x:/a//b/./c", "/t/drives/a/a/b/c"},
        {"x:\\a\\..\\b", "/t/drives/a/b"},
        {"x:\\..\\..\\etc\\passwd", "/t/drives/a/etc/passwd"},  // never above the drive's folder
        {"x:\\a\\..\\..\\..\\b", "/t/drives/a/b"},
        {"\\work\\..\\..\\etc", "/etc"},
        {"x:\\\xCF\xF0\xE8\xE2\xE5\xF2.txt", "/t/drives/a/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
    };
    for (const Case& c : cases) {
        const std::optional<HostPath> host = SystemToHostPath(c.system, &drives);
        ASSERT_TRUE(host.has_value()) << c.system;
        EXPECT_EQ(host->Path, c.host) << c.system;
    }
}

TEST(HostPaths, PathsThatCannotBeMappedAreRefused) {
    const FixedDrives drives;
    EXPECT_FALSE(SystemToHostPath("y:\\a", &drives));                     // undefined letter
    EXPECT_FALSE(SystemToHostPath("x:\\a", nullptr));                     // no drive table
    // The explicit length of 6 is needed to carry the zero byte and the "b" into the string;
    // without it the literal would end after "a".
    EXPECT_FALSE(SystemToHostPath(std::string("x:\\a\0b", 6), &drives));  // a zero byte would cut the name
}

TEST(HostPaths, HostToSystemTurnsSlashesAndCodePage) {
    EXPECT_EQ(HostToSystemPath("/work/x/\xD0\x9F\xD1\x80\xD0\xB8"), "\\work\\x\\\xCF\xF0\xE8");
    // A path without a letter needs no drive table, so a null one is accepted here.
    const std::optional<HostPath> back = SystemToHostPath(HostToSystemPath("/work/x/drives/a"), nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Path, "/work/x/drives/a");
}

class DosDevicesTest : public ::testing::Test {
protected:
    // FLinks is only a path: the folder is left for the table to make, which lets a test check
    // that it was not made. FA and FB are not created either, since a link may point to something
    // that does not exist.
    TempFolder FTemp;
    std::string FLinks = FTemp / "dos";
    std::string FA = FTemp / "a";
    std::string FB = FTemp / "b";
    std::string SystemA() const { return HostToSystemPath(FA) + "\\"; }
    std::string SystemB() const { return HostToSystemPath(FB) + "\\"; }
};

TEST_F(DosDevicesTest, DefinitionsStackAndRemovalRevealsThePreviousOne) {
    SymlinkDosDevices dos(FLinks);
    const std::string a = SystemA(), b = SystemB();
    const std::string none;
    struct Step {
        std::uint32_t flags;
        std::string target;
        bool ok;
        std::string inEffect;  // system target in effect afterwards, empty: none
    };
    // From the oldest to the latest, the definitions of x: run: a; a b; unchanged by the two
    // failed removals; b; b a; a; none. A removal with a target may take a definition from beneath
    // the latest, and then the one in effect does not change. Without the exact flag a leading
    // part of the target is enough, and an empty target takes the latest.
    const Step steps[] = {
        {kDddRawTargetPath, a, true, a},
        {kDddNoBroadcastSystem, b, true, b},
        {kDddRemoveDefinition | kDddExactMatchOnRemove, a.substr(0, a.size() - 1), false, b},  // not exact
        {kDddRemoveDefinition, HostToSystemPath(FTemp / "c"), false, b},                       // matches none
        {kDddRemoveDefinition | kDddExactMatchOnRemove, a, true, b},  // the one beneath goes, b stays
        {kDddRawTargetPath, a, true, a},
        {kDddRemoveDefinition, b.substr(0, b.size() - 1), true, a},  // a leading part of b's target
        {kDddRemoveDefinition, "", true, none},                      // the latest, whatever it is
        {kDddRemoveDefinition, "", false, none},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(dos.DefineDosDeviceA(s.flags, "x:", s.target), s.ok) << "step " << i;
        EXPECT_EQ(dos.SystemTargetOf('x').value_or(""), s.inEffect) << "step " << i;
        const std::optional<std::string> link = LinkOf(FLinks + "/x:");
        if (s.inEffect.empty()) {
            EXPECT_FALSE(link) << "step " << i;
        } else {
            // The "?" equals neither folder, so a missing link fails the check.
            EXPECT_EQ(link.value_or("?"), s.inEffect == a ? FA : FB) << "step " << i;
        }
    }
}

TEST_F(DosDevicesTest, OnlyDriveLettersAreDefinedAndOnlyTheirLinksAreMade) {
    SymlinkDosDevices dos(FLinks);
    // A name must be one Latin letter and a colon. Anything more, such as a path, a port name or a
    // letter outside ASCII, is refused.
    for (const char* name : {"x", "xx:", "x:\\", "COM1", "../a:", "1:", "", "\xC0:"})
        EXPECT_FALSE(dos.DefineDosDeviceA(0, name, SystemA())) << name;
    EXPECT_FALSE(dos.DefineDosDeviceA(0, "y:", ""));
    EXPECT_FALSE(dos.DefineDosDeviceA(0, "y:", "q:\\nowhere"));  // through an undefined letter
    // Refused definitions leave no trace: not even the folder for the links is made.
    EXPECT_EQ(::access(FLinks.c_str(), F_OK), -1);

    EXPECT_TRUE(dos.DefineDosDeviceA(0, "Z:", SystemA()));
    // The capital letter is stored and linked in lower case.
    EXPECT_EQ(LinkOf(FLinks + "/z:").value_or(""), FA);
    EXPECT_EQ(dos.HostTargetOf('z').value_or(""), FA);
}

TEST_F(DosDevicesTest, LinksGoWithTheTableButForeignFilesStay) {
    {
        SymlinkDosDevices dos(FLinks);
        ASSERT_TRUE(dos.DefineDosDeviceA(0, "x:", SystemA()));
        ::mkdir(FLinks.c_str(), 0700);
        // A plain file already has the name that the link for y: would need.
        testing::WriteFile(FLinks + "/y:", "mine");
        EXPECT_TRUE(dos.DefineDosDeviceA(0, "y:", SystemB()));  // the table holds it even so
        EXPECT_EQ(dos.HostTargetOf('y').value_or(""), FB);
        ASSERT_TRUE(LinkOf(FLinks + "/x:"));
    }
    // Destroying the table at the end of the block removed its own link but not the file it had
    // not made.
    EXPECT_FALSE(LinkOf(FLinks + "/x:"));
    EXPECT_EQ(testing::ReadFile(FLinks + "/y:"), "mine");
}

TEST_F(DosDevicesTest, DrivePathsResolveThroughTheLetterInEffect) {
    SymlinkDosDevices dos(FLinks);
    PosixFileSystem files(&dos);
    // An undefined letter resolves to an empty path.
    EXPECT_EQ(files.ResolvePath("x:\\mobile"), "");
    ASSERT_TRUE(dos.DefineDosDeviceA(kDddRawTargetPath, "x:", SystemA()));
    EXPECT_EQ(files.ResolvePath("x:\\mobile\\sun.jpg"), FA + "/mobile/sun.jpg");
    EXPECT_EQ(files.ResolvePath("X:\\..\\b\\f"), FA + "/b/f");
    // The same file system object follows each change of the table at once. The new definition
    // hides the first, and its removal below brings FA back.
    ASSERT_TRUE(dos.DefineDosDeviceA(0, "x:", SystemB()));
    EXPECT_EQ(files.ResolvePath("x:\\f"), FB + "/f");
    ASSERT_TRUE(dos.DefineDosDeviceA(kDddRemoveDefinition, "x:", SystemB()));
    EXPECT_EQ(files.ResolvePath("x:\\f"), FA + "/f");
}

}  // namespace
}  // namespace korvane
