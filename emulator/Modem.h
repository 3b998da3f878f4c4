#pragma once
// The emulated phone's modem in modem mode: AT lines typed on its tty and the
// replies a phone of the family gives, over the data the phone holds
// (PhoneData), and the switch to P2K mode that "AT+Mode=8" starts (the modem
// leaves the bus and the phone comes back in P2K mode, at once or after a
// delay).
//
// It answers only what such a phone is known to answer; where the phone's
// behaviour is not known it takes the reading that is hardest on a client:
// - every command that is not modelled answers ERROR, also the probes a
//   client sends (AT+SYNCML=?, AT$TSSPCSW=?, AT+CHUP=?);
// - without AT+CMEE=1 every error is a bare ERROR, with it +CME ERROR: n or
//   (the message commands) +CMS ERROR: n; AT+CMEE=2 is refused;
// - extended commands need mode 2 (AT+MODE=2), the network ones mode 0;
//   the phonebook and datebook extensions (+MPBR, +MPBW, +MDB*) mode 2 too;
// - each AT+MODE=0 or =2 sets the character set back to "ASCII"; names and
//   texts come out right only in UCS2, in the other sets every character
//   outside printable ASCII (outside Latin-1 for "8859-1") is '?';
// - the standard phonebook (+CPBR) of the phone memory shows its numbers
//   only: e-mail addresses and mailing lists are in the extended book alone;
// - messages are kept in PDU mode only (AT+CMGF=1 is refused), and reading
//   a received unread message marks it read;
// - the datebook answers +MDBR only while it is locked (AT+MDBL=1), and
//   gives skipped occurrences (+MDBRE) only to a read of a range;
// - a command line holds one command.
// The data's faults (ModemFaults) make it slow to write or stall a command.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/PhoneData.h"

namespace korvane::emu {

// What the modem gives for AT+CGMM's MODEL= and AT+CGMR.
inline constexpr const char* kModemModel = "KV-100";
inline constexpr const char* kModemFirmware = "KV100_G_01.00.00R";
// The unsolicited line after every AT+MODE=2, as the phone words it.
inline constexpr const char* kModemBanner = "+MBAN: Copyright 2000-2004 Motorola, Inc.";

class Modem {
public:
    Modem();

    // The data the phone holds; a write through the modem changes it here.
    void SetData(PhoneData data);
    PhoneData& Data() { return FData; }
    const PhoneData& Data() const { return FData; }

    // Takes bytes written to the tty: echoed while echo is on, lines ending
    // in CR (an LF is ignored) answered. True when a line asked for P2K mode:
    // the modem leaves the bus at once, and whatever followed that line is
    // lost with it.
    bool Take(std::span<const std::uint8_t> data);
    // Moves up to out.size() bytes of what the modem sent to the host into
    // `out`; returns how many.
    std::size_t Read(std::span<std::uint8_t> out);
    std::size_t PendingOutput() const { return FOutput.size(); }
    // Everything the modem sent that was not read yet, taken at once.
    std::string TakeOutput();

    // Lines received, in order, without their ends.
    const std::vector<std::string>& Lines() const { return FLines; }
    // Command lines answered with a final result (OK, ERROR, +CME/+CMS ERROR).
    int CommandsAnswered() const { return FCommandsAnswered; }

    // The phone came onto the bus again: a line cut off by the change of mode
    // is lost, output not read is gone, and the session starts afresh (mode
    // 0, echo on, no extended errors). The datebook lock stays as it was.
    void Reconnect();
    int ModeNumber() const { return FMode; }
    bool DatebookLocked() const { return FDatebookLocked; }

    void SetSwitchDelayMs(std::uint32_t ms) { FSwitchDelayMs = ms; }
    std::uint32_t SwitchDelayMs() const { return FSwitchDelayMs; }
    // Starts the wait before the phone comes back in P2K mode; false when
    // there is no delay and it comes back at once.
    bool StartSwitchDelay();
    // A change of mode ends a wait that is under way.
    void CancelSwitch() { FSwitchRemainingMs.reset(); }
    // Lets time pass: a reply held back comes out once its delay is over.
    // True when the wait for P2K mode ends now and the phone comes back.
    bool Advance(std::uint32_t ms);

    enum class Charset { Latin1, Ascii, Gsm, Ucs2, Utf8 };

private:
    struct Reply;
    // Answers one line; true when it sends the phone to P2K mode.
    bool Answer(const std::string& line);
    // Sends the reply; a slow one (a phonebook write under the data's write
    // delay) is held back, and so is everything after it until the delay ends.
    void Send(const Reply& reply, bool slow = false);
    std::string& Sink() { return FHeldRemainingMs ? FHeld : FOutput; }

    PhoneData FData;
    std::string FPartial;
    std::vector<std::string> FLines;
    std::string FOutput;
    std::string FHeld;  // output held back behind a slow reply
    std::optional<std::uint32_t> FHeldRemainingMs;
    int FLinesTaken = 0;  // command lines taken since the data was set
    bool FEcho = true;
    bool FNumericErrors = false;
    int FMode = 0;
    Charset FCharset = Charset::Ascii;
    std::string FPhonebook = "ME";
    std::vector<std::string> FMessageMemories;  // mem1, mem2, mem3
    bool FDatebookLocked = false;
    int FCommandsAnswered = 0;
    std::uint32_t FSwitchDelayMs = 0;
    std::optional<std::uint32_t> FSwitchRemainingMs;  // set while the phone is away for the switch

    friend class ModemCommands;
};

}  // namespace korvane::emu
