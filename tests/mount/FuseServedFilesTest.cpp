// The program's served files where the user's FUSE mount cannot be made: the
// program works on without them and says once why, in the words it was
// given to say it with (its standard error) and among the phone's debug
// events. Serving itself needs the kernel: tests/app/served_files.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "files/ItemFiles.h"
#include "mount/linux/FuseServedFiles.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"

namespace korvane::mount {
namespace {

class StillClock : public IClock {
public:
    std::uint32_t GetTickCount() override { return 1000; }
    void Sleep(std::uint32_t) override {}
};

// fusermount3 is not on the path while it lives.
class NoFusermount {
public:
    NoFusermount() {
        char folder[] = "/tmp/korvane-no-fuse-XXXXXX";
        FFolder = ::mkdtemp(folder) ? folder : "/nonexistent";
        const char* path = std::getenv("PATH");
        FOldPath = path ? path : "";
        ::setenv("PATH", FFolder.c_str(), 1);
    }
    ~NoFusermount() {
        ::setenv("PATH", FOldPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }

private:
    std::string FFolder;
    std::string FOldPath;
};

TEST(ServedFilesWithoutFuse, SayOnceWhyNothingIsServedOnStderrAndAmongTheDebugEvents) {
    StillClock clock;
    QueuedMessageWindows windows;
    emu::EmulatedBus bus{&windows, &clock};
    bus.AddPhone(emu::MakeMemoryStorage());
    TMotoP2KMode component{bus, windows, bus, clock};
    std::vector<std::string> debug;
    component.ApplyDebugHook([&debug](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool) {
        if (type == dtError) debug.push_back(text);
    });
    ASSERT_NE(component.DeviceList().First(), nullptr);
    const auto phone = std::make_shared<files::ItemFiles>(component.DeviceList().First());

    std::vector<std::string> told;
    FuseServedFiles served(clock, {}, [&told](const std::string& text) { told.push_back(text); });
    const NoFusermount noFuse;
    // A second mirror (after a replug) hears nothing more of it.
    EXPECT_FALSE(served.Start(phone, "KV-100", "/dev/bus/usb/001/002"));
    EXPECT_FALSE(served.Start(phone, "KV-100", "/dev/bus/usb/001/002"));
    EXPECT_FALSE(served.Serving());

    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("not served"), std::string::npos) << told[0];
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], Utf8ToCp1251(told[0]));
}

}  // namespace
}  // namespace korvane::mount
