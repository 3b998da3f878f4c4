// The real Linux backend (udev enumeration and monitor, libusb on the usbfs
// node, termios on the modem's tty, POSIX files) with the components on top,
// against the emulated phone on a umockdev fake bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PhoneTestbed.h"
#include "p2k/MotoP2KMode.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/LibusbDeviceIo.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"
#include "usb/MotoATMode.h"
#include "usb/USBCtrls.h"

namespace korvane {
namespace {

using emu::EmulatedPhone;
using emu::PhoneMode;
using Bytes = std::vector<std::uint8_t>;

struct DebugEvent {
    std::string Text;
    TDebugType Type;
    bool SubError;
    bool operator==(const DebugEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DebugEvent& e) {
    return os << "{\"" << e.Text << "\", " << (e.Type == dtError ? "dtError" : "dtInfo") << ", " << e.SubError << "}";
}

class Backend : public ::testing::Test {
protected:
    // The testbed exists before any libusb context, and outlives them all.
    umock::Testbed FTestbed;
    std::unique_ptr<EmulatedPhone> FPhone;
    std::unique_ptr<umock::PhoneOnTestbed> FBed;
    LinuxClock FClock;
    UdevEnumeration FEnumeration;
    QueuedMessageWindows FWindows;
    std::unique_ptr<LibusbDeviceIo> FIo;
    TermiosSerialPort FSerial;
    PosixFileSystem FFiles{nullptr};
    std::unique_ptr<UdevMonitor> FMonitor;
    std::vector<DebugEvent> FEvents;

    // Puts the phone on the bus before the backend starts, so it is present
    // "at start-up".
    void Start(PhoneMode mode, std::unique_ptr<emu::IPhoneStorage> storage = emu::MakeSampleStorage(),
               const emu::PhoneVariant& variant = {}) {
        FPhone = std::make_unique<EmulatedPhone>(std::move(storage), mode);
        FPhone->SetVariant(variant);
        FPhone->SetSwitchDelayMs(0);
        FBed = std::make_unique<umock::PhoneOnTestbed>(FTestbed, *FPhone);
        FIo = std::make_unique<LibusbDeviceIo>();
        FMonitor = std::make_unique<UdevMonitor>(FWindows);
        ASSERT_TRUE(FMonitor->Valid());
    }

    // Runs the event loop until `done` holds, for at most `limit`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const EventSource source = FMonitor->Source();
        for (;;) {
            FWindows.ProcessMessages();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            PollEventSources({&source, 1}, 20);
        }
    }
    // Lets every event that is on its way arrive.
    void Settle() {
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    std::unique_ptr<TMotoP2KMode> MakeP2K() {
        auto component = std::make_unique<TMotoP2KMode>(FEnumeration, FWindows, *FIo, FClock, &FFiles);
        component->ApplyDebugHook([this](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool sub) {
            FEvents.push_back({text, type, sub});
        });
        return component;
    }
    std::unique_ptr<TMotoATMode> MakeAT() {
        auto component = std::make_unique<TMotoATMode>(FEnumeration, FWindows, FSerial);
        component->ApplyDebugHook([this](TMotoATModemItem&, const std::string& text, TDebugType type, bool sub) {
            FEvents.push_back({text, type, sub});
        });
        return component;
    }
    bool HasEvent(const std::string& text) const {
        for (const auto& e : FEvents)
            if (e.Text == text) return true;
        return false;
    }

    // A local file of random bytes; returns its system path.
    std::string MakeLocalFile(std::size_t size, Bytes& content) {
        char pattern[] = "/tmp/korvane-backend-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir) return {};
        FTempDir = dir;
        content.resize(size);
        std::mt19937 random(size);
        for (auto& b : content) b = static_cast<std::uint8_t>(random());
        const std::string host = FTempDir + "/payload.bin";
        std::ofstream(host, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return HostToSystemPath(host);
    }

    void TearDown() override {
        if (!FTempDir.empty()) std::filesystem::remove_all(FTempDir);
    }

private:
    std::string FTempDir;
};

TUSBDevices Enumerate(IDeviceEnumeration& enumeration, const Guid& interfaceClass, const char* filter) {
    TUSBDevices devices;
    GetUSBDevices(enumeration, interfaceClass, filter, devices);
    return devices;
}

// Devices beside the phone that neither device list may take.
TEST_F(Backend, EnumerationListsOnlyThePhonesTestCommandInterfaceAndTheModem) {
    struct Neighbour {
        const char* Why;
        std::uint16_t Vendor, Product;
        std::uint8_t Interface, Class;
        const char* Text;
    };
    const Neighbour neighbours[] = {
        {"interface 8 of another vendor", 0x1234, 0x5678, 8, 0xFF, "Motorola Test Command"},
        {"interface 8 of the phone's vendor, not vendor-specific", 0x22B8, 0x4903, 8, 0x0A, "Motorola Test Command"},
        {"interface 8 whose description lacks the filter text", 0x22B8, 0x4904, 8, 0xFF, "Motorola Flash"},
        {"a vendor-specific interface other than 8 named otherwise", 0x22B8, 0x4905, 3, 0xFF, "Motorola Data"},
        {"a test-command interface of another vendor, not 8", 0x1234, 0x5679, 3, 0xFF, "Motorola Test Command"},
        {"a mouse", 0x046D, 0xC077, 0, 0x03, ""},
    };
    // Added before the backend starts: nobody reads their uevents.
    int port = 2;
    for (const auto& n : neighbours) {
        umock::UsbDeviceSpec spec;
        spec.Vendor = n.Vendor;
        spec.Product = n.Product;
        spec.ProductText = n.Why;
        spec.Port = port++;
        spec.Interfaces = {{n.Interface, n.Class, 0, 0, n.Text, "", ""}};
        FTestbed.Add(spec);
    }
    // A second phone, attached as a modem, beside the emulated one.
    umock::UsbDeviceSpec modem = umock::ModemPhoneSpec();
    modem.Port = port;
    const umock::AddedDevice modemDevice = FTestbed.Add(modem);
    Start(PhoneMode::P2K);

    const TUSBDevices phones = Enumerate(FEnumeration, kP2KInterfaceClass, kP2KDescriptionFilter);
    ASSERT_EQ(phones.size(), 1u) << "only interface 8 of the emulated phone";
    EXPECT_EQ(phones[0].DevicePath, FBed->Shown().DevNode);
    EXPECT_EQ(phones[0].DeviceDesc, "Motorola Test Command Interface");
    EXPECT_NE(phones[0].CompatibleIDs.find("USB"), std::string::npos);
    EXPECT_NE(phones[0].DevInst, 0u);

    const TUSBDevices modems = Enumerate(FEnumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter);
    ASSERT_EQ(modems.size(), 1u);
    EXPECT_EQ(modems[0].DevicePath, modemDevice.TtyNode);
    EXPECT_EQ(modems[0].DeviceDesc, "Motorola USB Modem");
}

TEST_F(Backend, PhonePresentAtStartIsListedWithoutArrival) {
    Start(PhoneMode::P2K);
    auto p2k = MakeP2K();
    int arrivals = 0;
    p2k->OnArrival = [&](TComponent&) { ++arrivals; };
    ASSERT_NE(p2k->DeviceList().First(), nullptr);
    EXPECT_EQ(p2k->DeviceList().First()->FDevice.DevicePath, FBed->Shown().DevNode);
    Settle();
    EXPECT_EQ(arrivals, 0);
    EXPECT_EQ(p2k->DeviceList().Count(), 1);
}

TEST_F(Backend, PlugAndUnplugRaiseOneArrivalAndOneRemovalThroughTheUdevMonitor) {
    Start(PhoneMode::Unplugged);
    auto p2k = MakeP2K();
    int arrivals = 0, removals = 0;
    p2k->OnArrival = [&](TComponent&) { ++arrivals; };
    p2k->OnRemove = [&](TComponent&) { ++removals; };
    ASSERT_EQ(p2k->DeviceList().First(), nullptr);

    FPhone->Plug(PhoneMode::P2K);
    FBed->Sync();
    ASSERT_TRUE(PumpUntil([&] { return arrivals > 0; }));
    Settle();
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(removals, 0);
    ASSERT_EQ(p2k->DeviceList().Count(), 1);
    const auto item = p2k->DeviceList().First();
    EXPECT_EQ(item->FDevice.DevicePath, FBed->Shown().DevNode);

    FPhone->Unplug();
    FBed->Sync();
    ASSERT_TRUE(PumpUntil([&] { return removals > 0; }));
    Settle();
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(p2k->DeviceList().Count(), 0);

    // Back again: a new connection, so a new item.
    FPhone->Plug(PhoneMode::P2K);
    FBed->Sync();
    ASSERT_TRUE(PumpUntil([&] { return arrivals == 2; }));
    ASSERT_NE(p2k->DeviceList().First(), nullptr);
    EXPECT_NE(p2k->DeviceList().First(), item);
    EXPECT_NE(p2k->DeviceList().First()->FDevice.DevInst, item->FDevice.DevInst);
}

// The volume request of a new item, byte for byte on the USB wire: the
// command write, a status poll and the reply read with its wLength from the poll.
TEST_F(Backend, FirstCommandTravelsOnTheWireAsTheWorkedExample) {
    Start(PhoneMode::P2K);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->Open());
    FBed->ClearTransfers();

    EXPECT_EQ(phone->GetDrives(), "/a\r\n/b\r\n/c");

    const auto transfers = FBed->Transfers();
    ASSERT_GE(transfers.size(), 3u);
    const Bytes write = {0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x0C, 0x00,  // setup
                         0x00, 0x02, 0x00, 0x4A, 0x00, 0x04, 0x00, 0x00,  // header: sequence 2, command 0x004A
                         0x00, 0x00, 0x00, 0x0A};                         // FSAC volumes
    EXPECT_EQ(transfers[0], write);
    const Bytes pollSetup = {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00};
    EXPECT_EQ(Bytes(transfers[1].begin(), transfers[1].begin() + 8), pollSetup);
    // The volumes /a, /b, /c in 16-bit characters with FF FE between them: 16 bytes.
    const Bytes& read = transfers.back();
    ASSERT_GE(read.size(), 8u);
    const Bytes readSetup = {0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x1E, 0x00};  // 2 x 1 + (8 + 16) + 4
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 8), readSetup);
    EXPECT_EQ((std::vector<DebugEvent>{{"Open Phone", dtInfo, false}, {"Get Drives", dtInfo, false}}), FEvents);
}

// Some phones of the family number their test-command interface otherwise:
// the phone is found by its interface string, and every command travels to
// the interface the device presents.
TEST_F(Backend, CommandInterfaceIsTheOneTheDevicePresentsNotAFixedEight) {
    emu::PhoneVariant variant;
    variant.InterfaceNumber = 5;
    Start(PhoneMode::P2K, emu::MakeSampleStorage(), variant);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    EXPECT_NE(phone->FDevice.HardwareID.find("MI_05"), std::string::npos) << phone->FDevice.HardwareID;
    ASSERT_TRUE(phone->Open());
    EXPECT_EQ(phone->Interface(), (CommandInterface{5, 0, 0}));
    FBed->ClearTransfers();

    EXPECT_EQ(phone->GetDrives(), "/a\r\n/b\r\n/c");
    const auto transfers = FBed->Transfers();
    ASSERT_GE(transfers.size(), 3u);
    for (const Bytes& t : transfers) EXPECT_EQ(le::Get16(t, 4), 5) << "wIndex of every control transfer";
}

// A P2K05 phone: its commands go out on the bulk pipes of its command
// interface through libusb, byte for byte, and no control transfer is made.
TEST_F(Backend, P2K05PhoneTakesItsCommandsOnItsBulkPipes) {
    emu::PhoneVariant variant;
    variant.P2K05 = true;
    Start(PhoneMode::P2K, emu::MakeSampleStorage(), variant);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    EXPECT_NE(phone->FDevice.HardwareID.find("PID_6401"), std::string::npos) << phone->FDevice.HardwareID;
    ASSERT_TRUE(phone->Open());
    const CommandInterface pipes = phone->Interface();
    ASSERT_TRUE(pipes.HasPipes());
    FBed->ClearTransfers();

    EXPECT_EQ(phone->GetDrives(), "/a\r\n/b\r\n/c");
    const auto transfers = FBed->Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    const Bytes request = {pipes.PipeOut, 0x00, 0x02, 0x00, 0x4A, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(transfers[0], request);
    ASSERT_GE(transfers[1].size(), 13u);
    EXPECT_EQ(transfers[1][0], pipes.PipeIn);
    EXPECT_EQ(transfers[1][1], 0x80);
}

// A phone that hangs while on the bus is brought back by libusb's reset of
// the device: under the same node, without a removal or an arrival, it
// answers again. One that left the bus is not reset into a ghost.
TEST_F(Backend, AHungPhoneAnswersAgainAfterAResetUnderTheSameNode) {
    Start(PhoneMode::P2K);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->Open());
    const std::string node = FBed->Shown().DevNode;
    FPhone->Faults().HangAtCommand = FPhone->CommandsReceived() + 1;
    EXPECT_EQ(phone->GetDrives(), "");
    EXPECT_TRUE(phone->LastExchangeUnanswered());
    EXPECT_TRUE(FPhone->Hung());

    ASSERT_TRUE(phone->ResetAndReopen()) << phone->LastFailureText();
    EXPECT_EQ(FBed->Resets(), 1);
    EXPECT_EQ(phone->GetDrives(), "/a\r\n/b\r\n/c");
    EXPECT_EQ(FBed->Shown().DevNode, node);
    Settle();
    EXPECT_EQ(p2k->DeviceList().First(), phone) << "the same device, never removed";

    FPhone->Faults().HangAtCommand = FPhone->CommandsReceived() + 1;
    FPhone->Faults().HangTimes = 1;
    EXPECT_EQ(phone->GetDrives(), "");
    FPhone->Unplug();
    EXPECT_FALSE(phone->ResetAndReopen());
    EXPECT_EQ(phone->LastStatus(), TP2KStatus::Gone);
    EXPECT_EQ(FBed->Resets(), 1);
}

TEST_F(Backend, ListingThroughLibusbMatchesThePhonesFiles) {
    Start(PhoneMode::P2K);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->Open());

    const auto expected = FPhone->Storage().Search("/a/", "*");
    ASSERT_FALSE(expected.empty());
    const std::uint16_t count = phone->GetFileCount("/a/|*");
    ASSERT_EQ(count, expected.size());
    std::vector<TP2KFile> listed;
    ASSERT_TRUE(phone->GetFileList(count, nullptr, [&](const TP2KFile& f) {
        listed.push_back(f);
        return true;
    }));
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].FileName, expected[i].Name);
        EXPECT_EQ(listed[i].Size, expected[i].Size);
    }
}

TEST_F(Backend, MebibyteUploadArrivesIntact) {
    Start(PhoneMode::P2K, emu::MakeMemoryStorage());
    Bytes content;
    const std::string local = MakeLocalFile(1 << 20, content);
    ASSERT_FALSE(local.empty());
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->Open());

    std::int32_t lastDone = 0;
    int calls = 0;
    EXPECT_TRUE(phone->UploadFile(local, "/a/mobile/big.bin", 1024, [&](std::int32_t done, std::int32_t total) {
        EXPECT_EQ(total, 1 << 20);
        lastDone = done;
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 1024);
    EXPECT_EQ(lastDone, 1 << 20);
    const auto stored = FPhone->Storage().Read("/a/mobile/big.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == content) << "stored " << stored->size() << " bytes";
    EXPECT_EQ(FPhone->FsacRequests(emu::kFsacWrite), 1024);
}

TEST_F(Backend, UnplugInTheMiddleOfAnUploadFailsAndThePhoneKeepsOnlyWhatItTook) {
    Start(PhoneMode::P2K, emu::MakeMemoryStorage());
    Bytes content;
    const std::string local = MakeLocalFile(64 * 1024, content);
    auto p2k = MakeP2K();
    int removals = 0;
    p2k->OnRemove = [&](TComponent&) { ++removals; };
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->Open());
    // Open and 20 blocks reach the phone, then the cable is pulled.
    FPhone->Faults().UnplugAfterCommand = FPhone->CommandsReceived() + 21;

    int calls = 0;
    EXPECT_FALSE(phone->UploadFile(local, "/a/cut.bin", 1024, [&](std::int32_t, std::int32_t) {
        ++calls;
        return true;
    }));
    // 20 blocks taken; the 21st finds the phone gone and ends the upload,
    // since writing on would leave a hole in the phone's file.
    EXPECT_EQ(calls, 21);
    EXPECT_TRUE(HasEvent("File Upload is Failed"));
    // The phone keeps what it took of the file it had open: the 20 blocks,
    // never more, and never the whole file.
    const auto part = FPhone->Storage().Read("/a/cut.bin");
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(*part == Bytes(content.begin(), content.begin() + 20 * 1024)) << part->size() << " bytes kept";

    // The bus notices; the list drops the phone while the item stays usable.
    FBed->Sync();
    ASSERT_TRUE(PumpUntil([&] { return removals > 0; }));
    EXPECT_EQ(p2k->DeviceList().Count(), 0);
    EXPECT_TRUE(phone->IsOpen());
    EXPECT_EQ(phone->GetDrives(), "");
    EXPECT_TRUE(phone->Close());
}

TEST_F(Backend, OpenOfAPhoneThatLeftTheBusFailsWithTheBackendsReason) {
    Start(PhoneMode::P2K);
    auto p2k = MakeP2K();
    const auto phone = p2k->DeviceList().First();
    ASSERT_NE(phone, nullptr);
    FPhone->Unplug();
    FBed->Sync();

    EXPECT_FALSE(phone->Open());
    EXPECT_EQ(FEvents.back(), (DebugEvent{"Open Phone is Failed", dtError, false}));
    EXPECT_NE(FIo->LastErrorText().find(phone->FDevice.DevicePath), std::string::npos) << FIo->LastErrorText();
}

TEST_F(Backend, ModemSwitchThroughThePtyReturnsThePhoneInP2KMode) {
    Start(PhoneMode::Modem);
    auto at = MakeAT();
    auto p2k = MakeP2K();
    int p2kArrivals = 0, atRemovals = 0;
    p2k->OnArrival = [&](TComponent&) { ++p2kArrivals; };
    at->OnRemove = [&](TComponent&) { ++atRemovals; };
    ASSERT_EQ(p2k->DeviceList().Count(), 0);
    const auto modem = at->DeviceList().First();
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem->FDevice.DevicePath, FBed->Shown().TtyNode);

    ASSERT_TRUE(modem->Open());
    modem->SwitchMode(0);
    const std::vector<DebugEvent> tail(FEvents.end() - 4, FEvents.end());
    EXPECT_EQ(tail, (std::vector<DebugEvent>{{"Open Phone", dtInfo, false},
                                             {"Phone Write Data", dtInfo, true},
                                             {"Phone Send Command", dtInfo, false},
                                             {"Phone Switch", dtInfo, false}}));

    // The line crosses the pty; the phone leaves the bus and comes back.
    EXPECT_TRUE(FBed->PumpModem());
    EXPECT_EQ(FBed->ModemBytes(), "AT+Mode=8\r\n");
    EXPECT_TRUE(FBed->Sync());
    ASSERT_EQ(FBed->ShownMode(), PhoneMode::P2K);
    ASSERT_TRUE(PumpUntil([&] { return p2kArrivals > 0 && atRemovals > 0; }));
    EXPECT_EQ(at->DeviceList().Count(), 0);
    ASSERT_EQ(p2k->DeviceList().Count(), 1);
    const auto phone = p2k->DeviceList().First();
    EXPECT_EQ(phone->FDevice.DevicePath, FBed->Shown().DevNode);
    ASSERT_TRUE(phone->Open());
    EXPECT_EQ(phone->GetDrives(), "/a\r\n/b\r\n/c");
}

// The host's end of the modem's tty, raw as a client sets it.
class RawTty {
public:
    explicit RawTty(const std::string& node) : FFd(open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios t{};
        if (FFd >= 0 && tcgetattr(FFd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(FFd, TCSANOW, &t);
        }
    }
    ~RawTty() {
        if (FFd >= 0) close(FFd);
    }
    bool Valid() const { return FFd >= 0; }
    void Write(const std::string& text) { ASSERT_EQ(write(FFd, text.data(), text.size()), ssize_t(text.size())); }
    // What arrives until `ending` has, or a second passes.
    std::string ReadUntil(const std::string& ending, umock::PhoneOnTestbed& bed) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.find(ending) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            bed.PumpModem();
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(FFd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int FFd;
};

TEST_F(Backend, TheModemAnswersAtOnItsPtyAndModeEightStillSwitches) {
    Start(PhoneMode::Modem);
    RawTty tty(FBed->Shown().TtyNode);
    ASSERT_TRUE(tty.Valid());
    tty.Write("AT\r");
    EXPECT_EQ(tty.ReadUntil("OK\r\n", *FBed), "AT\r\r\nOK\r\n");
    tty.Write("ATE0\rAT+MODE=2\r");
    EXPECT_EQ(tty.ReadUntil("Inc.\r\n", *FBed),
              "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\n+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n");
    tty.Write("AT+CGSN\r");
    EXPECT_EQ(tty.ReadUntil("OK\r\n", *FBed), "\r\n+CGSN: IMEI351234567890123\r\n\r\nOK\r\n");
    tty.Write("AT+MODE=8\r");
    EXPECT_TRUE(FBed->PumpModem());
    EXPECT_EQ(FPhone->Mode(), PhoneMode::P2K);
    EXPECT_TRUE(FBed->Sync());
    EXPECT_EQ(FBed->ShownMode(), PhoneMode::P2K);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    korvane::umock::EnsureUmockdevPreload(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
