// The modem's lines in a trace, byte for byte: the session's commands and
// every line the modem sent back go through the traced serial port, one
// event a line, the user's names and messages left out unless asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phonedata/AtSession.h"
#include "platform/Trace.h"
#include "tests/phonedata/ScriptedModem.h"

namespace korvane::phonedata {
namespace {

using test::ScriptedModem;

std::string Hidden(std::string_view text) {
    return TraceBytes({}, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> TraceOf(ScriptedModem& modem, bool withData) {
    std::vector<std::string> lines;
    TraceWriter trace(
        [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        },
        modem.Clock, withData);
    TracingSerialPort serial(modem.Serial, trace);
    AtSession at(serial, modem.Clock, modem.Handle);
    std::string why;
    EXPECT_TRUE(at.Start(why)) << why;
    modem.Clock.AdvanceMs(1250);
    EXPECT_TRUE(at.Run("AT+CPBR=?").Ok());
    EXPECT_TRUE(at.Run("AT+CPBR=1,2").Ok());
    EXPECT_TRUE(at.Run("AT+CMGL=4").Ok());
    EXPECT_EQ(at.Run("AT+CGMR").Final, AtReply::Result::Error);
    EXPECT_TRUE(at.Run("AT+CPBW=3,\"+4930123\",145,\"0418\"").Ok());
    EXPECT_TRUE(at.Run("AT+CGSN").Ok());
    EXPECT_TRUE(at.Run("AT+MDBR=?").Ok());
    EXPECT_TRUE(at.Run("AT+MDBR=0").Ok());
    serial.CloseHandle(modem.Handle);
    return lines;
}

TEST(AtTrace, EveryLineBothWaysIsAnEventAndNamesAndMessagesAreHiddenUnlessAskedFor) {
    const std::string entry = "\"+4930123\",145,\"041804320430043D\"";
    const std::string pdu = "07919730071111F1000B919746123456F8000060";
    ScriptedModem modem;
    modem.Answer("AT+CPBR=?", "\r\n+CPBR: (1-500),32,24\r\nOK\r\n");
    modem.Answer("AT+CPBR=1,2", "\r\n+CPBR: 1," + entry + "\r\n+CPBR: 2,\"112\",129,\"+hidden:0\"\r\n\r\nOK\r\n");
    modem.Answer("AT+CMGL=4", "\r\n+CMGL: 1,1,,21\r\n" + pdu + "\r\nOK\r\n");
    // Bytes a terminal would act on, and the backslash, are escaped.
    modem.Answer("AT+CGMR", "\r\nR374\x1b[2J\\\xC8\r\nERROR\r\n");
    modem.Answer("AT+CPBW=3,\"+4930123\",145,\"0418\"", "\r\nOK\r\n");
    modem.Answer("AT+CGSN", "\r\n+CGSN: IMEI351234567890123\r\nOK\r\n");
    // The datebook's sizes have no slot number before a text: they stay.
    modem.Answer("AT+MDBR=?", "\r\n+MDBR: 500,6,64,8,2\r\nOK\r\n");
    modem.Answer("AT+MDBR=0",
                 "\r\n+MDBR: 0,\"0044\",1,0,\"09:30\",\"01-04-2027\",30,\"00:00\",\"00-00-2000\",0\r\nOK\r\n");

    const std::vector<std::string> start = {
        "0.000 at out AT",
        "0.000 at in AT",
        "0.000 at in OK",
        "0.000 at out ATE0",
        "0.000 at in ATE0",
        "0.000 at in OK",
        "0.000 at out AT+MODE=2",
        "0.000 at in OK",
        "0.000 at in +MBAN: Copyright 2000-2004 Motorola, Inc.",
        "0.000 at out AT+CSCS=\"UCS2\"",
        "0.000 at in OK",
        "0.000 at out AT+CMEE=1",
        "0.000 at in OK",
        "1.250 at out AT+CPBR=?",
        "1.250 at in +CPBR: (1-500),32,24",
        "1.250 at in OK",
        "1.250 at out AT+CPBR=1,2",
    };
    auto expect = [&](bool withData) {
        std::vector<std::string> lines = start;
        auto add = [&](const std::string& line) { lines.push_back(line); };
        add(withData ? "1.250 at in +CPBR: 1," + entry : "1.250 at in +CPBR: 1," + Hidden(entry));
        // The phone's text never passes for the mark of what was left out.
        add(withData ? "1.250 at in +CPBR: 2,\"112\",129,\"\\x2bhidden:0\""
                     : "1.250 at in +CPBR: 2," + Hidden("\"112\",129,\"+hidden:0\""));
        add("1.250 at in OK");
        add("1.250 at out AT+CMGL=4");
        add("1.250 at in +CMGL: 1,1,,21");
        add("1.250 at in " + (withData ? pdu : Hidden(pdu)));
        add("1.250 at in OK");
        add("1.250 at out AT+CGMR");
        add("1.250 at in R374\\x1b[2J\\x5c\\xc8");
        add("1.250 at in ERROR");
        add(withData ? "1.250 at out AT+CPBW=3,\"+4930123\",145,\"0418\""
                     : "1.250 at out AT+CPBW=3," + Hidden("\"+4930123\",145,\"0418\""));
        add("1.250 at in OK");
        add("1.250 at out AT+CGSN");
        add(withData ? "1.250 at in +CGSN: IMEI351234567890123"
                     : "1.250 at in +CGSN: IMEI35123456" + Hidden("7890123"));
        add("1.250 at in OK");
        add("1.250 at out AT+MDBR=?");
        add("1.250 at in +MDBR: 500,6,64,8,2");
        add("1.250 at in OK");
        add("1.250 at out AT+MDBR=0");
        const std::string event = "\"0044\",1,0,\"09:30\",\"01-04-2027\",30,\"00:00\",\"00-00-2000\",0";
        add("1.250 at in +MDBR: 0," + (withData ? event : Hidden(event)));
        add("1.250 at in OK");
        return lines;
    };
    EXPECT_EQ(TraceOf(modem, false), expect(false));
    ScriptedModem again;
    again.Replies = modem.Replies;
    EXPECT_EQ(TraceOf(again, true), expect(true));
}

}  // namespace
}  // namespace korvane::phonedata
