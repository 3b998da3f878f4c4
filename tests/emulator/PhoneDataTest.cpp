// The emulated phone's data file and the PDUs the emulator makes of its
// messages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "emulator/PhoneData.h"
#include "emulator/SmsPdu.h"

namespace korvane::emu {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : bytes) out += std::string{kDigits[b >> 4], kDigits[b & 15]};
    return out;
}

SmsMessage Received(const std::string& from, const std::string& text) {
    SmsMessage m;
    m.Stat = MessageStat::ReceivedRead;
    m.Address = from;
    m.Text = text;
    m.Time = LocalTime{2006, 2, 25, 10, 30, 0, 12};
    return m;
}

TEST(SmsPdu, SevenBitTextPacksAsTheWorkedExample) {
    // "hellohello" is the classic example of septet packing.
    const auto parts = EncodeMessage(Received("+4915", "hellohello"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Hex(parts[0].Pdu), "0004049194510000602052010300210AE8329BFD4697D9EC37");
    EXPECT_EQ(parts[0].TpduLength, parts[0].Pdu.size() - 1);
}

TEST(SmsPdu, AddressesTimeZonesAndTheServiceCentre) {
    SmsMessage m = Received("BankInfo", "x");
    m.Time->ZoneQuarters = -20;  // -05:00: the sign is bit 3 of the zone octet
    m.ServiceCentre = "+79168999100";
    // SMSC part: length 7, type 91, swapped digits with F fill; the name is
    // 7-bit packed under type D0, its length in semi-octets.
    EXPECT_EQ(Hex(EncodeMessage(m)[0].Pdu), "07919761989901F0040ED0C2B07B9D749BDF00006020520103000A0178");
    SmsMessage sent;
    sent.Stat = MessageStat::StoredSent;
    sent.Address = "123";
    sent.MessageReference = 7;
    sent.Validity = 167;
    sent.Text = "ok";
    // SUBMIT with a relative validity period (bits 3-4 = 10).
    EXPECT_EQ(Hex(EncodeMessage(sent)[0].Pdu), "001107038121F30000A702EF35");
}

TEST(SmsPdu, ExtensionCharactersTakeTwoSeptetsAndUcs2TakesTwoOctets) {
    // "€" is 1B 65: two septets, so UDL 2.
    EXPECT_EQ(Hex(EncodeMessage(Received("1", "€"))[0].Pdu).substr(28), "029B32");
    SmsMessage m = Received("1", "Иван");
    m.Coding = MessageCoding::Ucs2;
    EXPECT_TRUE(Hex(EncodeMessage(m)[0].Pdu).ends_with("08041804320430043D"));
    EXPECT_THROW(EncodeMessage(Received("1", "Иван")), PduError);  // not in the 7-bit alphabet
}

TEST(SmsPdu, LongMessagesSplitWithEitherHeaderAndFillBits) {
    struct Case {
        MessageCoding Coding;
        int Bits;
        std::size_t PerPart;  // characters a part holds
        std::string Header;   // user data header of part 1 of 3
    };
    for (const auto& c : std::vector<Case>{
             {MessageCoding::Gsm7, 8, 153, "050003420301"},
             {MessageCoding::Gsm7, 16, 152, "06080412340301"},
             {MessageCoding::Ucs2, 8, 67, "050003420301"},
             {MessageCoding::Ucs2, 16, 66, "06080412340301"},
         }) {
        SmsMessage m = Received("1", std::string(c.PerPart * 2 + 1, 'a'));
        m.Coding = c.Coding;
        m.ConcatBits = c.Bits;
        m.Reference = c.Bits == 8 ? 0x42 : 0x1234;
        const auto parts = EncodeMessage(m);
        ASSERT_EQ(parts.size(), 3u) << c.PerPart;
        const std::string pdu = Hex(parts[0].Pdu);
        EXPECT_EQ(pdu.substr(0, 4), "0044") << "the header bit is set";
        const std::size_t udl = pdu.find(c.Header) - 2;
        const std::size_t headerSeptets = (c.Header.size() / 2 * 8 + 6) / 7;
        const std::size_t expectedUdl =
            c.Coding == MessageCoding::Gsm7 ? headerSeptets + c.PerPart : c.Header.size() / 2 + 2 * c.PerPart;
        EXPECT_EQ(std::stoul(pdu.substr(udl, 2), nullptr, 16), expectedUdl) << c.PerPart;
        EXPECT_LE(parts[0].TpduLength - 14, 140u) << "first octet, address, PID, DCS, time stamp, UDL, then the UD";
        // The last part holds the one character left and says it is 3 of 3.
        EXPECT_NE(Hex(parts[2].Pdu).find(c.Header.substr(0, c.Header.size() - 2) + "03"), std::string::npos);
        if (c.Coding == MessageCoding::Gsm7) {
            // 'a' (0x61) starts at the septet boundary after the header: after
            // a 6-octet header one fill bit (0x61 << 1 = C2), after 7 none
            // (0x61 and the next septet's low bit: E1).
            const std::string first = pdu.substr(udl + 2 + c.Header.size(), 2);
            EXPECT_EQ(first, c.Bits == 8 ? "C2" : "E1") << c.Bits;
        }
    }
    SmsMessage single = Received("1", std::string(161, 'a'));
    EXPECT_THROW(EncodeMessage(single), PduError);
}

TEST(PhoneData, TheDefaultFileHoldsWhatTheTestsOfClientsRelyOn) {
    const PhoneData data = DefaultPhoneData();
    EXPECT_GT(data.PhoneMemory.Slots.size(), 5u);
    EXPECT_FALSE(data.Sim.Slots.empty());
    bool cyrillic = false, email = false, list = false;
    for (const auto& [slot, e] : data.PhoneMemory.Slots) {
        cyrillic = cyrillic || static_cast<unsigned char>(e.Name[0]) >= 0xD0;
        email = email || e.Kind == EntryKind::Email;
        list = list || e.Kind == EntryKind::MailingList;
    }
    EXPECT_TRUE(cyrillic && email && list);
    std::set<int> concat;
    std::set<MessageStat> stats;
    std::set<MessageCoding> codings;
    for (const auto& s : data.Sources) {
        concat.insert(s.Message.ConcatBits);
        stats.insert(s.Message.Stat);
        codings.insert(s.Message.Coding);
    }
    EXPECT_EQ(concat, (std::set<int>{0, 8, 16}));
    EXPECT_EQ(stats.size(), 4u);
    EXPECT_EQ(codings.size(), 3u);
    std::set<Repeat> repeats;
    bool skip = false, allDay = false, alarm = false;
    for (const auto& [index, e] : data.Calendar.Events) {
        repeats.insert(e.Repeats);
        skip = skip || !e.Skipped.empty();
        allDay = allDay || !e.Timed;
        alarm = alarm || e.AlarmDate.has_value();
    }
    EXPECT_EQ(repeats.size(), 6u);
    EXPECT_TRUE(skip && allDay && alarm);
}

TEST(PhoneData, SkippedDaysBecomeOccurrenceNumbersFromZero) {
    const PhoneData data = ParsePhoneData(
        "event 0 title=\"a\" start=\"2006-03-14 19:00\" repeat=monthly-weekday skip=\"2006-04-11\" "
        "skip=\"2007-01-09\"\n"
        "event 1 title=\"b\" date=\"2006-01-31\" repeat=daily skip=\"2006-01-31\" skip=\"2006-03-01\"\n"
        "event 2 title=\"c\" date=\"2004-02-28\" repeat=yearly skip=\"2005-02-28\"\n",
        "t.txt");
    // 14 March 2006 is the second Tuesday; so are 11 April 2006 and 9 January 2007.
    EXPECT_EQ(data.Calendar.Events.at(0).Skipped, (std::vector<int>{1, 10}));
    EXPECT_EQ(data.Calendar.Events.at(1).Skipped, (std::vector<int>{0, 29}));
    EXPECT_EQ(data.Calendar.Events.at(2).Skipped, (std::vector<int>{1}));
}

TEST(PhoneData, ABadFileIsRefusedWithItsNameLineAndReason) {
    struct Case {
        std::string Text;
        std::string Error;
    };
    for (const auto& c : std::vector<Case>{
             {"\xEF\xBB\xBF# fine\r\nbook ME size=2\r\nfrobnicate\r\n", "f.txt:3: unknown record frobnicate"},
             {"contact ME 1 name=\"a\" number=\"1\"\ncontact ME 1 name=\"b\" number=\"2\"\n",
              "f.txt:2: slot 1 of ME is taken"},
             {"contact ME 501 name=\"a\" number=\"1\"\n", "f.txt:1: slot 501 is outside 1..500"},
             {"contact SM 1 name=\"Абвгдеёжзийклмнопрс\" number=\"1\"\n",
              "f.txt:1: the name is longer than 18 characters"},
             {"contact ME 1 name=\"a number=\"1\"\n", "f.txt:1: text right after a closing quote"},
             {"contact ME 1 name=\"a\" number=\"1\" colour=red\n", "f.txt:1: unknown field colour="},
             {"contact ME 1 name=\"a\" number=\"1-2\"\n",
              "f.txt:1: the number 1-2 holds a character a phone cannot dial"},
             {"contact ME 1 name=\"a\" kind=list number=\"2\"\n", "f.txt:1: the mailing list names slot 2"},
             {"contact SM 1 name=\"a\" kind=email number=\"a@b\"\n", "f.txt:1: the SIM holds numbers only"},
             {"message ME 1 read from=\"1\" text=\"x\"\n", "f.txt:1: memory ME is not declared"},
             {"memory ME size=5\nmessage ME 1 read from=\"1\" time=\"2006-02-25 10:30:00 +03:00\" text=\"Я\"\n",
              "f.txt:2: the text has a character outside the 7-bit alphabet"},
             {"memory ME size=2\nmessage ME 1 read from=\"1\" time=\"2006-02-25 10:30:00 +03:00\" concat=8 ref=1 "
              "text=\"" +
                  std::string(400, 'a') + "\"\n",
              "f.txt:2: the parts run past the end of ME"},
             {"memory ME size=5\nmessage ME 1 read from=\"1\" time=\"2006-02-25 10:30\" text=\"x\"\n",
              "f.txt:2: time is not"},
             {"event 0 title=\"a\" start=\"2006-02-25 10:00\" repeat=weekly skip=\"2006-02-26\"\n",
              "f.txt:1: the event does not fall on 2006-02-26"},
             {"event 0 title=\"a\" date=\"2006-01-31\" repeat=monthly\n",
              "f.txt:1: a monthly event starts on day 1..28"},
             {"event 0 title=\"a\" date=\"2006-02-30\"\n", "f.txt:1: date 30 is outside 1..28"},
         }) {
        try {
            ParsePhoneData(c.Text, "f.txt");
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const PhoneDataError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.Error.size()), c.Error) << c.Text;
        }
    }
    EXPECT_THROW(LoadPhoneDataFile("/nonexistent/phone-data.txt"), PhoneDataError);
}

}  // namespace
}  // namespace korvane::emu
