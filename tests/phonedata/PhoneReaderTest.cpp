// The readers over a scripted modem: which commands they send (ranges, not a
// slot each; nothing that deletes or sends), what they make of the lines,
// and what they say of lines that do not read.
#include <gtest/gtest.h>

#include <algorithm>

#include "phonedata/PhoneReader.h"
#include "tests/phonedata/ScriptedModem.h"

namespace korvane::phonedata {
namespace {

using test::ScriptedModem;

struct Reading {
    ScriptedModem Modem;
    AtSession At{Modem.Serial, Modem.Clock, Modem.Handle};
    PhoneReader Reader{At};

    void Start() {
        std::string why;
        ASSERT_TRUE(At.Start(why)) << why;
        Modem.Commands.clear();
    }
};

TEST(PhoneReader, IdentityTakesTheModelAfterModelAndTheImeiWithoutItsPrefix) {
    Reading r;
    r.Modem.Answer("AT+CGMI", "\r\n+CGMI: \"Motorola CE, Copyright 2000\"\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CGMM", "\r\n+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=V3\"\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CGMR", "\r\n+CGMR: \"R374_G_0E.30.49R\"\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CGSN", "\r\n+CGSN: IMEI351234567890123\r\n\r\nOK\r\n");
    r.Start();
    std::vector<DataNote> notes;
    std::string why;
    const auto identity = r.Reader.ReadIdentity(notes, why);
    ASSERT_TRUE(identity) << why;
    EXPECT_EQ(identity->Maker, "Motorola CE, Copyright 2000");
    EXPECT_EQ(identity->Model, "V3");
    EXPECT_EQ(identity->Firmware, "R374_G_0E.30.49R");
    EXPECT_EQ(identity->Imei, "351234567890123");
    EXPECT_TRUE(notes.empty());
}

TEST(PhoneReader, ThePhoneMemoryIsReadInRangesOfTheExtendedBookAndTheSimThroughTheStandardOne) {
    Reading r;
    r.Modem.Answer("AT+CPBS=?", "\r\n+CPBS: (\"ME\",\"SM\",\"MT\",\"ON\",\"DC\")\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CPBS=\"ME\"", "\r\nOK\r\n");
    r.Modem.Answer("AT+CPBS=\"SM\"", "\r\nOK\r\n");
    r.Modem.Answer("AT+MPBR=?", "\r\n+MPBR: 1-500,32,24,10,0-21,48\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+MPBR=1,250",
                   "\r\n+MPBR: 1,\"+79161234567\",145,\"041804320430043D\",3,0,0,0,1,1,0\r\n"
                   "+MPBR: 2,\"ivan@example.org\",129,\"041804320430043D\",6,0,0,0,0,1,0\r\n"
                   "+MPBR: garbage\x1b[2J\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+MPBR=251,500", "\r\nOK\r\n");
    r.Modem.Answer("AT+CPBR=?", "\r\n+CPBR: (1-100),20,2\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CPBR=1,100",
                   "\r\n+CPBR: 7,\"112\",129,\"004500540041\"\r\n+CPBR: 101,\"1\",129,\"0041\"\r\n\r\nOK\r\n");
    r.Start();

    const auto read = r.Reader.ReadContacts();
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(r.Modem.Commands,
              (std::vector<std::string>{"AT+CPBS=?", "AT+CPBS=\"ME\"", "AT+MPBR=?", "AT+MPBR=1,250", "AT+MPBR=251,500",
                                        "AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBR=1,100"}));
    ASSERT_EQ(read.Items.size(), 4u);
    EXPECT_EQ(read.Items[0].Name, "Иван");
    EXPECT_EQ(read.Items[0].Number, "+79161234567");
    EXPECT_EQ(read.Items[0].Kind, ContactKind::Mobile);
    EXPECT_TRUE(read.Items[0].Primary);
    EXPECT_EQ(read.Items[1].Kind, ContactKind::Email);
    EXPECT_EQ(read.Items[2].Memory, "SM");
    EXPECT_EQ(read.Items[2].Index, 7);
    EXPECT_EQ(read.Items[2].Name, "ETA");
    // The line that did not read is a note that keeps it whole; more than
    // the phone declared (a name too long, a slot not asked for) is kept and said.
    ASSERT_EQ(read.Notes.size(), 3u);
    EXPECT_EQ(read.Notes[0].Raw, "+MPBR: garbage\x1b[2J");
    EXPECT_EQ(read.Notes[0].Area, DataArea::Contacts);
    EXPECT_EQ(read.Notes[1].Entry, "SM 7");
    EXPECT_NE(read.Notes[1].What.find("longer than the 2 characters"), std::string::npos);
    EXPECT_EQ(read.Notes[2].Entry, "SM 101");
    EXPECT_NE(read.Notes[2].What.find("outside the range 1-100"), std::string::npos);
}

TEST(PhoneReader, APhoneWithoutTheExtendedBookIsReadThroughTheStandardOneAndALimitIsRead) {
    Reading r;
    r.Modem.Answer("AT+CPBS=?", "\r\n+CPBS: (\"ME\")\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CPBS=\"ME\"", "\r\nOK\r\n");
    r.Modem.Answer("AT+CPBR=?", "\r\n+CPBR: 1-20,32,24\r\n\r\nOK\r\n");  // no brackets, as some models
    r.Modem.Answer("AT+CPBR=1,20", "\r\n+CPBR: 3,\"5\",129,\"00410042\"\r\n\r\nOK\r\n");
    r.Start();
    const auto read = r.Reader.ReadContacts();
    ASSERT_TRUE(read.Ok) << read.Error;
    ASSERT_EQ(read.Items.size(), 1u);
    EXPECT_EQ(read.Items[0].Name, "AB");
    EXPECT_EQ(read.Items[0].Kind, ContactKind::General);
    bool extended = true;
    std::string why;
    const auto limits = r.Reader.Limits("ME", extended, why);
    ASSERT_TRUE(limits) << why;
    EXPECT_FALSE(extended);
    EXPECT_EQ(*limits, (PhonebookLimits{1, 20, 32, 24, std::nullopt}));
}

TEST(PhoneReader, MessagesOfEveryFolderAreListedOnceAndNothingIsDeletedSentOrWritten) {
    Reading r;
    const std::string deliver = "07919761989901F0040B919761140400F00000601052214540800AC8329BFD065DDF72363904";
    const std::string submit = "0011000B919761140400F00000AA05C8329BFD06";
    r.Modem.Answer("AT+CPMS=?", "\r\n+CPMS: (\"IM\",\"OM\",\"MT\"),(\"IM\"),(\"IM\")\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CMGF=0", "\r\nOK\r\n");
    r.Modem.Answer("AT+CPMS=\"IM\"", "\r\n+CPMS: 1,50,1,50,1,50\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CPMS=\"OM\"", "\r\n+CPMS: 1,50,1,50,1,50\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+CPMS=\"MT\"", "\r\n+CPMS: 2,100,1,50,1,50\r\n\r\nOK\r\n");
    std::string folder;
    r.Modem.Serial.OnWrite = [&](Handle, const std::string& bytes) {
        const std::string line = bytes.substr(0, bytes.find('\r'));
        r.Modem.Commands.push_back(line);
        if (line.rfind("AT+CPMS=\"", 0) == 0) folder = line.substr(9, 2);
        std::string reply;
        if (line == "AT+CMGL=4") {
            if (folder == "IM") reply = "\r\n+CMGL: 1,0,,35\r\n" + deliver + "\r\n+CMGL: 2,1,,9\r\n\r\nOK\r\n";
            if (folder == "OM") reply = "\r\n+CMGL: 5,3,,19\r\n" + submit + "\r\n\r\nOK\r\n";
            if (folder == "MT")
                reply = "\r\n+CMGL: 1,0,,35\r\n" + deliver + "\r\n+CMGL: 5,3,,19\r\n" + submit + "\r\n\r\nOK\r\n";
        } else {
            const auto it = r.Modem.Replies.find(line);
            reply = it == r.Modem.Replies.end() ? "\r\nERROR\r\n" : it->second;
        }
        r.Modem.Serial.Feed(reply);
    };
    std::string why;
    ASSERT_TRUE(r.At.EnterExtendedMode(why)) << why;
    const auto read = r.Reader.ListMessages();
    ASSERT_TRUE(read.Ok) << read.Error;
    ASSERT_EQ(read.Items.size(), 2u);
    EXPECT_EQ(read.Items[0].Memory, "IM");
    EXPECT_EQ(read.Items[0].Stat, 0);
    EXPECT_EQ(read.Items[0].Length, 35);
    EXPECT_EQ(read.Items[0].Pdu, deliver);
    EXPECT_EQ(read.Items[1].Memory, "OM");
    // A header without its PDU is said, with the line kept.
    ASSERT_EQ(read.Notes.size(), 1u);
    EXPECT_EQ(read.Notes[0].Raw, "+CMGL: 2,1,,9");
    for (const auto& command : r.Modem.Commands)
        for (const char* forbidden : {"+CMGD", "+CMSS", "+CMGW", "+CMGS"})
            EXPECT_EQ(command.find(forbidden), std::string::npos) << command;
}

TEST(PhoneReader, TheDatebookIsReadInRangesUntilEveryUsedEventCameAndIsUnlockedAfter) {
    Reading r;
    r.Modem.Answer("AT+MDBL=1", "\r\nOK\r\n");
    r.Modem.Answer("AT+MDBL=0", "\r\nOK\r\n");
    r.Modem.Answer("AT+MDBR=?", "\r\n+MDBR: 500,2,2,8,2\r\n\r\nOK\r\n");
    r.Modem.Answer("AT+MDBR=0,249",
                   "\r\n+MDBR: 0,\"005600410056\",1,1,\"10:00\",\"02-25-2006\",30,\"09:30\",\"02-25-2006\",2\r\n"
                   "+MDBRE: 0,2,1\r\n"
                   "+MDBR: 4,\"0041\",0,0,\"00:00\",\"06-01-2006\",1440,\"00:00\",\"00-00-2000\",9\r\n\r\nOK\r\n");
    r.Start();
    const auto read = r.Reader.ReadCalendar();
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(r.Modem.Commands, (std::vector<std::string>{"AT+MDBL=1", "AT+MDBR=?", "AT+MDBR=0,249", "AT+MDBL=0"}));
    ASSERT_EQ(read.Items.size(), 2u);
    const CalendarEvent& weekly = read.Items[0];
    EXPECT_EQ(weekly.Title, "VAV");  // longer than the datebook's 2 characters: kept whole, and said
    EXPECT_TRUE(weekly.Timed);
    EXPECT_EQ(weekly.Start, (LocalDateTime{2006, 2, 25, 10, 0, 0}));
    EXPECT_EQ(weekly.DurationMinutes, 30);
    EXPECT_EQ(weekly.Alarm, (LocalDateTime{2006, 2, 25, 9, 30, 0}));
    EXPECT_EQ(weekly.Repeat, RepeatKind::Weekly);
    EXPECT_EQ(weekly.Skipped, std::vector<int>{2});
    const CalendarEvent& allDay = read.Items[1];
    EXPECT_FALSE(allDay.Timed);
    EXPECT_FALSE(allDay.Alarm);
    // An unknown repeat is kept as none, and said.
    EXPECT_EQ(allDay.Repeat, RepeatKind::None);
    EXPECT_EQ(allDay.RawRepeat, 9);
    ASSERT_EQ(read.Notes.size(), 2u);
    EXPECT_EQ(read.Notes[0].Entry, "event 0");
    EXPECT_EQ(read.Notes[0].What, "a title longer than the 2 characters the datebook declares");
}

TEST(PhoneReader, TheDatebookIsUnlockedAlsoWhenAReadFails) {
    for (const char* failing : {"AT+MDBR=?", "AT+MDBR=0,249"}) {
        Reading r;
        r.Modem.Answer("AT+MDBL=1", "\r\nOK\r\n");
        r.Modem.Answer("AT+MDBL=0", "\r\nOK\r\n");
        r.Modem.Answer("AT+MDBR=?", "\r\n+MDBR: 500,2,64,8,2\r\n\r\nOK\r\n");
        r.Modem.Answer(failing, "\r\n+CME ERROR: 100\r\n");
        r.Start();
        const auto read = r.Reader.ReadCalendar();
        EXPECT_FALSE(read.Ok) << failing;
        EXPECT_NE(read.Error.find(failing == std::string("AT+MDBR=?") ? "no size" : "+CME ERROR: 100"),
                  std::string::npos)
            << read.Error;
        EXPECT_EQ(r.Modem.Commands.back(), "AT+MDBL=0") << failing;
    }
}

}  // namespace
}  // namespace korvane::phonedata
