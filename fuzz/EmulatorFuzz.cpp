// The emulated phone's side of the wire: control transfers with any setup
// packet and any data, well-formed P2K commands carrying any FSAC request,
// polls and reply reads of any size, plugs and faults in between, AT lines to
// its modem and any text to its data file's reader. The phone never answers
// more than the host asked for or its buffer holds.
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "emulator/EmulatedPhone.h"
#include "emulator/PhoneData.h"

using namespace korvane;
using namespace korvane::fuzz;
using namespace korvane::emu;

namespace {

std::vector<std::uint8_t> Command(FuzzInput& in, std::uint16_t& sequence) {
    // A header the phone parses, around an FSAC request of any opcode and parameters.
    const std::uint16_t command = in.Bool() ? kCommandFsac : in.U16();
    std::vector<std::uint8_t> request{0x00, static_cast<std::uint8_t>(in.U8() & 1), 0x00,
                                      static_cast<std::uint8_t>(in.U8() % 12)};
    const auto params = in.Blob(4200);
    request.insert(request.end(), params.begin(), params.end());
    const std::uint16_t declared = in.Bool() ? in.U16() : static_cast<std::uint16_t>(request.size());
    ++sequence;
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(sequence >> 8),
                                  static_cast<std::uint8_t>(sequence),
                                  static_cast<std::uint8_t>(command >> 8),
                                  static_cast<std::uint8_t>(command),
                                  static_cast<std::uint8_t>(declared >> 8),
                                  static_cast<std::uint8_t>(declared),
                                  0,
                                  0};
    out.insert(out.end(), request.begin(), request.end());
    return out;
}

// A few files in nested and Cyrillic folders: enough for every answer, and
// cheap to make for every input.
std::unique_ptr<IPhoneStorage> SmallStorage() {
    auto storage = MakeMemoryStorage();
    for (const std::string name :
         {"/a/mobile/sun.jpg", "/a/mobile/\xD4\xEE\xF2\xEE/moon.gif", "/a/note.txt", "/b/d/f.txt", "/c/x"})
        storage->Write(name, std::vector<std::uint8_t>(name.size(), 0x5A));
    return storage;
}

// The modem's commands, each begun so that the input completes it.
constexpr const char* kModemCommands[] = {
    "+MODE=", "+CSCS=", "+CMEE=", "+CPBS=", "+CPBR=", "+CPBW=", "+MPBR=", "+MPBW=", "+CPMS=",
    "+CMGF=", "+CMGL=", "+CMGR=", "+MDBL=", "+MDBR=", "+CGMI",  "+CSQ",   "E",      "+CFUN=",
};

// The data file's reader takes any text and refuses it or holds it.
void ParseAnyData(FuzzInput& in) {
    const std::string text = in.Text(2048);
    try {
        const PhoneData data = ParsePhoneData(text, "fuzz.txt");
        Check(data.PhoneMemory.Slots.size() <= static_cast<std::size_t>(data.PhoneMemory.Size), "a book overfull");
    } catch (const PhoneDataError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    EmulatedPhone phone(SmallStorage(), PhoneMode::P2K);
    std::uint16_t sequence = 0;

    for (int n = 0; n < 64 && !in.Empty(); ++n) {
        const std::uint8_t kind = in.U8() % 8;
        SetupPacket setup;
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> inBuffer;
        switch (kind) {
            case 0:  // any setup, any data
                setup = {in.U8(), in.U8(), in.U16(), in.U16(), in.U16()};
                out = in.Blob(5000);
                inBuffer.resize(in.U16() % 5000);
                break;
            case 1:
            case 2:  // a command write the phone understands
                out = Command(in, sequence);
                setup = {0x41, 0x02, 0, 8, static_cast<std::uint16_t>(in.Bool() ? in.U16() : out.size())};
                break;
            case 3:  // status poll
                setup = {0xC1, 0x00, 0, 8, in.U16()};
                inBuffer.resize(in.U16() % 5000);
                break;
            case 4:  // reply read
                setup = {0xC1, 0x01, static_cast<std::uint16_t>(in.U8() % 4), 8, in.U16()};
                inBuffer.resize(in.U16() % 70000);
                break;
            case 5: {  // faults of the plan
                FaultPlan& f = phone.Faults();
                const std::uint8_t which = in.U8();
                const std::uint16_t value = in.U16();
                if (which & 1) f.BatchCountOverride = static_cast<std::uint8_t>(value);
                if (which & 2) f.ReplyLengthOverride = value;
                if (which & 4) f.PendingSizeOverride = value;
                if (which & 8) f.RefuseWriteNumber = value % 8;
                if (which & 16) f.FailCommandNumber = value % 16;
                if (which & 32) f.StallCommandNumber = value % 16;
                if (which & 64) f.UnplugAfterCommand = value % 16;
                if (which & 128) f = {};
                continue;
            }
            case 6:  // the cable
                if (in.Bool())
                    phone.Unplug();
                else
                    phone.Plug(PhoneMode::P2K);
                continue;
            default:  // the modem side: a command of its table with any parameters, or any bytes
                if (in.U8() % 8 == 0) {
                    ParseAnyData(in);
                    continue;
                }
                if (in.Bool()) phone.Plug(PhoneMode::Modem);
                {
                    std::vector<std::uint8_t> line;
                    if (in.Bool()) {
                        const std::string text = std::string("AT") +
                                                 kModemCommands[in.U8() % std::size(kModemCommands)] + in.Text(48) +
                                                 "\r";
                        line.assign(text.begin(), text.end());
                    } else {
                        line = in.Blob(64);
                    }
                    phone.ModemWrite(line);
                    std::vector<std::uint8_t> reply(4096);
                    while (phone.ModemRead(reply) == reply.size()) {
                    }
                }
                continue;
        }
        const int result = phone.ControlTransfer(setup, out, inBuffer);
        Check(result >= kTransferTimeout, "an unknown transfer result");
        if (result > 0 && (setup.bmRequestType & 0x80) != 0) {
            Check(static_cast<std::size_t>(result) <= inBuffer.size(), "answered past the host's buffer");
            Check(result <= setup.wLength, "answered more than wLength");
        }
        Check(phone.RepliesQueued() <= 255, "replies pile up without bound");
    }
    return 0;
}
