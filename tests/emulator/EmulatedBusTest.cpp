// Emulated phones behind the platform seams: what enumeration, the vendor
// I/O control, the comm calls and the device-change broadcasts show.
#include <gtest/gtest.h>

#include <utility>

#include "emulator/EmulatedBus.h"
#include "platform/QueuedMessageWindows.h"

namespace korvane::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Time stands still here unless something calls Sleep, so a test can stop one millisecond short of
// a deadline and then step onto it.
class FakeClock : public IClock {
public:
    std::uint32_t GetTickCount() override { return Now; }
    void Sleep(std::uint32_t ms) override { Now += ms; }
    std::uint32_t Now = 1000;
};

struct Listed {
    std::uint32_t DevInst;
    std::string Path;
    std::string Desc;
    std::string Compatible;
};

// Keeps the text up to the first NUL, or all of it when there is none. A missing property gives an
// empty string, the same as an empty one, so a test that expects text fails in both cases.
std::string TextOf(const std::optional<Bytes>& bytes) {
    if (!bytes) return {};
    std::string text(bytes->begin(), bytes->end());
    return text.substr(0, text.find('\0'));
}

// Walks a class as the discovery code does: size query, detail, two properties.
std::vector<Listed> List(EmulatedBus& bus, const Guid& interfaceClass) {
    std::vector<Listed> listed;
    auto set = bus.SetupDiGetClassDevsA(interfaceClass);
    // Indexes are tried from 0 until the first one that is refused, so a set has to number its
    // entries without gaps for all of them to be listed.
    for (std::uint32_t i = 0; set->SetupDiEnumDeviceInterfaces(i); ++i) {
        // The call with size 0 has to fail and still report the size it needs, which the second
        // call then passes back. The checks are EXPECT because ASSERT only compiles in functions
        // that return void.
        const auto query = set->SetupDiGetDeviceInterfaceDetailA(i, 0);
        EXPECT_FALSE(query.Ok);
        EXPECT_EQ(query.LastError, kErrorInsufficientBuffer);
        const auto detail = set->SetupDiGetDeviceInterfaceDetailA(i, query.RequiredSize);
        EXPECT_TRUE(detail.Ok);
        listed.push_back({detail.DevInfo.DevInst, detail.DevicePath,
                          TextOf(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, 0, 257)),
                          TextOf(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, 2, 257))});
    }
    return listed;
}

// Device changes as the registered hidden windows receive them.
class Listener {
public:
    // Each window's callback holds a pointer to this object, so the Listener must neither move nor
    // go away while messages may still be processed. The class pointer is captured by value
    // because the loop variable changes on the next pass.
    explicit Listener(QueuedMessageWindows& windows) : FWindows(windows) {
        for (const auto* c : {&kP2KInterfaceClass, &kUsbDeviceInterfaceClass}) {
            const auto w = windows.AllocateHWnd([this, c](Message& m) {
                Seen.push_back({*c == kP2KInterfaceClass ? "p2k" : "usb", static_cast<std::uint32_t>(m.WParam)});
            });
            windows.RegisterDeviceNotificationA(w, *c);
        }
    }
    // Messages wait in the queue until this call delivers them. Seen is emptied as it is returned,
    // so each Take gives just the changes since the one before.
    std::vector<std::pair<std::string, std::uint32_t>> Take() {
        FWindows.ProcessMessages();
        return std::exchange(Seen, {});
    }
    // Public so that tests can name its type through decltype when they write out the expected
    // list.
    std::vector<std::pair<std::string, std::uint32_t>> Seen;

private:
    QueuedMessageWindows& FWindows;
};

constexpr std::uint32_t kIn = kDbtDeviceArrival;
constexpr std::uint32_t kOut = kDbtDeviceRemoveComplete;

// A phone in P2K mode shows up in both classes, one in modem mode only among the USB devices, and
// an unplugged one in neither. The number in a path is the phone's place in the order of AddPhone.
TEST(EmulatedBus, EachClassListsWhatItsDriverWouldShow) {
    EmulatedBus bus;
    bus.AddPhone(MakeMemoryStorage(), PhoneMode::P2K);
    bus.AddPhone(MakeMemoryStorage(), PhoneMode::Modem);
    bus.AddPhone(MakeMemoryStorage(), PhoneMode::Unplugged);

    const auto p2k = List(bus, kP2KInterfaceClass);
    ASSERT_EQ(p2k.size(), 1u);
    EXPECT_EQ(p2k[0].Path, "emu:p2k:0");
    EXPECT_EQ(p2k[0].Desc, "Motorola Test Command Interface");
    EXPECT_EQ(p2k[0].Compatible, "USB\\Class_FF&SubClass_FF&Prot_FF");
    EXPECT_EQ(p2k[0].DevInst, bus.P2KDevInst(0));

    const auto usb = List(bus, kUsbDeviceInterfaceClass);
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[0].Desc, "USB Composite Device") << "the P2K phone, under another description";
    EXPECT_EQ(usb[1].Path, "emu:modem:1");
    EXPECT_EQ(usb[1].Desc, "Motorola USB Modem");
    EXPECT_NE(usb[1].Compatible.find("USB"), std::string::npos);
    EXPECT_NE(usb[0].DevInst, usb[1].DevInst);
    EXPECT_NE(usb[0].DevInst, p2k[0].DevInst);

    // An unknown class must give an empty set rather than a null one, because List uses the set
    // without a check.
    EXPECT_TRUE(List(bus, Guid{1, 2, 3, {}}).empty());
}

TEST(EmulatedBus, PlugUnplugAndModeSwitchPostDeviceChangesAndNewInstances) {
    QueuedMessageWindows windows;
    Listener listener(windows);
    EmulatedBus bus(&windows);
    // The listener is registered before the phone is added, so the empty Take proves that adding
    // an unplugged phone announces nothing.
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage(), PhoneMode::Unplugged);
    EXPECT_TRUE(listener.Take().empty());

    phone.Plug(PhoneMode::Modem);
    EXPECT_EQ(listener.Take(), (decltype(listener.Seen){{"usb", kIn}}));
    const auto modemInst = bus.UsbDevInst(0);

    const Handle modem = bus.CreateFileA("emu:modem:0");
    ASSERT_NE(modem, kInvalidHandle);
    const std::string line = "AT+Mode=8\r\n";
    EXPECT_TRUE(bus.WriteFile(modem, Bytes(line.begin(), line.end())).Ok);
    // The order matters: the modem leaves before the P2K device arrives, and the USB device is
    // announced before its command interface. The unplug below runs the other way, interface
    // first.
    EXPECT_EQ(listener.Take(), (decltype(listener.Seen){{"usb", kOut}, {"usb", kIn}, {"p2k", kIn}}));
    const auto p2kInst = bus.P2KDevInst(0);
    EXPECT_NE(bus.UsbDevInst(0), modemInst);

    phone.Unplug();
    EXPECT_EQ(listener.Take(), (decltype(listener.Seen){{"p2k", kOut}, {"usb", kOut}}));
    phone.Plug(PhoneMode::P2K);
    listener.Take();
    EXPECT_NE(bus.P2KDevInst(0), p2kInst) << "every plug is a new device instance";
}

// The host's command write: setup, header, data and two trailing zeros.
Bytes CommandWrite(std::uint16_t seq, const Bytes& data) {
    // The length counts the 8 header bytes and the data but not the two trailing zeros: 4 data
    // bytes give 12, while the whole buffer holds 8 + 8 + 4 + 2 = 22 bytes. It is stored low byte
    // first, whereas the sequence number in the header goes high byte first. The header gives the
    // data size in a single byte, so data must stay within 255 bytes.
    const auto wLength = static_cast<std::uint16_t>(data.size() + 8);
    Bytes in{0x41,
             0x02,
             0,
             0,
             0x08,
             0,
             static_cast<std::uint8_t>(wLength),
             static_cast<std::uint8_t>(wLength >> 8),
             static_cast<std::uint8_t>(seq >> 8),
             static_cast<std::uint8_t>(seq),
             0x00,
             0x4A,
             0,
             static_cast<std::uint8_t>(data.size()),
             0,
             0};
    in.insert(in.end(), data.begin(), data.end());
    in.insert(in.end(), {0, 0});
    return in;
}

TEST(EmulatedBus, VendorControlPresentsTheRawAnswerAfterFourDriverBytes) {
    EmulatedBus bus;
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage());
    const Handle h = bus.CreateFileA("emu:p2k:0");
    ASSERT_NE(h, kInvalidHandle);

    Bytes scratch(5);
    const auto write = bus.DeviceIoControl(h, kIoctlP2KControl, CommandWrite(2, {0, 0, 0, 0x0A}), scratch, 5000);
    EXPECT_TRUE(write.IoctlReturnedNonZero);
    EXPECT_EQ(write.Wait, WaitOutcome::Signalled);
    EXPECT_EQ(phone.CommandsReceived(), 1);
    EXPECT_EQ(phone.FsacRequests(kFsacVolumes), 1) << "the trailing zeros are not part of the request";

    Bytes reply(4101, 0);
    const Bytes poll{0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00};
    EXPECT_TRUE(bus.DeviceIoControl(h, kIoctlP2KControl, poll, reply, 5000).IoctlReturnedNonZero);
    // The raw answer starts at index 4, after the driver's bytes. The size 0x18 is 24: an 8-byte
    // header and 16 bytes of data.
    EXPECT_EQ(reply[5], 1);
    EXPECT_EQ((reply[6] << 8) | reply[7], 0x18);

    // Asks for 0x1E, or 30 bytes: 6 bytes in front of the answer and the 24 that the poll
    // announced. In the reply the header therefore starts at 4 + 6 = 10, its size field lies at 14
    // and the data begins at 18, here with "/a" as big-endian 16-bit characters.
    const Bytes read{0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x1E, 0x00, 0x00};
    const auto r = bus.DeviceIoControl(h, kIoctlP2KControl, read, reply, 5000);
    EXPECT_TRUE(r.IoctlReturnedNonZero);
    EXPECT_NE(reply[4], 0);
    EXPECT_EQ((reply[14] << 8) | reply[15], 16);
    EXPECT_EQ(Bytes(reply.begin() + 18, reply.begin() + 22), (Bytes{0x00, 0x2F, 0x00, 0x61}));
    EXPECT_TRUE(bus.CloseHandle(h));
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
}

// A handle is tied to one plugged-in instance, not to the path, so plugging the phone in again
// does not revive it.
TEST(EmulatedBus, AHandleOfAGoneOrReturnedPhoneFailsAtOnce) {
    EmulatedBus bus;
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage());
    const Handle h = bus.CreateFileA("emu:p2k:0");
    Bytes out(16);
    const Bytes poll{0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00};
    // A poll succeeds even with no answer queued, so the failures below come from the handle and
    // not from an idle phone.
    EXPECT_TRUE(bus.DeviceIoControl(h, kIoctlP2KControl, poll, out, 5000).IoctlReturnedNonZero);

    phone.Unplug();
    const auto gone = bus.DeviceIoControl(h, kIoctlP2KControl, poll, out, 5000);
    EXPECT_FALSE(gone.IoctlReturnedNonZero);
    EXPECT_EQ(gone.Wait, WaitOutcome::Failed);
    EXPECT_EQ(bus.CreateFileA("emu:p2k:0"), kInvalidHandle);

    phone.Plug(PhoneMode::P2K);
    EXPECT_EQ(bus.DeviceIoControl(h, kIoctlP2KControl, poll, out, 5000).Wait, WaitOutcome::Failed)
        << "the old handle belongs to the old device instance";
    EXPECT_TRUE(bus.CloseHandle(h)) << "closing it still works";
    EXPECT_FALSE(bus.CloseHandle(h));

    const Handle fresh = bus.CreateFileA("emu:p2k:0");
    EXPECT_TRUE(bus.DeviceIoControl(fresh, kIoctlP2KControl, poll, out, 5000).IoctlReturnedNonZero);
    EXPECT_EQ(bus.DeviceIoControl(fresh, 0x1234, poll, out, 5000).Wait, WaitOutcome::Failed) << "another code";
    // In turn: an index with no phone, no index, an index with trailing text, the right phone in
    // the wrong mode, and a path of another form.
    for (const auto* path : {"emu:p2k:1", "emu:p2k:", "emu:p2k:0x", "emu:modem:0", "\\\\.\\p2k"})
        EXPECT_EQ(bus.CreateFileA(path), kInvalidHandle) << path;
}

TEST(EmulatedBus, ARefusedTransferIsSignalledWithAZeroResult) {
    EmulatedBus bus;
    bus.AddPhone(MakeMemoryStorage());
    const Handle h = bus.CreateFileA("emu:p2k:0");
    Bytes out(16);
    // A reply read while nothing is queued: the phone stalls the pipe.
    const auto r = bus.DeviceIoControl(h, kIoctlP2KControl, Bytes{0xC1, 0x01, 1, 0, 8, 0, 16, 0, 0}, out, 5000);
    // The wait is signalled because the transfer did finish; only its result is zero. A vanished
    // device gives a failed wait instead, and a host can tell the two apart by that.
    EXPECT_FALSE(r.IoctlReturnedNonZero);
    EXPECT_EQ(r.Wait, WaitOutcome::Signalled);
}

TEST(EmulatedBus, ModemCommCallsWorkWhileTheModemIsThere) {
    EmulatedBus bus;
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage(), PhoneMode::Modem);
    const Handle h = bus.CreateFileA("emu:modem:0");
    ASSERT_NE(h, kInvalidHandle);
    // Fatal on failure, because the next line dereferences the result.
    ASSERT_TRUE(bus.GetCommState(h));
    EXPECT_EQ(bus.GetCommState(h)->BaudRate, 115200u);
    CommTimeouts t;
    t.ReadTotalTimeoutConstant = 100;
    t.WriteTotalTimeoutConstant = 100;
    EXPECT_TRUE(bus.SetCommTimeouts(h, t));
    EXPECT_EQ(bus.GetCommTimeouts(h)->ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(bus.GetCommTimeouts(h)->WriteTotalTimeoutConstant, 100u);

    const std::string line = "AT+Mode=22\r\n";
    const auto w = bus.WriteFile(h, Bytes(line.begin(), line.end()));
    EXPECT_TRUE(w.Ok);
    EXPECT_EQ(w.Written, line.size());
    // The phone records the line without its CR and LF, although the write counts them.
    EXPECT_EQ(phone.ModemLines(), std::vector<std::string>{"AT+Mode=22"});

    phone.Unplug();
    EXPECT_FALSE(bus.GetCommState(h)) << "an open item then finds its modem gone";
    EXPECT_FALSE(bus.GetCommTimeouts(h));
    EXPECT_FALSE(bus.SetCommTimeouts(h, t));
    EXPECT_FALSE(bus.WriteFile(h, Bytes(line.begin(), line.end())).Ok);
    EXPECT_TRUE(bus.CloseHandle(h));
}

TEST(EmulatedBus, TheClockDrivesTheSwitchDelayAndEveryTransferTakesTime) {
    FakeClock clock;
    EmulatedBus bus(nullptr, &clock);
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage(), PhoneMode::Modem);
    phone.SetSwitchDelayMs(300);
    const Handle h = bus.CreateFileA("emu:modem:0");
    const std::string line = "AT+Mode=8\r\n";
    bus.WriteFile(h, Bytes(line.begin(), line.end()));
    // Neither the write nor the listings may cost time on this clock, or the 299 ms step would
    // already reach the 300 ms delay. The fake clock notifies nobody, so the bus has to notice the
    // elapsed delay when it is next called.
    EXPECT_TRUE(List(bus, kP2KInterfaceClass).empty());
    clock.Sleep(299);
    EXPECT_TRUE(List(bus, kP2KInterfaceClass).empty());
    clock.Sleep(1);
    EXPECT_EQ(List(bus, kP2KInterfaceClass).size(), 1u);

    // A poll of a phone with nothing to say still costs bus time, so a host's
    // deadline passes on a fake clock.
    const Handle p = bus.CreateFileA("emu:p2k:0");
    Bytes out(16);
    const std::uint32_t before = clock.Now;
    for (int i = 0; i < 5; ++i)
        bus.DeviceIoControl(p, kIoctlP2KControl, Bytes{0xC1, 0x00, 0, 0, 8, 0, 8, 0, 0}, out, 5000);
    // One millisecond for each of the five transfers. Without that cost, a host loop that polls
    // until a deadline would never end on this clock.
    EXPECT_EQ(clock.Now - before, 5u);
}

}  // namespace
}  // namespace korvane::emu
