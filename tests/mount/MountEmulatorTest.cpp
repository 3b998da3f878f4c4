// The mount's logic over the real phone access (TMotoP2KModemItem through
// files::PhoneSession) and the in-process emulated phone: round trips of the sizes
// that matter, folders, an unplug in the middle of an upload and of a read,
// the phone coming back, and a phone another program holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "emulator/EmulatedBus.h"
#include "files/PhoneSession.h"
#include "mount/MemorySpoolStore.h"
#include "mount/PhoneFileSystem.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"

namespace korvane::mount::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using emu::EmulatedBus;
using emu::PhoneMode;

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

class InstantClock : public IClock {
public:
    std::uint32_t GetTickCount() override { return Now; }
    void Sleep(std::uint32_t ms) override { Now += ms; }
    std::uint32_t Now = 10000;
};

// Refuses to open the phone, as when another program holds it.
class HeldDeviceIo : public IDeviceIo {
public:
    explicit HeldDeviceIo(IDeviceIo& inner) : FInner(inner) {}
    bool Held = false;
    Handle CreateFileA(const std::string& path) override { return Held ? kInvalidHandle : FInner.CreateFileA(path); }
    bool CloseHandle(Handle handle) override { return FInner.CloseHandle(handle); }
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override {
        return FInner.DeviceIoControl(handle, code, input, output, timeoutMs);
    }

private:
    IDeviceIo& FInner;
};

class MountOnEmulator : public ::testing::Test {
protected:
    InstantClock clock;
    QueuedMessageWindows windows;
    EmulatedBus bus{&windows, &clock};
    HeldDeviceIo io{bus};
    emu::EmulatedPhone& phone = bus.AddPhone(emu::MakeMemoryStorage());
    TMotoP2KMode component{bus, windows, io, clock};
    files::PhoneSession files{component, [this] { windows.ProcessMessages(); },
                              [](const std::string&) { return std::string("busy (another program holds the phone)"); }};
    MemorySpoolStore spools;
    PhoneFileSystem fs{files, clock, spools};

    int Write(const std::string& path, const Bytes& bytes) {
        OpenFlags flags;
        flags.Write = flags.Create = flags.Truncate = true;
        std::uint64_t handle = 0;
        if (const int error = fs.Open(path, flags, handle)) return error;
        if (!bytes.empty()) {
            EXPECT_EQ(fs.Write(handle, 0, bytes), static_cast<int>(bytes.size()));
        }
        const int flushed = fs.Flush(handle);
        fs.Release(handle);
        return flushed;
    }
    int Read(const std::string& path, Bytes& out) {
        out.clear();
        std::uint64_t handle = 0;
        if (const int error = fs.Open(path, {}, handle)) return error;
        Bytes buffer(128 * 1024);
        int result = 0;
        for (;;) {
            const int got = fs.Read(handle, out.size(), buffer);
            if (got <= 0) {
                result = got;
                break;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        fs.Release(handle);
        return result;
    }
};

TEST_F(MountOnEmulator, WhatIsWrittenIsReadBackAndLandsInThePhonesStore) {
    const std::vector<std::size_t> sizes{0, 1, 1023, 1024, 1025, 1 << 20};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = Utf8ToCp1251("/a/Фото") + std::to_string(size);
        const Bytes content = Pattern(size, static_cast<unsigned>(size));
        ASSERT_EQ(Write("/a/Фото" + std::to_string(size), content), 0);
        EXPECT_EQ(phone.Storage().Read(name), content);
        clock.Now += 10000;  // the next look is through a new listing
        Bytes back;
        ASSERT_EQ(Read("/a/Фото" + std::to_string(size), back), 0);
        EXPECT_EQ(back, content);
    }
    // A listing of six files takes two batches of three, not one request per file.
    const int before = phone.FsacRequests(emu::kFsacResults);
    clock.Now += 10000;
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/Фото1", info), 0);
    EXPECT_LE(phone.FsacRequests(emu::kFsacResults) - before, 2);
}

// An empty file is an open and a close on the phone: where the phone keeps
// nothing of it, the close fails as the phone's refusal (EPERM).
TEST_F(MountOnEmulator, AnEmptyFileThePhoneDoesNotKeepFailsAtClose) {
    phone.Faults().EmptyCloseLeavesNothing = true;
    EXPECT_EQ(Write("/a/empty", {}), -EPERM);
    EXPECT_FALSE(phone.Storage().Read("/a/empty"));
    // A file with content is no business of the switch.
    EXPECT_EQ(Write("/a/full", Pattern(10, 4)), 0);
    EXPECT_EQ(phone.Storage().Read("/a/full"), Pattern(10, 4));
}

TEST_F(MountOnEmulator, FoldersAreMadeOneLevelAtATimeAndRemovedWhenEmpty) {
    // As the phones whose remove-folder takes a folder with its files: the
    // mount must check for itself that a folder is empty.
    phone.Faults().RemoveFolderWithFiles = true;
    ASSERT_EQ(fs.MakeDir("/a/x"), 0);
    ASSERT_EQ(fs.MakeDir("/a/x/y"), 0);
    ASSERT_EQ(Write("/a/x/y/f", Pattern(10, 1)), 0);
    EXPECT_EQ(fs.RemoveDir("/a/x/y"), -ENOTEMPTY);
    EXPECT_EQ(phone.Storage().Read("/a/x/y/f"), Pattern(10, 1));
    EXPECT_EQ(fs.Unlink("/a/x/y/f"), 0);
    EXPECT_FALSE(phone.Storage().Read("/a/x/y/f"));
    EXPECT_EQ(fs.RemoveDir("/a/x/y"), 0);
    EXPECT_EQ(fs.RemoveDir("/a/x"), 0);
    SpaceInfo space;
    EXPECT_EQ(fs.StatFs("/a", space), 0);
    EXPECT_GT(space.FreeBytes, 0u);
}

// The part the phone kept of /a/new is removed at the next connection,
// through the phone's upload record (the process tests show it).
TEST_F(MountOnEmulator, AnUnplugInTheMiddleFailsWithEioAndTheReplugWorks) {
    ASSERT_EQ(Write("/a/big", Pattern(100000, 2)), 0);
    phone.Faults().UnplugAfterCommand = phone.CommandsReceived() + 30;
    EXPECT_EQ(Write("/a/new", Pattern(100000, 3)), -EIO);
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/big", info), -EIO);

    phone.Faults().UnplugAfterCommand.reset();
    phone.Plug(PhoneMode::P2K);
    Bytes back;
    ASSERT_EQ(Read("/a/big", back), 0);
    EXPECT_EQ(back, Pattern(100000, 2));
    phone.Faults().UnplugAfterCommand = phone.CommandsReceived() + 30;
    EXPECT_EQ(Read("/a/big", back), -EIO);
}

// A search the phone never answers fails the listing: ls gets EIO, never an
// empty volume, and the next ls after the phone answers again lists the files.
TEST_F(MountOnEmulator, AStalledSearchFailsTheListingAndTheNextOneListsTheFiles) {
    ASSERT_EQ(Write("/a/one", Pattern(10, 1)), 0);
    ASSERT_EQ(Write("/a/two", Pattern(20, 2)), 0);
    clock.Now += 10000;  // the next look is through a new listing
    const auto names = [this](int& error) {
        std::vector<std::string> listed;
        error = fs.ReadDir("/a", [&](const std::string& name, const EntryInfo&) { listed.push_back(name); });
        return listed;
    };
    phone.Faults().StallCommandNumber = phone.CommandsReceived() + 1;
    int error = 0;
    EXPECT_TRUE(names(error).empty());
    EXPECT_EQ(error, -EIO);

    phone.Faults().StallCommandNumber.reset();
    EXPECT_EQ(names(error), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(error, 0);
}

TEST_F(MountOnEmulator, APhoneHeldByAnotherProgramIsRefusedWithTheReason) {
    io.Held = true;
    EXPECT_FALSE(files.Ready());
    EXPECT_NE(files.LastProblem().find("another program holds the phone"), std::string::npos) << files.LastProblem();
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a", info), -EIO);
    io.Held = false;
    EXPECT_EQ(fs.GetAttr("/a", info), 0);
}

}  // namespace
}  // namespace korvane::mount::test
