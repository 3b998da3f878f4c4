// Phone names and reported paths on their way to and from the mirror: the
// two conversions, the app's name checks, and the host mapping of the Linux
// file services. A name the app accepts stays inside its volume; a drive
// path never maps above its drive's folder.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"
#include "platform/linux/HostPaths.h"

using namespace korvane;
using namespace korvane::fuzz;

namespace {

const std::string kCwd = "\\work\\korvane";
const std::string kFloor = "/work/korvane/drives/a";

class Letters : public DriveLetterLookup {
public:
    std::optional<std::string> HostTargetOf(char letter) const override {
        if (letter == 'x') return kFloor + "/";
        if (letter == 'y') return std::string("/work/korvane/drives/../drives/b/./");
        return std::nullopt;
    }
};

std::vector<std::string_view> Levels(std::string_view path, char separator) {
    std::vector<std::string_view> levels;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(separator, start);
        levels.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return levels;
        start = end + 1;
    }
}

void CheckInside(const std::optional<HostPath>& host, const std::string& floor) {
    if (!host) return;
    Check(host->Floor == floor, "a drive path with another floor");
    Check(host->Path == floor || host->Path.starts_with(floor + "/"), "a drive path mapped above its folder");
    for (auto level : Levels(std::string_view(host->Path).substr(1), '/'))
        Check(level != ".." && level != ".", "a mapped path keeps a dot level");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Letters letters;

    // The conversions take any input, the short ones the system never gives included.
    const std::string mirror = PhoneToMirrorPath(input);
    const std::string phone = MirrorToPhonePath(input);
    Check(mirror.find('/') == std::string::npos, "a slash survived on the way to the mirror");
    Check(!phone.empty() && phone[0] == '/' && phone.find('\\') == std::string::npos,
          "a phone name without its slash or with a backslash");

    if (IsMirrorablePhoneName(input)) {
        Check(mirror.size() >= 4 && (mirror[0] == 'x' || mirror[0] == 'y' || mirror[0] == 'z') &&
                  mirror.compare(1, 2, ":\\") == 0,
              "an accepted name outside the three drives");
        for (auto level : Levels(std::string_view(mirror).substr(3), '\\'))
            Check(IsPlainLevel(level), "an accepted name with a level that is not plain");
        Check(MirrorToPhonePath(mirror) == input, "an accepted name does not come back from the mirror");
        const auto viaDrive = ToMirrorDrivePath(mirror, kCwd);
        Check(viaDrive && viaDrive->DrivePath == mirror && viaDrive->Plain, "a placeholder path not taken back");
        const auto viaFolder =
            ToMirrorDrivePath(kCwd + "\\drives\\" + input.substr(1, 1) + "\\" + mirror.substr(3), kCwd);
        Check(viaFolder && viaFolder->DrivePath == mirror && viaFolder->Plain, "a mirror folder path not taken back");
        if (mirror[0] == 'x') CheckInside(SystemToHostPath(mirror, &letters), kFloor);
    }

    for (const std::string& reported : {input, kCwd + "\\drives\\" + input, "x:\\" + input}) {
        const auto file = ToMirrorDrivePath(reported, kCwd);
        if (!file) continue;
        const std::string& d = file->DrivePath;
        Check(d.size() >= 4 && (d[0] == 'x' || d[0] == 'y' || d[0] == 'z') && d.compare(1, 2, ":\\") == 0,
              "a reported file outside the three drives");
        if (file->Plain) {
            for (auto level : Levels(std::string_view(d).substr(3), '\\'))
                Check(IsPlainLevel(level), "a plain report with a level that is not plain");
            const std::string back = MirrorToPhonePath(d);
            Check(IsMirrorablePhoneName(back), "a plain report whose phone name is refused");
        }
    }

    CheckInside(SystemToHostPath("x:" + input, &letters), kFloor);
    CheckInside(SystemToHostPath("X:\\" + input, &letters), kFloor);
    CheckInside(SystemToHostPath("y:" + input, &letters), "/work/korvane/drives/b");
    if (IsDrivePath(input) && (input[0] | 0x20) == 'x') CheckInside(SystemToHostPath(input, &letters), kFloor);
    return 0;
}
