// Writes the seed corpus of every fuzzer: recordings of real sessions with
// the emulated phone (what its driver answered to each transfer, in the
// fuzzers' input layout), and names, paths and notifications of the kinds
// the program meets. Usage: korvane_fuzz_seeds <corpus folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FsacOps.h"
#include "FuzzInput.h"
#include "ReplayIo.h"
#include "emulator/EmulatedBus.h"
#include "p2k/MotoP2KMode.h"
#include "p2k/MotoSysUtils.h"

using namespace korvane;
using namespace korvane::fuzz;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

fs::path gRoot;

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(gRoot / target);
    std::ofstream out(gRoot / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Save(const std::string& target, const std::string& name, const std::string& text) {
    Save(target, name, Bytes(text.begin(), text.end()));
}

// Passes the transport's transfers to the emulated bus and writes what came
// back as I/O records. Trailing zeros are left out: the transport's buffers
// hold zeros there already.
class RecordingIo : public IDeviceIo {
public:
    RecordingIo(IDeviceIo& bus, SeedWriter& seed) : FBus(bus), FSeed(seed) {}
    Handle CreateFileA(const std::string& path) override { return FBus.CreateFileA(path); }
    bool CloseHandle(Handle h) override { return FBus.CloseHandle(h); }
    IoControlResult DeviceIoControl(Handle h, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override {
        const IoControlResult r = FBus.DeviceIoControl(h, code, input, output, timeoutMs);
        const bool write = input.size() >= 2 && input[0] == 0x41;
        std::size_t keep = output.size();
        while (keep > 0 && output[keep - 1] == 0) --keep;
        if (!write) keep = std::max<std::size_t>(keep, input[1] == 0x00 ? 8 : 18);
        IoRecord record;
        record.Wait = r.Wait;
        record.IoctlNonZero = r.IoctlReturnedNonZero;
        record.Output.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(write ? 0 : keep));
        WriteIoRecord(FSeed, record);
        return r;
    }

private:
    IDeviceIo& FBus;
    SeedWriter& FSeed;
};

// One emulated phone and a phone handle whose transfers are recorded into a seed.
struct Session {
    explicit Session(std::unique_ptr<emu::IPhoneStorage> storage)
        : phone(bus.AddPhone(std::move(storage), emu::PhoneMode::P2K)) {
        item.Open();
    }
    static TUSBDevice FirstPhone() {
        TUSBDevice device;
        device.DevicePath = emu::EmulatedBus::P2KPath(0);
        return device;
    }
    SeedWriter seed;
    fake::FakeClock clock{1'000'000};
    emu::EmulatedBus bus;
    emu::EmulatedPhone& phone;
    RecordingIo io{bus, seed};
    TMotoP2KModemItem item{FirstPhone(), io, clock};
};

std::unique_ptr<emu::IPhoneStorage> SmallPhone() {
    auto storage = emu::MakeMemoryStorage();
    for (const std::string name : {"/a/mobile/sun.jpg", "/a/mobile/\xF1\xEE\xEB\xED\xF6\xE5.jpg", "/a/note.txt",
                                   "/a/mobile/picture/moon.gif", "/b/d/f.txt"})
        storage->Write(name, Bytes(name.size(), 0x5A));
    return storage;
}

Bytes SearchRequest(const std::string& pattern) {
    const std::string hex = "00000007" + TextToHex(pattern) + "0000";
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void TransportSeeds() {
    struct Command {
        std::uint16_t Id;
        Bytes Request;
        std::uint16_t ReplySize;
    };
    const Command volumes{0x004A, {0, 0, 0, 0x0A}, 256};
    const Command search{0x004A, SearchRequest("/a/|*"), 255};
    const Command batch{0x004A, {0, 0, 0, 0x08, 0x03}, 808};
    const Command open{0x004A, {0, 0, 0, 0, 0, 0, 0, 0, '/', 'a', '/', 'x'}, 1};
    const Command write{0x004A, {0, 0, 0, 2, 0, 0, 0, 3, 'a', 'b', 'c'}, 1};
    const Command close{0x004A, {0, 0, 0, 4}, 1};
    struct Seed {
        const char* Name;
        std::uint32_t ClockMs;
        std::vector<Command> Commands;
        void (*Faults)(emu::FaultPlan&);
    };
    const Seed seeds[] = {
        {"volumes", 50'000, {volumes}, [](emu::FaultPlan&) {}},
        {"search-and-batch-at-the-tick-wrap", 0xFFFFFC00u, {search, batch}, [](emu::FaultPlan&) {}},
        {"open-write-close", 7, {open, write, close}, [](emu::FaultPlan&) {}},
        {"status-zero", 50'000, {volumes}, [](emu::FaultPlan& f) { f.FailCommandNumber = 1; }},
        {"reply-length-lie", 50'000, {volumes, batch}, [](emu::FaultPlan& f) { f.ReplyLengthOverride = 0xFFFF; }},
        {"pending-size-lie", 50'000, {volumes}, [](emu::FaultPlan& f) { f.PendingSizeOverride = 0xFFFA; }},
    };
    for (const auto& s : seeds) {
        Session session(SmallPhone());
        s.Faults(session.phone.Faults());
        session.seed.U32(s.ClockMs);
        session.seed.U8(static_cast<std::uint8_t>(s.Commands.size() - 1));
        for (const auto& c : s.Commands) {
            session.seed.U16(c.Id);
            session.seed.Blob(c.Request);
            session.seed.U16(c.ReplySize);
            Bytes reply(c.ReplySize);
            std::uint16_t length = 0;
            session.item.SendCommand(c.Id, c.Request, reply, length);
        }
        Save("transport", s.Name, session.seed.Data());
    }
}

// Writes the operation, then performs it on the recorded phone handle.
void Run(Session& s, const FsacOp& op) {
    WriteFsacOp(s.seed, op);
    switch (op.Kind) {
        case FsacOp::GetDrives:
            s.item.GetDrives();
            break;
        case FsacOp::GetFileCount:
            s.item.GetFileCount(op.Name);
            break;
        case FsacOp::GetFileList: {
            std::vector<TP2KFile> list;
            s.item.GetFileList(op.Count, op.WithList ? &list : nullptr, [](const TP2KFile&) { return true; });
            break;
        }
        case FsacOp::FileOpen:
            s.item.FileOpen(op.Name, op.Flags);
            break;
        case FsacOp::FileWrite:
            s.item.FileWrite(op.Length, op.Data);
            break;
        case FsacOp::FileClose:
            s.item.FileClose();
            break;
        case FsacOp::Upload: {
            class Source : public IInputStream {
            public:
                explicit Source(const Bytes& b) : FBytes(b) {}
                std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
                std::size_t Read(std::span<std::uint8_t> buffer) override {
                    const std::size_t n = std::min(buffer.size(), FBytes.size() - FPos);
                    std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n, buffer.begin());
                    FPos += n;
                    return n;
                }

            private:
                const Bytes& FBytes;
                std::size_t FPos = 0;
            } source(op.Data);
            s.item.UploadStream(&source, op.Name, op.BlockSize, [](std::int32_t, std::int32_t) { return true; });
            break;
        }
        case FsacOp::Reopen:
            if (s.item.IsOpen())
                s.item.Close();
            else
                s.item.Open();
            break;
    }
}

FsacOp Op(FsacOp::Type kind) {
    FsacOp op;
    op.Kind = kind;
    return op;
}

void FsacSeeds() {
    const auto listing = [](Session& s) {
        Run(s, Op(FsacOp::GetDrives));
        FsacOp count = Op(FsacOp::GetFileCount);
        count.Name = "/a/|*";
        Run(s, count);
        FsacOp list = Op(FsacOp::GetFileList);
        list.Count = 4;
        list.WithList = true;
        Run(s, list);
    };
    {
        Session s(SmallPhone());
        listing(s);
        Save("fsac", "listing", s.seed.Data());
    }
    {
        Session s(SmallPhone());
        s.phone.Faults().BatchCountOverride = 255;
        listing(s);
        Save("fsac", "listing-batch-count-lie", s.seed.Data());
    }
    {
        Session s(SmallPhone());
        FsacOp open = Op(FsacOp::FileOpen);
        open.Name = "/a/x";
        Run(s, open);
        FsacOp write = Op(FsacOp::FileWrite);
        write.Data = {'h', 'e', 'l', 'l', 'o'};
        write.Length = 5;
        Run(s, write);
        Run(s, Op(FsacOp::FileClose));
        Run(s, Op(FsacOp::Reopen));
        Run(s, Op(FsacOp::FileClose));
        Save("fsac", "open-write-close", s.seed.Data());
    }
    for (const bool refused : {false, true}) {
        Session s(SmallPhone());
        if (refused) s.phone.Faults().RefuseWriteNumber = 2;
        FsacOp upload = Op(FsacOp::Upload);
        upload.Name = "/a/mobile/new.jpg";
        upload.BlockSize = 512;
        for (int i = 0; i < 1300; ++i) upload.Data.push_back(static_cast<std::uint8_t>(i * 7));
        Run(s, upload);
        Save("fsac", refused ? "upload-refused-block" : "upload", s.seed.Data());
    }
}

void TextSeeds() {
    auto storage = emu::MakeSampleStorage();
    std::string names;
    for (const std::string volume : {"/a/", "/b/", "/c/"})
        for (const auto& f : storage->Search(volume, "*")) names += f.Name + "|";
    Save("hex", "sample-names", TextToHex(names.substr(0, 200)));
    Save("hex", "codes-of-every-kind", std::string("0041041044f0451FFFE00A80401zz41000"));
    Save("hex", "cyrillic-text", std::string("\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8|*"));

    const std::string first = storage->Search("/a/", "*").front().Name;
    Save("paths", "sample-phone-name", first);
    Save("paths", "phone-name", std::string("/a/mobile/picture/sun.jpg"));
    Save("paths", "mirror-path", std::string("x:\\mobile\\new.jpg"));
    Save("paths", "reported-folder", std::string("\\work\\korvane\\drives\\b\\d\\f.txt"));
    Save("paths", "climbing", std::string("/a/x/../../..\\..\\etc/passwd"));
    Save("paths", "device-names", std::string("/c/com1.txt/NUL/con .jpg"));
}

void PhoneDataSeeds() {
    Save("pdu", "deliver-7bit",
         std::string("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"));
    Save("pdu", "submit-relative", std::string("0011000B916407281553F80000AA0AE8329BFD4697D9EC37"));
    Save("pdu", "deliver-ucs2",
         std::string("07919730071111F1040B919721436587F90008211040214300290C041F04400438043204350442"));
    Save("pdu", "alphanumeric-extension", std::string("000407D049B7F90D00006030521100004008E14D79C3136F7C"));
    Save("pdu", "part-8bit-reference", std::string("00440B919721436587F90000603052110000400D050003A70201906536FB0D02"));
    Save("pdu", "part-16bit-reference",
         std::string("00440B919721436587F90000603052110000400D06080412340202F7B79C4D06"));
    Save("pdu", "submit-absolute", std::string("0019070B916407281553F800006030521100004002E834"));
    Save("vcard", "v30",
         std::string("\x18\x10\x20"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\n"
                     "N:;\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD;;;\r\nTEL;TYPE=CELL,PREF:+79001112233\r\n"
                     "TEL;TYPE=WORK,VOICE:4951234567\r\nEMAIL;TYPE=INTERNET:a@b.c\r\n"
                     "CATEGORIES:Work\r\nX-KORVANE-CATEGORY:2\r\nX-KORVANE-MEMORY:SM\r\n"
                     "X-KORVANE-LIST:1 2\r\nEND:VCARD\r\n"));
    Save("vcard", "v21-quoted-printable",
         std::string("\x0A\x0A\x0A"
                     "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F;=D0=\n"
                     "=98;;;\nTEL;CELL;PREF:+7 (900) 111-22-33\nitem1.TEL;type=HOME;type=VOICE:1\n fold\n"
                     "EMAIL;TYPE=\"INTERNET,HOME\":x@y\nADR;HOME:;;S;T;;;\nEND:VCARD\n"));
}

void ShellSeeds() {
    const auto notification = [](SeedWriter& s, std::uint32_t bits, std::uint8_t action,
                                 const std::vector<std::string>& paths) {
        s.U8(1);  // the shell's message
        s.U32(bits);
        s.U8(action);
        s.Bool(true);
        for (std::size_t i = 0; i < 2; ++i) {
            if (i < paths.size()) {
                s.U8(2);
                s.Text(paths[i]);
            } else {
                s.U8(0);
            }
        }
        s.Bool(true);  // posted through the window when there is one
    };
    const auto start = [](SeedWriter& s) {
        s.U8(2);
        s.Text("\\work\\korvane\\drives\\a\\mobile");
        s.Text("\\work\\korvane\\drives\\b\\");
        s.U32(0x720C);
        s.Bool(false);
        s.Bool(true);
    };
    {
        SeedWriter s;
        start(s);
        notification(s, 0x2, 0, {"x:\\mobile\\new.jpg"});
        notification(s, 0x80000002u, 0, {"\\work\\korvane\\drives\\b\\f.txt"});
        notification(s, 0x1, 0, {"x:\\old.jpg", "x:\\new.jpg"});
        notification(s, 0x2 | 0x1000, 0, {"x:\\both", "x:\\second"});
        Save("shellnotify", "create-rename-combined", s.Data());
    }
    {
        SeedWriter s;
        start(s);
        notification(s, 0x2, 1, {"x:\\off.jpg"});
        notification(s, 0x2, 2, {"x:\\on.jpg"});
        notification(s, 0x20000, 3, {"x:\\folder", "x:\\renamed"});
        notification(s, 0x8000, 4, {"x:\\image"});
        notification(s, 0x2, 5, {"x:\\last"});
        Save("shellnotify", "handler-changes-the-notifier", s.Data());
    }
}

void EmulatorSeeds() {
    SeedWriter s;
    const auto command = [&](std::uint8_t opcode, const Bytes& params) {
        s.U8(1);
        s.Bool(true);  // FSAC
        s.U8(0);       // BP
        s.U8(opcode);
        s.Blob(params);
        s.Bool(false);  // declared length as sent
        s.Bool(false);  // wLength as sent
    };
    const auto exchange = [&](std::uint16_t replySize) {
        s.U8(3);
        s.U16(8);
        s.U16(8);
        s.U8(4);
        s.U8(1);
        s.U16(static_cast<std::uint16_t>(replySize + 16));
        s.U16(static_cast<std::uint16_t>(replySize + 16));
    };
    command(0x0A, {});
    exchange(64);
    const Bytes search = SearchRequest("/a/|*");
    const Bytes pattern(search.begin() + 4, search.end());
    command(0x07, pattern);
    exchange(2);
    command(0x08, {3});
    exchange(808);
    command(0x00, {0, 0, 0, 0, '/', 'a', '/', 'n'});
    exchange(1);
    command(0x02, {0, 0, 0, 2, 'h', 'i'});
    exchange(1);
    command(0x04, {});
    exchange(1);
    Save("emulator", "listing-and-upload", s.Data());

    SeedWriter m;
    m.U8(7);
    m.Bool(true);
    const std::string line = "AT+Mode=8\r\n";
    m.Blob(Bytes(line.begin(), line.end()));
    m.U8(5);
    m.U8(2 | 4);
    m.U16(0xFFFF);
    m.U8(3);
    m.U16(8);
    m.U16(8);
    Save("emulator", "modem-switch-and-lies", m.Data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvane_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    gRoot = argv[1];
    TransportSeeds();
    FsacSeeds();
    TextSeeds();
    PhoneDataSeeds();
    ShellSeeds();
    EmulatorSeeds();
    return 0;
}
