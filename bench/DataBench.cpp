// The phone's own data read from the emulated modem on the in-process bus:
// 500 contacts, 200 messages and 100 events, the phone answering at once.
// Reads go in ranges, so the whole read is a few dozen AT commands, not one
// per slot; each command costs tens of milliseconds on a real phone.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "emulator/EmulatedBus.h"
#include "emulator/PhoneData.h"
#include "phonedata/AtSession.h"
#include "phonedata/PhoneReader.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"

namespace korvane::bench {
namespace {

constexpr int kContacts = 500;
constexpr int kMessages = 200;
constexpr int kEvents = 100;

// The data file of a phone that holds that much.
std::string PhoneDataText() {
    std::ostringstream text;
    text << "phone imei=351234567890123 battery=80 charging=0 signal=20\n"
            "book ME size=500 number=32 name=24 email=48\n"
            "book SM size=250 number=40 name=18\n";
    for (int i = 1; i <= kContacts; ++i)
        text << "contact ME " << i << " name=\"Контакт " << (i + 1) / 2 << "\" kind=" << (i % 2 ? "mobile" : "work")
             << " number=\"+7916" << 1000000 + i << "\"\n";
    text << "memory IM size=150\nmemory OM size=150\n";
    for (int i = 1; i <= kMessages; ++i) {
        if (i % 2)
            text << "message IM " << (i + 1) / 2 << " read from=\"+7903" << 1000000 + i
                 << "\" time=\"2006-03-02 21:15:30 +03:00\" coding=ucs2 text=\"Сообщение номер " << i << "\"\n";
        else
            text << "message OM " << i / 2 << " sent to=\"+7903" << 1000000 + i << "\" text=\"Message number " << i
                 << "\"\n";
    }
    text << "datebook size=500 title=64 exceptions=8\n";
    for (int i = 0; i < kEvents; ++i)
        text << "event " << i << " title=\"Встреча " << i
             << "\" start=\"2006-02-25 10:00\" duration=30 repeat=" << (i % 3 ? "weekly" : "none") << "\n";
    return text.str();
}

void Read(const Options& options) {
    std::vector<double> wall, commands;
    std::size_t contacts = 0, messages = 0, events = 0;
    std::string failure;
    for (int run = 0; run < options.Runs; ++run) {
        fake::FakeClock clock;
        QueuedMessageWindows windows;
        emu::EmulatedBus bus(&windows, &clock);
        emu::EmulatedPhone& phone = bus.AddPhone(emu::MakeMemoryStorage(), emu::PhoneMode::Modem);
        phone.SetPhoneData(emu::ParsePhoneData(PhoneDataText(), "bench"));
        const double t0 = WallSeconds();
        const Handle handle = bus.CreateFileA(emu::EmulatedBus::ModemPath(0));
        phonedata::AtSession at(bus, clock, handle);
        std::string why;
        if (!at.Start(why)) failure = why;
        phonedata::PhoneReader reader(at);
        std::vector<phonedata::DataNote> notes;
        reader.ReadIdentity(notes, why);
        const auto book = reader.ReadContacts();
        const auto listed = reader.ListMessages();
        const auto datebook = reader.ReadCalendar();
        wall.push_back(WallSeconds() - t0);
        commands.push_back(at.CommandsSent());
        contacts = book.Items.size();
        messages = listed.Items.size();
        events = datebook.Items.size();
        if (!book.Ok) failure = book.Error;
        if (!listed.Ok) failure = listed.Error;
        if (!datebook.Ok) failure = datebook.Error;
        bus.CloseHandle(handle);
    }
    Note("the phone's data read over the emulated modem (in-process bus, fake clock, the phone answering at once)");
    char measured[96];
    std::snprintf(measured, sizeof measured, "%zu contacts, %zu messages, %zu events%s", contacts, messages, events,
                  failure.empty() ? "" : ", failed");
    const bool complete = failure.empty() && contacts == kContacts && messages >= kMessages && events == kEvents;
    ReportCheck("data: every entry read", "500 contacts, 200 messages, 100 events", measured, complete);
    Report("data: AT commands for all of it", Goal::AtMost, 60, "", commands, 0);
    Report("data: host time", Goal::Info, 0, "s", wall, 3);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    Read(ParseOptions(argc, argv, 5));
    return 0;
}
