// The Phone window's settings file: every value comes back as it was saved,
// whatever it holds, and a file edited by hand is read as far as it makes sense.
#include <gtest/gtest.h>

#include "programs/korvane/DesktopSettings.h"

namespace korvane {
namespace {

TEST(DesktopSettings, EveryValueComesBackAsSaved) {
    const PhoneWindowSettings cases[] = {
        {},
        {"AdnQywADAAAAAAH/AAAA", "/home/ольга/Резервные копии", "C:/Users/Ольга/Документы"},
        // Separators, escapes and line ends inside values; a backslash last.
        {"a=b\nc", "C:\\backup\\", "line\r\nnext\\n literal"},
    };
    for (const auto& saved : cases) {
        const std::string text = FormatPhoneWindowSettings(saved);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line a value:\n" << text;
        const PhoneWindowSettings read = ParsePhoneWindowSettings(text);
        EXPECT_EQ(read.Geometry, saved.Geometry);
        EXPECT_EQ(read.BackupFolder, saved.BackupFolder);
        EXPECT_EQ(read.ExportFolder, saved.ExportFolder);
    }
}

TEST(DesktopSettings, AHandEditedFileIsReadAsFarAsItMakesSense) {
    const PhoneWindowSettings read = ParsePhoneWindowSettings(
        "# a note\r\nunknown=1\r\nbackup-folder=D:\\\\Копии\r\nexport-folder\r\nphone-window-geometry=1,2,3,4,0");
    EXPECT_EQ(read.BackupFolder, "D:\\Копии") << "CR LF line ends";
    EXPECT_EQ(read.ExportFolder, "");
    EXPECT_EQ(read.Geometry, "1,2,3,4,0") << "the last line without its line end";
}

}  // namespace
}  // namespace korvane
