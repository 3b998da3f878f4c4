// The emulated modem's replies, byte for byte: the line discipline and echo,
// then a session through both modes over a small phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedPhone.h"
#include "emulator/Modem.h"
#include "emulator/PhoneData.h"

namespace korvane::emu {
namespace {

constexpr const char* kSmallPhone = R"(
phone imei=351234567890123 battery=75 charging=1 signal=17
book ME size=10 number=20 name=8 email=30
book SM size=5 number=20 name=6
contact ME 1 name="Иван" kind=mobile number="+79161234567" primary
contact ME 2 name="Иван" kind=email number="i@ex.ru"
contact ME 3 name="Fr" kind=list number="1" category=2
contact SM 2 name="Мама" number="0611"
memory ME size=5
memory SM size=3
message ME 1 unread from="+4915" time="2006-02-25 10:30:00 +03:00" text="hi"
message ME 2 sent to="123" mr=7 text="ok"
datebook size=10 title=16 exceptions=4
event 0 title="Встреча" start="2006-02-25 10:00" duration=30 alarm="2006-02-25 09:30" repeat=weekly skip="2006-03-11"
event 2 title="Rent" date="2006-03-05" repeat=monthly
)";

std::string Say(Modem& modem, const std::string& text) {
    const bool switched = modem.Take(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return modem.TakeOutput() + (switched ? "<P2K>" : "");
}

Modem SmallModem() {
    Modem modem;
    modem.SetData(ParsePhoneData(kSmallPhone, "small.txt"));
    modem.Reconnect();
    return modem;
}

TEST(Modem, EchoesWhatItGetsUntilATE0AndAnswersEachLineOnItsCR) {
    Modem modem = SmallModem();
    EXPECT_EQ(Say(modem, "AT\r"), "AT\r\r\nOK\r\n");
    // A line may arrive in pieces and end in CR LF: the CR answers it, and
    // the LF is echoed after the answer, as it came.
    EXPECT_EQ(Say(modem, "A"), "A");
    EXPECT_EQ(Say(modem, "T\r\n"), "T\r\r\nOK\r\n\n");
    // ESC drops the line typed so far; the CR after it answers nothing.
    EXPECT_EQ(Say(modem, "AT+CSQ\x1b\r"), "AT+CSQ\x1b\r");
    // A line that is not a command is ignored, as modems do.
    EXPECT_EQ(Say(modem, "hello\r"), "hello\r");
    EXPECT_EQ(Say(modem, "ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "AT\r"), "\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "ATE1\r"), "\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "at\r"), "at\r\r\nOK\r\n");
    EXPECT_EQ(modem.CommandsAnswered(), 6);
}

TEST(Modem, ModeEightLeavesAtOnceFromEitherModeAndLosesWhatFollows) {
    for (const char* before : {"", "AT+MODE=2\r"}) {
        Modem modem = SmallModem();
        Say(modem, std::string("ATE0\r") + before);
        EXPECT_EQ(Say(modem, "AT+Mode=8\rAT\r"), "<P2K>") << before;
        EXPECT_EQ(modem.Lines().back(), "AT+Mode=8");
    }
}

struct Exchange {
    const char* Line;
    const char* Reply;
};

void Expect(Modem& modem, const std::vector<Exchange>& table) {
    for (const auto& [line, reply] : table) EXPECT_EQ(Say(modem, std::string(line) + "\r"), reply) << line;
}

TEST(Modem, ModeZeroTakesThePlainCommandsAndRefusesTheExtendedOnes) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\r");
    Expect(modem, {
                      {"AT+CSQ", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n"},
                      {"AT+CREG?", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
                      {"AT+CPAS", "\r\n+CPAS: 0\r\n\r\nOK\r\n"},
                      {"AT+GCAP", "\r\n+GCAP: +CGSM\r\n\r\nOK\r\n"},
                      {"AT+CFUN=1", "\r\nOK\r\n"},
                      {"AT+CFUN=0", "\r\nERROR\r\n"},
                      {"AT+CGMI", "\r\nERROR\r\n"},
                      {"AT+CSCS=\"UCS2\"", "\r\nERROR\r\n"},
                      {"AT+CMEE=1", "\r\nERROR\r\n"},
                      {"AT+CPBR=1", "\r\nERROR\r\n"},
                      {"AT+MPBR=?", "\r\nERROR\r\n"},
                      {"AT+MDBL=1", "\r\nERROR\r\n"},
                      {"AT+SYNCML=?", "\r\nERROR\r\n"},
                      {"AT$TSSPCSW=?", "\r\nERROR\r\n"},
                      {"AT+CHUP=?", "\r\nERROR\r\n"},
                      {"ATZ", "\r\nERROR\r\n"},
                      {"AT+MODE=5", "\r\nUnkown mode value\r\n\r\nOK\r\n"},
                      {"AT+MODE?", "\r\nERROR\r\n"},
                      {"AT+MODE=x", "\r\nERROR\r\n"},
                  });
    EXPECT_EQ(modem.ModeNumber(), 0);
}

TEST(Modem, ModeTwoAnswersIdentityAndRefusesTheNetworkCommands) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\r");
    Expect(modem,
           {
               {"AT+MODE=2", "\r\nOK\r\n\r\n+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n"},
               {"AT+CGMI", "\r\n+CGMI: \"Motorola CE, Copyright 2000\"\r\n\r\nOK\r\n"},
               {"AT+CGMM", "\r\n+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=KV-100\"\r\n\r\nOK\r\n"},
               {"AT+CGMR", "\r\n+CGMR: \"KV100_G_01.00.00R\"\r\n\r\nOK\r\n"},
               {"AT+CGSN", "\r\n+CGSN: IMEI351234567890123\r\n\r\nOK\r\n"},
               {"AT+CBC", "\r\n+CBC: 1,75\r\n\r\nOK\r\n"},
               {"AT+CSQ", "\r\nERROR\r\n"},
               {"AT+CREG?", "\r\nERROR\r\n"},
               {"AT+CPAS", "\r\nERROR\r\n"},
               {"AT+GCAP", "\r\nERROR\r\n"},
               {"AT+CFUN=1", "\r\nOK\r\n"},
               {"AT+CMEE=2", "\r\nERROR\r\n"},
               {"AT+CMEE=?", "\r\n+CMEE: (0,1)\r\n\r\nOK\r\n"},
               {"AT+CGMI;+CGMM", "\r\nERROR\r\n"},
           });
}

TEST(Modem, NamesComeRightOnlyInUcs2AndEachModeSwitchResetsTheCharset) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\r");
    Expect(modem, {
                      {"AT+CSCS=?", "\r\n+CSCS: (\"8859-1\",\"ASCII\",\"GSM\",\"UCS2\",\"UTF8\")\r\n\r\nOK\r\n"},
                      {"AT+CSCS?", "\r\n+CSCS: \"ASCII\"\r\n\r\nOK\r\n"},
                      {"AT+CPBR=1", "\r\n+CPBR: 1,\"+79161234567\",145,\"????\"\r\n\r\nOK\r\n"},
                      {"AT+CSCS=\"UTF8\"", "\r\nOK\r\n"},
                      {"AT+CPBR=1", "\r\n+CPBR: 1,\"+79161234567\",145,\"????\"\r\n\r\nOK\r\n"},
                      {"AT+CSCS=\"UCS2\"", "\r\nOK\r\n"},
                      {"AT+CPBR=1", "\r\n+CPBR: 1,\"+79161234567\",145,\"041804320430043D\"\r\n\r\nOK\r\n"},
                      {"AT+CSCS=\"KOI8-R\"", "\r\nERROR\r\n"},
                      {"AT+MODE=2", "\r\nOK\r\n\r\n+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n"},
                      {"AT+CSCS?", "\r\n+CSCS: \"ASCII\"\r\n\r\nOK\r\n"},
                  });
}

TEST(Modem, ErrorsAreNumericOnlyAfterCmeeOne) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\r");
    Expect(modem, {
                      {"AT+CPBR=0", "\r\nERROR\r\n"},
                      {"AT+CMGR=4", "\r\nERROR\r\n"},
                      {"AT+CMEE=1", "\r\nOK\r\n"},
                      {"AT+CMEE?", "\r\n+CMEE: 1\r\n\r\nOK\r\n"},
                      {"AT+CPBR=0", "\r\n+CME ERROR: 21\r\n"},
                      {"AT+CMGR=4", "\r\n+CMS ERROR: 321\r\n"},
                      // A line the phone cannot parse stays a bare ERROR.
                      {"AT+CPBR=1,\"2", "\r\nERROR\r\n"},
                  });
}

TEST(Modem, PhonebooksReadInRangesAndTheExtendedBookGivesEveryKind) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\rAT+CMEE=1\rAT+CSCS=\"UCS2\"\r");
    Expect(modem, {
                      {"AT+CPBS=?", "\r\n+CPBS: (\"ME\",\"SM\")\r\n\r\nOK\r\n"},
                      {"AT+CPBS?", "\r\n+CPBS: \"ME\",3,10\r\n\r\nOK\r\n"},
                      {"AT+CPBR=?", "\r\n+CPBR: (1-10),20,8\r\n\r\nOK\r\n"},
                      // The standard book holds the numbers alone.
                      {"AT+CPBR=1,10", "\r\n+CPBR: 1,\"+79161234567\",145,\"041804320430043D\"\r\n\r\nOK\r\n"},
                      {"AT+CPBR=4,10", "\r\nOK\r\n"},
                      {"AT+CPBR=1,11", "\r\n+CME ERROR: 21\r\n"},
                      {"AT+CPBR=3,2", "\r\n+CME ERROR: 21\r\n"},
                      {"AT+MPBR=?", "\r\n+MPBR: 1-10,20,8,10,0-21,30\r\n\r\nOK\r\n"},
                      {"AT+MPBR=1,10",
                       "\r\n+MPBR: 1,\"+79161234567\",145,\"041804320430043D\",3,0,0,0,1,0,0"
                       "\r\n+MPBR: 2,\"i@ex.ru\",128,\"041804320430043D\",6,0,0,0,0,0,0"
                       "\r\n+MPBR: 3,\"1\",128,\"00460072\",7,0,0,0,0,2,0\r\n\r\nOK\r\n"},
                      {"AT+MPBR=5", "\r\nOK\r\n"},
                      {"AT+CPBS=\"SM\"", "\r\nOK\r\n"},
                      {"AT+CPBS?", "\r\n+CPBS: \"SM\",1,5\r\n\r\nOK\r\n"},
                      {"AT+CPBR=?", "\r\n+CPBR: (1-5),20,6\r\n\r\nOK\r\n"},
                      {"AT+CPBR=1,5", "\r\n+CPBR: 2,\"0611\",129,\"041C0430043C0430\"\r\n\r\nOK\r\n"},
                      // The extended book is the phone memory's.
                      {"AT+MPBR=1", "\r\n+CME ERROR: 3\r\n"},
                      {"AT+CPBS=\"QD\"", "\r\n+CME ERROR: 4\r\n"},
                  });
}

TEST(Modem, PhonebookWritesCheckTheDeclaredLengthsAndTakeTheFirstFreeSlot) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\rAT+CMEE=1\rAT+CSCS=\"UCS2\"\rAT+CPBS=\"SM\"\r");
    Expect(modem, {
                      {"AT+CPBW=,\"+4930\",145,\"0041\"", "\r\nOK\r\n"},
                      {"AT+CPBW=,\"5\",129,\"0042\"", "\r\nOK\r\n"},
                      {"AT+CPBR=1,5",
                       "\r\n+CPBR: 1,\"+4930\",145,\"0041\"\r\n+CPBR: 2,\"0611\",129,\"041C0430043C0430\""
                       "\r\n+CPBR: 3,\"5\",129,\"0042\"\r\n\r\nOK\r\n"},
                      {"AT+CPBW=1", "\r\nOK\r\n"},
                      {"AT+CPBR=1", "\r\nOK\r\n"},
                      {"AT+CPBW=6,\"1\",129,\"0041\"", "\r\n+CME ERROR: 21\r\n"},
                      {"AT+CPBW=1,\"12a\",129,\"0041\"", "\r\n+CME ERROR: 27\r\n"},
                      {"AT+CPBW=1,\"123456789012345678901\",129,\"0041\"", "\r\n+CME ERROR: 26\r\n"},
                      {"AT+CPBW=1,\"1\",129,\"04180\"", "\r\n+CME ERROR: 25\r\n"},
                      {"AT+CPBW=1,\"1\",129,\"D800\"", "\r\n+CME ERROR: 25\r\n"},
                      {"AT+CPBW=1,\"1\",129,\"00410041004100410041004100410041\"", "\r\n+CME ERROR: 24\r\n"},
                      {"AT+CPBW=,\"1\",129,\"0041\"", "\r\nOK\r\n"},
                      {"AT+CPBW=,\"1\",129,\"0041\"", "\r\nOK\r\n"},
                      {"AT+CPBW=,\"1\",129,\"0041\"", "\r\nOK\r\n"},
                      {"AT+CPBW=,\"1\",129,\"0041\"", "\r\n+CME ERROR: 20\r\n"},
                      {"AT+CPBS=\"ME\"", "\r\nOK\r\n"},
                      {"AT+MPBW=5,\"a@b.c\",128,\"0041\",6,0,0,0,1,4,0", "\r\nOK\r\n"},
                      {"AT+MPBR=5", "\r\n+MPBR: 5,\"a@b.c\",128,\"0041\",6,0,0,0,1,4,0\r\n\r\nOK\r\n"},
                      {"AT+MPBW=,\"1 5\",128,\"0042\",7", "\r\nOK\r\n"},
                      {"AT+MPBR=4", "\r\n+MPBR: 4,\"1 5\",128,\"0042\",7,0,0,0,0,0,0\r\n\r\nOK\r\n"},
                      {"AT+MPBW=6,\"1\",129,\"0041\",10", "\r\n+CME ERROR: 4\r\n"},
                      {"AT+MPBW=6,\"1\",129", "\r\nERROR\r\n"},
                      {"AT+MPBW=5", "\r\nOK\r\n"},
                      {"AT+MPBR=5", "\r\nOK\r\n"},
                  });
    EXPECT_EQ(modem.Data().Sim.Slots.size(), 5u);
}

TEST(Modem, MessagesListAndReadAsPdusInHexAndAReadMarksThemRead) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\rAT+CMEE=1\r");
    const std::string hi = "00040491945100006020520103002102E834";
    const std::string ok = "000107038121F3000002EF35";
    Expect(modem, {
                      {"AT+CPMS=?", "\r\n+CPMS: (\"ME\",\"SM\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")\r\n\r\nOK\r\n"},
                      {"AT+CPMS?", "\r\n+CPMS: \"ME\",2,5,\"ME\",2,5,\"ME\",2,5\r\n\r\nOK\r\n"},
                      {"AT+CPMS=\"SM\"", "\r\n+CPMS: 0,3,2,5,2,5\r\n\r\nOK\r\n"},
                      {"AT+CMGL=4", "\r\nOK\r\n"},
                      {"AT+CPMS=\"ME\",\"ME\",\"ME\"", "\r\n+CPMS: 2,5,2,5,2,5\r\n\r\nOK\r\n"},
                      {"AT+CPMS=\"IM\"", "\r\n+CMS ERROR: 303\r\n"},
                      {"AT+CMGF=?", "\r\n+CMGF: (0)\r\n\r\nOK\r\n"},
                      {"AT+CMGF=1", "\r\n+CMS ERROR: 303\r\n"},
                      {"AT+CMGF=0", "\r\nOK\r\n"},
                      {"AT+CMGL=\"ALL\"", "\r\n+CMS ERROR: 304\r\n"},
                      {"AT+CMGL=3", ("\r\n+CMGL: 2,3,,11\r\n" + ok + "\r\n\r\nOK\r\n").c_str()},
                  });
    // The list shows the state each message had; the unread one is read after.
    EXPECT_EQ(Say(modem, "AT+CMGL=4\r"),
              "\r\n+CMGL: 1,0,,17\r\n" + hi + "\r\n+CMGL: 2,3,,11\r\n" + ok + "\r\n\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "AT+CMGL=0\r"), "\r\nOK\r\n");
    Expect(modem, {
                      {"AT+CMGR=1", ("\r\n+CMGR: 1,,17\r\n" + hi + "\r\n\r\nOK\r\n").c_str()},
                      {"AT+CMGR=3", "\r\n+CMS ERROR: 321\r\n"},
                      {"AT+CMGR=6", "\r\n+CMS ERROR: 516\r\n"},
                      {"AT+CMGD=1", "\r\nERROR\r\n"},
                  });
}

TEST(Modem, TheDatebookAnswersOnlyWhileLockedAndGivesSkipsToRangeReads) {
    Modem modem = SmallModem();
    Say(modem, "ATE0\rAT+MODE=2\rAT+CMEE=1\rAT+CSCS=\"UCS2\"\r");
    const std::string meeting =
        "+MDBR: 0,\"0412044104420440043504470430\",1,1,\"10:00\",\"02-25-2006\",30,\"09:30\",\"02-25-2006\",2";
    const std::string rent = "+MDBR: 2,\"00520065006E0074\",0,0,\"00:00\",\"03-05-2006\",0,\"00:00\",\"00-00-2000\",3";
    Expect(modem, {
                      {"AT+MDBR=?", "\r\n+CME ERROR: 3\r\n"},
                      {"AT+MDBR=0", "\r\n+CME ERROR: 3\r\n"},
                      {"AT+MDBL=1", "\r\nOK\r\n"},
                      {"AT+MDBR=?", "\r\n+MDBR: 10,2,16,4,2\r\n\r\nOK\r\n"},
                      {"AT+MDBR=0", ("\r\n" + meeting + "\r\n\r\nOK\r\n").c_str()},
                      {"AT+MDBR=0,9", ("\r\n" + meeting + "\r\n+MDBRE: 0,2,1\r\n" + rent + "\r\n\r\nOK\r\n").c_str()},
                      {"AT+MDBR=1", "\r\nOK\r\n"},
                      {"AT+MDBR=10", "\r\n+CME ERROR: 21\r\n"},
                      {"AT+MDBL=0", "\r\nOK\r\n"},
                      {"AT+MDBR=2", "\r\n+CME ERROR: 3\r\n"},
                  });
    Say(modem, "AT+MDBL=1\r");
    EXPECT_TRUE(modem.DatebookLocked());
}

TEST(Modem, ThePhoneAnswersOnItsTtyInModemModeAndComesBackInAFreshSession) {
    EmulatedPhone phone(MakeMemoryStorage(), PhoneMode::Modem);
    phone.SetPhoneData(ParsePhoneData(kSmallPhone, "small.txt"));
    auto write = [&phone](const std::string& text) {
        return phone.ModemWrite(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    auto read = [&phone] {
        std::vector<std::uint8_t> buffer(7);  // smaller than a reply: it comes out in pieces
        std::string out;
        while (const std::size_t n = phone.ModemRead(buffer)) out.append(buffer.begin(), buffer.begin() + n);
        return out;
    };
    ASSERT_TRUE(write("ATE0\rAT+MODE=2\rAT+CMEE=1\r"));
    EXPECT_EQ(read(), "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\n+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n\r\nOK\r\n");
    EXPECT_EQ(phone.ModemCommandsAnswered(), 3);
    ASSERT_TRUE(write("AT+CBC\rAT+Mode=8\r"));
    EXPECT_EQ(phone.Mode(), PhoneMode::P2K);
    EXPECT_EQ(read(), "");  // what it said before it left is gone with the modem
    phone.Plug(PhoneMode::Modem);
    ASSERT_TRUE(write("AT+CGMI\r"));
    EXPECT_EQ(read(), "AT+CGMI\r\r\nERROR\r\n");  // echo on and mode 0 again
}

TEST(Modem, AFaultyPhoneOfTheDataFileSendsWhatItSays) {
    Modem modem;
    modem.SetData(
        ParsePhoneData("contact ME 1 name=\"a\" number=\"1\" rawname=Ivan\n"
                       "contact ME 2 name=\"a\" number=\"2\" rawname=\"\\\"041800\\\"\"\n"
                       "memory ME size=9\n"
                       "message ME 1 read pdu=\"0004\" length=40\n"
                       "message ME 2 read from=\"1\" time=\"2006-02-25 10:30:00 +03:00\" concat=8 ref=1 "
                       "drop=2 text=\"" +
                           std::string(200, 'a') + "\"\n",
                       "faults.txt"));
    Say(modem, "ATE0\rAT+MODE=2\rAT+CSCS=\"UCS2\"\r");
    EXPECT_EQ(Say(modem, "AT+CPBR=1,2\r"),
              "\r\n+CPBR: 1,\"1\",129,Ivan\r\n+CPBR: 2,\"2\",129,\"041800\"\r\n\r\nOK\r\n");
    const std::string list = Say(modem, "AT+CMGL=4\r");
    EXPECT_TRUE(list.starts_with("\r\n+CMGL: 1,1,,40\r\n0004\r\n+CMGL: 2,1,,")) << list;
    EXPECT_EQ(list.find("+CMGL: 3,"), std::string::npos) << "the second part is lost";
    const SourceMessage& source = modem.Data().Sources.back();
    EXPECT_EQ(source.Parts, 2);
    EXPECT_EQ(source.MissingParts, (std::vector<int>{2}));
}

TEST(Modem, ASlowWriteIsAnsweredAfterItsDelayAndAStalledCommandNever) {
    Modem modem;
    modem.SetData(ParsePhoneData("phone write-delay=2000 stall-at=6\n", "slow.txt"));
    modem.Reconnect();
    Say(modem, "ATE0\rAT+MODE=2\r");
    EXPECT_EQ(Say(modem, "AT+CPBW=1,\"1\",129,\"a\"\r"), "");
    EXPECT_EQ(Say(modem, "AT\r"), "") << "nothing overtakes the write";
    EXPECT_FALSE(modem.Advance(1999));
    EXPECT_EQ(modem.TakeOutput(), "");
    modem.Advance(1);
    EXPECT_EQ(modem.TakeOutput(), "\r\nOK\r\n\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "AT+CPBR=1,5\r"), "\r\n+CPBR: 1,\"1\",129,\"a\"\r\n\r\nOK\r\n");
    EXPECT_EQ(Say(modem, "AT+CGMR\r"), "") << "the sixth line stalls";
    modem.Advance(60000);
    EXPECT_EQ(modem.TakeOutput(), "");
    EXPECT_EQ(Say(modem, "AT\r"), "\r\nOK\r\n");
}

TEST(Modem, APhoneWithoutTheExtendedBookRefusesItsCommands) {
    Modem modem;
    modem.SetData(ParsePhoneData("book ME extended=0\ncontact ME 1 name=\"a\" number=\"1\"\n", "plain.txt"));
    Say(modem, "ATE0\rAT+MODE=2\rAT+CMEE=1\r");
    Expect(modem, {
                      {"AT+MPBR=?", "\r\nERROR\r\n"},
                      {"AT+MPBW=2,\"2\",129,\"b\",2", "\r\nERROR\r\n"},
                      {"AT+CPBR=1", "\r\n+CPBR: 1,\"1\",129,\"a\"\r\n\r\nOK\r\n"},
                  });
}

TEST(Modem, TheInProcessBusCarriesTheRepliesWhileTheModemIsThere) {
    EmulatedBus bus;
    EmulatedPhone& phone = bus.AddPhone(MakeMemoryStorage(), PhoneMode::Modem);
    const Handle handle = bus.CreateFileA(EmulatedBus::ModemPath(0));
    const std::string at = "AT\r";
    ASSERT_TRUE(bus.WriteFile(handle, std::span(reinterpret_cast<const std::uint8_t*>(at.data()), at.size())).Ok);
    std::vector<std::uint8_t> buffer(64);
    const auto n = bus.ReadModem(handle, buffer);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(*n)), "AT\r\r\nOK\r\n");
    phone.Unplug();
    EXPECT_FALSE(bus.ReadModem(handle, buffer).has_value());
}

}  // namespace
}  // namespace korvane::emu
