// The AT session byte for byte against a scripted modem behind the fake
// serial port: what goes out, how replies end, what is not a reply, and the
// modem's modes.
#include <gtest/gtest.h>

#include "phonedata/AtSession.h"
#include "tests/phonedata/ScriptedModem.h"

namespace korvane::phonedata {
namespace {

using test::ScriptedModem;

TEST(AtSession, StartTurnsEchoOffEntersTheExtendedModeAndChoosesUcs2AfterTheBanner) {
    ScriptedModem modem;
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    std::string why;
    ASSERT_TRUE(at.Start(why)) << why;
    EXPECT_EQ(modem.Serial.AllWrittenText(), "AT\rATE0\rAT+MODE=2\rAT+CSCS=\"UCS2\"\rAT+CMEE=1\r");
    EXPECT_EQ(at.Mode(), ModemMode::Extended);
    EXPECT_EQ(at.CommandsSent(), 5);
}

TEST(AtSession, FinalResultsEndTheReplyAndSayWhatTheNumberMeans) {
    struct Case {
        const char* Reply;
        AtReply::Result Final;
        int Code;
        const char* Described;
    };
    const Case cases[] = {
        {"\r\n+CPBR: 1,\"123\",129,\"0041\"\r\n\r\nOK\r\n", AtReply::Result::Ok, -1, "OK"},
        {"\r\nERROR\r\n", AtReply::Result::Error, -1, "ERROR"},
        {"\r\n+CME ERROR: 21\r\n", AtReply::Result::CmeError, 21, "+CME ERROR: 21 (invalid index)"},
        {"\r\n+CMS ERROR: 321\r\n", AtReply::Result::CmsError, 321, "+CMS ERROR: 321 (invalid memory index)"},
        {"\r\n+CMS ERROR: 516\r\n", AtReply::Result::CmsError, 516, "+CMS ERROR: 516 (index too high)"},
        {"\r\n+CME ERROR: 9999\r\n", AtReply::Result::CmeError, 9999, "+CME ERROR: 9999"},
        {"\r\n+CME ERROR: SIM busy\r\n", AtReply::Result::CmeError, -1, "+CME ERROR: ?"},
    };
    for (const auto& c : cases) {
        ScriptedModem modem;
        modem.Answer("AT+X", c.Reply);
        AtSession at(modem.Serial, modem.Clock, modem.Handle);
        const AtReply reply = at.Send("AT+X");
        EXPECT_EQ(reply.Final, c.Final) << c.Reply;
        EXPECT_EQ(reply.Code, c.Code) << c.Reply;
        EXPECT_EQ(reply.Describe(), c.Described);
    }
}

TEST(AtSession, EchoAndUnsolicitedLinesNeverReachAReply) {
    ScriptedModem modem;
    modem.Answer("AT+CPBR=1,2",
                 "\r\nRING\r\n\r\n+CPBR: 1,\"111\",129,\"0041\"\r\n\r\n+CMTI: \"SM\",3\r\n"
                 "+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n+CPBR: 2,\"222\",129,\"0042\"\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    std::vector<std::string> arrived;
    at.OnUnsolicited("+CMTI", [&](const std::string& line) { arrived.push_back(line); });
    const AtReply reply = at.Send("AT+CPBR=1,2");
    ASSERT_TRUE(reply.Ok());
    EXPECT_EQ(reply.Lines,
              (std::vector<std::string>{"+CPBR: 1,\"111\",129,\"0041\"", "+CPBR: 2,\"222\",129,\"0042\""}));
    EXPECT_EQ(arrived, std::vector<std::string>{"+CMTI: \"SM\",3"});
}

TEST(AtSession, ALineCutIntoSingleBytesIsReadWhole) {
    ScriptedModem modem;
    modem.Serial.ShortRead = 1;
    modem.Answer("AT+CGMR", "\r\n+CGMR: \"R374_G_0E.30.49R\"\r\n\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    const AtReply reply = at.Send("AT+CGMR");
    ASSERT_TRUE(reply.Ok());
    EXPECT_EQ(reply.Lines, std::vector<std::string>{"+CGMR: \"R374_G_0E.30.49R\""});
}

TEST(AtSession, ACommandWithoutAFinalResultTimesOutOnItsOwnTimeOut) {
    ScriptedModem modem;
    modem.Answer("AT+CPBW=1,\"1\",129,\"0041\"", "\r\n+CPBW: 1\r\n");  // never an OK
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    const std::uint32_t start = modem.Clock.GetTickCount();
    const AtReply reply = at.Send("AT+CPBW=1,\"1\",129,\"0041\"", 12000);
    EXPECT_EQ(reply.Final, AtReply::Result::TimedOut);
    const std::uint32_t waited = modem.Clock.GetTickCount() - start;
    EXPECT_GE(waited, 12000u);
    EXPECT_LT(waited, 12500u);
}

TEST(AtSession, APortThatFailsIsAModemGone) {
    ScriptedModem modem;
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    modem.Serial.FailReads = true;
    EXPECT_EQ(at.Send("AT").Final, AtReply::Result::Gone);
    modem.Serial.FailReads = false;
    modem.Serial.FailWrites = true;
    EXPECT_EQ(at.Send("AT").Final, AtReply::Result::Gone);
}

TEST(AtSession, EachCommandIsSentInTheModeItNeedsAndUcs2IsChosenAgainAfterEverySwitch) {
    ScriptedModem modem;
    modem.Answer("AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    modem.Answer("AT+CGMI", "\r\n+CGMI: \"Motorola CE, Copyright 2000\"\r\n\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    std::string why;
    ASSERT_TRUE(at.Start(why)) << why;
    modem.Commands.clear();
    ASSERT_TRUE(at.Run("AT+CSQ").Ok());
    ASSERT_TRUE(at.Run("AT+CGMI").Ok());
    ASSERT_TRUE(at.Run("AT+CGMI").Ok());
    EXPECT_EQ(modem.Commands,
              (std::vector<std::string>{"AT+MODE=0", "AT+CSQ", "AT+MODE=2", "AT+CSCS=\"UCS2\"", "AT+CGMI", "AT+CGMI"}));
}

TEST(AtSession, ASwitchWithoutItsBannerOrWithTheRefusalLineFails) {
    {
        ScriptedModem modem;
        modem.Answer("AT+MODE=2", "\r\nOK\r\n");  // no banner ever
        AtSession at(modem.Serial, modem.Clock, modem.Handle);
        std::string why;
        EXPECT_FALSE(at.EnterExtendedMode(why));
        EXPECT_NE(why.find("banner"), std::string::npos) << why;
        // Nothing is sent on into a modem that is not ready.
        EXPECT_EQ(modem.Commands, std::vector<std::string>{"AT+MODE=2"});
        EXPECT_EQ(at.Run("AT+CGMI").Final, AtReply::Result::Error);
        EXPECT_EQ(std::count(modem.Commands.begin(), modem.Commands.end(), "AT+CGMI"), 0);
    }
    {
        ScriptedModem modem;
        modem.Answer("AT+MODE=2", "\r\nUnkown mode value\r\nOK\r\n");
        AtSession at(modem.Serial, modem.Clock, modem.Handle);
        std::string why;
        EXPECT_FALSE(at.EnterExtendedMode(why));
        EXPECT_NE(why.find("no extended mode"), std::string::npos) << why;
    }
}

TEST(AtSession, AStopEndsTheWaitAndOnlyTheUndoingCommandGoesOutAfter) {
    ScriptedModem modem;
    modem.Silent("AT+MDBR=0,249");  // a phone that takes long
    modem.Answer("AT+MDBL=0", "\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    bool stop = false;
    modem.Serial.OnIdleRead = [&](std::uint32_t ms) {
        modem.Clock.AdvanceMs(ms);
        stop = true;  // Ctrl-C while the reply is awaited
    };
    at.SetInterrupted([&] { return stop; });
    EXPECT_EQ(at.Send("AT+MDBR=0,249").Final, AtReply::Result::Interrupted);
    EXPECT_EQ(at.Send("AT+MDBR=250,499").Final, AtReply::Result::Interrupted);
    EXPECT_TRUE(at.Finally("AT+MDBL=0").Ok());
    EXPECT_EQ(modem.Commands, (std::vector<std::string>{"AT+MDBR=0,249", "AT+MDBL=0"}));
}

TEST(AtSession, TheModeTableKnowsTheCommandsByName) {
    EXPECT_EQ(ModeFor("AT+CPBR=1,250"), ModemMode::Extended);
    EXPECT_EQ(ModeFor("at+mpbr=?"), ModemMode::Extended);
    EXPECT_EQ(ModeFor("AT+MDBL=1"), ModemMode::Extended);
    EXPECT_EQ(ModeFor("AT+CSQ"), ModemMode::Plain);
    EXPECT_EQ(ModeFor("AT+MODE=2"), ModemMode::Any);
    EXPECT_EQ(ModeFor("ATE0"), ModemMode::Any);
}

TEST(AtSession, AnEndlessLineIsCutAndTheReplyStillEnds) {
    ScriptedModem modem;
    modem.Answer("AT+X", "\r\n" + std::string(kMaxLineBytes * 2 + 10, 'A') + "\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    const AtReply reply = at.Send("AT+X");
    ASSERT_TRUE(reply.Ok());
    ASSERT_FALSE(reply.Lines.empty());
    for (const auto& line : reply.Lines) EXPECT_LE(line.size(), kMaxLineBytes);
}

}  // namespace
}  // namespace korvane::phonedata
