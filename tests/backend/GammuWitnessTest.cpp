// An independent client reads the emulated phone: Debian's gammu, over the
// modem's ttyACM under umockdev (the real termios path), must find exactly
// the identity, contacts, messages and datebook the phone's data file holds.
// Exits 77 (skipped) where gammu is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Modem.h"
#include "emulator/PhoneData.h"
#include "emulator/SmsPdu.h"

namespace {

using namespace korvane::emu;

struct GammuRun {
    int Status = -1;
    std::string Output;
};

std::string g_folder;

// One gammu command against the emulated phone in modem mode, in the C
// locale with UTF-8 text and a home of its own.
GammuRun Gammu(const std::string& command) {
    const std::string rc = g_folder + "/gammurc";
    const std::string line = "cd '" + g_folder + "' && HOME='" + g_folder +
                             "' LC_ALL=C.UTF-8 '" UMOCKDEV_PHONE "' --mode modem --timeout 60 -- gammu -c '" + rc +
                             "' " + command + " 2>&1";
    GammuRun run;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
    run.Status = pclose(pipe);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// "Name                 : "Иван"" -> ("Name", "Иван"), quotes taken off.
bool Field(const std::string& line, std::string& key, std::string& value) {
    const auto colon = line.find(" : ");
    if (colon == std::string::npos) return false;
    key = line.substr(0, line.find_last_not_of(' ', colon) + 1);
    value = line.substr(colon + 3);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return true;
}

// gammu reads the datebook in its normal character set ("GSM"), where the
// phone gives '?' for every character the set lacks.
std::string AsGsmText(const std::string& utf8) {
    std::vector<char32_t> codes;
    DecodeUtf8(utf8, codes);
    std::string out;
    for (const char32_t c : codes) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// gammu's way of writing a time: "Sat Feb 25 10:00:00 2006".
std::string GammuTime(const Date& d, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = d.Year - 1900;
    tm.tm_mon = d.Month - 1;
    tm.tm_mday = d.Day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    const std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &out);
    return buffer;
}

class GammuWitness : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/korvane-gammu-XXXXXX";
        g_folder = mkdtemp(pattern);
        // The phone's UTF8 is known to be wrong; gammu's list of phones says
        // so for the family's known models, and an unknown model is told here.
        std::ofstream(g_folder + "/gammurc") << "[gammu]\ndevice = /dev/ttyACM0\nconnection = at\n"
                                                "features = NO_UTF8\n";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(g_folder); }

    const PhoneData Data = DefaultPhoneData();
};

TEST_F(GammuWitness, IdentifyGivesMakerModelFirmwareAndImei) {
    const GammuRun run = Gammu("identify");
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::map<std::string, std::string> fields;
    for (const auto& line : Lines(run.Output)) {
        std::string key, value;
        if (Field(line, key, value)) fields[key] = value;
    }
    EXPECT_EQ(fields["Manufacturer"], "Motorola");
    EXPECT_EQ(fields["Model"], std::string("unknown (") + kModemModel + ")");
    EXPECT_EQ(fields["Firmware"], kModemFirmware);
    EXPECT_EQ(fields["IMEI"], Data.Identity.Imei);
}

// Label gammu gives each kind of entry. A mailing list it takes for an
// e-mail address.
std::string KindLabel(EntryKind kind) {
    switch (kind) {
        case EntryKind::Work:
            return "Work number";
        case EntryKind::Home:
            return "Home number";
        case EntryKind::Main:
            return "General number";
        case EntryKind::Mobile:
        case EntryKind::Mobile2:
            return "Mobile number";
        case EntryKind::Fax:
            return "Fax number";
        case EntryKind::Pager:
            return "Pager number";
        case EntryKind::Email:
        case EntryKind::Email2:
        case EntryKind::MailingList:
            return "Email";
    }
    return "?";
}

// Per slot: "label=number|name" as gammu printed it.
std::map<int, std::string> ReadBook(const std::string& output, const std::string& memory) {
    std::map<int, std::string> slots;
    int slot = 0;
    std::string entry, name;
    auto flush = [&] {
        if (slot) slots[slot] = entry + "|" + name;
        slot = 0, entry.clear(), name.clear();
    };
    const std::string head = "Memory " + memory + ", Location ";
    for (const auto& line : Lines(output)) {
        if (line.rfind(head, 0) == 0) {
            flush();
            slot = std::stoi(line.substr(head.size()));
            continue;
        }
        std::string key, value;
        if (!slot || !Field(line, key, value)) continue;
        if (key == "Name")
            name = value;
        else
            entry = key + "=" + value;
    }
    flush();
    return slots;
}

TEST_F(GammuWitness, BothPhonebooksComeBackEntryForEntryWithCyrillicNames) {
    for (const auto& [memory, book] : {std::make_pair("ME", &Data.PhoneMemory), std::make_pair("SM", &Data.Sim)}) {
        const GammuRun run = Gammu(std::string("getallmemory ") + memory);
        ASSERT_EQ(run.Status, 0) << run.Output;
        std::map<int, std::string> expected;
        for (const auto& [slot, e] : book->Slots)
            expected[slot] =
                (std::string(memory) == "SM" ? "General number" : KindLabel(e.Kind)) + "=" + e.Number + "|" + e.Name;
        EXPECT_EQ(ReadBook(run.Output, memory), expected) << run.Output;
    }
}

// "memory|number|status|text" for each message gammu shows, the parts of a
// long one joined.
std::multiset<std::string> ReadMessages(const std::string& output) {
    std::multiset<std::string> messages;
    const auto lines = Lines(output);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "SMS message" || i == 0) continue;
        const std::string memory = lines[i - 1].find("SIM memory") != std::string::npos ? "SM" : "ME";
        std::string number, status;
        std::size_t at = i + 1;
        for (; at < lines.size() && !lines[at].empty(); ++at) {
            std::string key, value;
            if (!Field(lines[at], key, value)) continue;
            if (key == "Remote number") number = value;
            if (key == "Status") status = value;
        }
        const std::string text = at + 1 < lines.size() ? lines[at + 1] : "";
        messages.insert(memory + "|" + number + "|" + status + "|" + text);
    }
    return messages;
}

TEST_F(GammuWitness, EveryMessageComesBackWithTheLongOnesJoined) {
    const GammuRun run = Gammu("geteachsms");
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::multiset<std::string> expected;
    for (const auto& source : Data.Sources) {
        const SmsMessage& m = source.Message;
        static const char* const kStatus[] = {"UnRead", "Read", "UnSent", "Sent"};
        // gammu shows no number for a message not sent yet, and no text of
        // 8-bit data.
        const std::string number = m.Stat == MessageStat::StoredUnsent ? "" : m.Address;
        const std::string text = m.Coding == MessageCoding::Data8 ? "8 bit SMS, cannot be displayed here" : m.Text;
        expected.insert(source.Memory + "|" + number + "|" + kStatus[static_cast<int>(m.Stat)] + "|" + text);
    }
    EXPECT_EQ(ReadMessages(run.Output), expected) << run.Output;
}

TEST_F(GammuWitness, EveryEventComesBackWithItsTitleTimesAndRepeat) {
    const int last = Data.Calendar.Events.rbegin()->first + 1;
    const GammuRun run = Gammu("getcalendar 1 " + std::to_string(last + 1));
    ASSERT_EQ(run.Status, 0) << run.Output;
    // Per location (index + 1): the fields gammu printed.
    std::map<int, std::map<std::string, std::string>> shown;
    int location = 0;
    for (const auto& line : Lines(run.Output)) {
        std::string key, value;
        if (!Field(line, key, value)) continue;
        if (key == "Location") location = std::stoi(value);
        if (location) shown[location][key] = value;
    }
    std::map<int, std::map<std::string, std::string>> expected;
    for (const auto& [index, e] : Data.Calendar.Events) {
        auto& fields = expected[index + 1];
        fields["Location"] = std::to_string(index + 1);
        fields["Note type"] = "Memo (Miscellaneous)";
        fields["Text"] = AsGsmText(e.Title);
        // gammu gives an all-day event no start.
        if (e.Timed) fields["Start"] = GammuTime(e.StartDate, e.StartHour, e.StartMinute);
        if (e.AlarmDate) fields["Tone alarm"] = GammuTime(*e.AlarmDate, e.AlarmHour, e.AlarmMinute);
        const auto d = e.StartDate.Day;
        switch (e.Repeats) {
            case Repeat::None:
                break;
            case Repeat::Daily:
                fields["Repeating"] = "forever on each day";
                break;
            case Repeat::Weekly:
                fields["Repeating"] = "forever on each 7. day";
                break;
            case Repeat::MonthlyByDate:
            // gammu takes the same weekday of the month for the same date.
            case Repeat::MonthlyByWeekday:
                fields["Repeating"] = "forever on each " + std::to_string(d) + ". day of each month";
                break;
            case Repeat::Yearly:
                fields["Repeating"] = "forever on each 365. day";
                break;
        }
    }
    EXPECT_EQ(shown, expected) << run.Output;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::system("command -v gammu >/dev/null 2>&1") != 0) {
        std::puts("gammu is not installed (scripts/deps.sh installs it): skipped");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
