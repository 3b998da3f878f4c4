#pragma once
// A modem that answers the command lines a test scripts, through the fake
// serial port the real session reads: every line written is looked up and
// its reply queued (with the echo while echo is on); an unknown command
// answers ERROR. Time passes on a fake clock while a read waits.
#include <map>
#include <string>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSerialPort.h"

namespace korvane::phonedata::test {

class ScriptedModem {
public:
    ScriptedModem() {
        Handle = Serial.CreateFileA("/dev/ttyACM0");
        Serial.OnIdleRead = [this](std::uint32_t ms) { Clock.AdvanceMs(ms == 0 ? 1 : ms); };
        Serial.OnWrite = [this](korvane::Handle, const std::string& bytes) { Take(bytes); };
        // The start every session makes.
        Answer("AT", "\r\nOK\r\n");
        Answer("ATE0", "\r\nOK\r\n");
        Answer("AT+MODE=2", "\r\nOK\r\n\r\n+MBAN: Copyright 2000-2004 Motorola, Inc.\r\n");
        Answer("AT+MODE=0", "\r\nOK\r\n");
        Answer("AT+CSCS=\"UCS2\"", "\r\nOK\r\n");
        Answer("AT+CMEE=1", "\r\nOK\r\n");
    }

    // The bytes the modem sends back to a command line (its CR not included).
    void Answer(const std::string& command, const std::string& reply) { Replies[command] = reply; }
    // A command the modem never answers.
    void Silent(const std::string& command) { Replies[command] = ""; }

    // The command lines received, in order.
    std::vector<std::string> Commands;
    bool Echo = true;

    fake::FakeClock Clock;
    FakeSerialPort Serial;
    korvane::Handle Handle = kInvalidHandle;
    std::map<std::string, std::string> Replies;

private:
    void Take(const std::string& bytes) {
        FLine += bytes;
        std::size_t end;
        while ((end = FLine.find('\r')) != std::string::npos) {
            const std::string line = FLine.substr(0, end);
            FLine.erase(0, end + 1);
            Commands.push_back(line);
            if (Echo) Serial.Feed(line + "\r");
            if (line == "ATE0") Echo = false;
            const auto it = Replies.find(line);
            Serial.Feed(it == Replies.end() ? "\r\nERROR\r\n" : it->second);
        }
    }
    std::string FLine;
};

}  // namespace korvane::phonedata::test
