// The AT session and the reply parser: the input is what the modem sends,
// cut into one reply per command at each NUL byte, and the readers walk the
// phonebook, the messages and the datebook over it. Whatever the modem
// sends, a reply ends, its lines stay bounded, and a line that does not read
// is a note that keeps it.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "phonedata/AtSession.h"
#include "phonedata/PhoneReader.h"
#include "phonedata/ReplyLine.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSerialPort.h"

using namespace korvane;
using namespace korvane::fuzz;
using namespace korvane::phonedata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> replies;
    for (std::size_t start = 0; start <= input.size();) {
        const auto end = input.find('\0', start);
        replies.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // Every pattern the readers use, over every line of the input.
    for (const auto& reply : replies) {
        std::size_t start = 0;
        while (start < reply.size()) {
            auto end = reply.find_first_of("\r\n", start);
            if (end == std::string::npos) end = reply.size();
            const std::string line = reply.substr(start, end - start);
            start = end + 1;
            for (const char* pattern : {"nsns*", "nnun", "nsnnssnssn*", "unn*", "nn*"}) {
                const ParsedReply parsed = ParseReplyLine(line, line.substr(0, line.find(':')), pattern);
                Check(parsed.Value.has_value() != !parsed.Error.empty(), "a parse both failed and succeeded");
            }
            std::vector<DataNote> notes;
            const auto entry = ParseContactLine(line, "ME", true, notes);
            Check(entry.has_value() || (!notes.empty() && notes.back().Raw == line), "a dropped phonebook line");
            notes.clear();
            const auto event = ParseEventLine(line, notes);
            Check(event.has_value() || (!notes.empty() && notes.back().Raw == line), "a dropped datebook line");
            ParseRange(line);
            ParseQuotedList(line);
        }
    }

    // The session over a modem that answers each command with the next reply.
    fake::FakeClock clock;
    FakeSerialPort serial;
    const Handle handle = serial.CreateFileA("/dev/ttyACM0");
    std::size_t next = 0;
    serial.OnIdleRead = [&clock](std::uint32_t ms) { clock.AdvanceMs(ms == 0 ? 1 : ms); };
    serial.OnWrite = [&](Handle, const std::string&) {
        if (next < replies.size()) serial.Feed(replies[next++]);
    };
    AtSession at(serial, clock, handle);
    PhoneReader reader(at);
    std::vector<DataNote> notes;
    std::string why;
    reader.ReadIdentity(notes, why);
    for (const auto& read :
         {reader.ReadContacts().Items.size(), reader.ListMessages().Items.size(), reader.ReadCalendar().Items.size()})
        (void)read;
    const AtReply reply = at.Send("AT");
    for (const auto& line : reply.Lines) Check(line.size() <= kMaxLineBytes, "a line past its bound");
    return 0;
}
