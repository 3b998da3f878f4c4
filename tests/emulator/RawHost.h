/*
 * Builds command frames, passes them to the phone's ControlTransfer and returns the answers cut to
 * the length the phone reported. Fsac wraps an opcode and its parameters as the data of one
 * command, and Open, Write and Close go through it. Send then runs the write, the poll and the
 * reply read in that order, because the read is sized from the poll. The sequence number is the
 * one value that changes from command to command.
 */
#pragma once
// A minimal host that talks to an emulated phone with raw control transfers,
// so the tests can read every byte the phone answers.
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/EmulatedPhone.h"

namespace korvane::emu::test {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes as they are and adds no closing zero.
inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A full exchange as the phone answered it.
struct Exchange {
    int WriteResult = 0;
    Bytes Poll;  // the status poll's answer
    Bytes Raw;   // the reply read's answer
    // Fields of the first reply in Raw, when there is one.
    std::uint8_t Status() const { return Raw.size() > 0 ? Raw[0] : 0; }
    std::uint8_t Result() const { return Raw.size() > 8 ? Raw[8] : 0; }
    std::uint16_t Length() const { return Raw.size() > 11 ? static_cast<std::uint16_t>(Raw[10] << 8 | Raw[11]) : 0; }
    // Runs to the end of Raw and does not stop at Length(), so further replies fetched by the same
    // read would be included.
    Bytes Data() const { return Raw.size() > 14 ? Bytes(Raw.begin() + 14, Raw.end()) : Bytes{}; }
};

class RawHost {
public:
    explicit RawHost(EmulatedPhone& phone) : FPhone(phone) {}

    int WriteCommand(std::uint16_t command, const Bytes& data) {
        // Counted up before use, so the first command carries 2; after 65535 it wraps to 0.
        ++FSequence;
        Bytes out{static_cast<std::uint8_t>(FSequence >> 8),
                  static_cast<std::uint8_t>(FSequence),
                  static_cast<std::uint8_t>(command >> 8),
                  static_cast<std::uint8_t>(command),
                  static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(data.size()),
                  0,
                  0};
        out.insert(out.end(), data.begin(), data.end());
        // wLength covers the 8 header bytes too, so data can be at most 65527 bytes long.
        const SetupPacket setup{0x41, 0x02, 0, 8, static_cast<std::uint16_t>(out.size())};
        return FPhone.ControlTransfer(setup, out, {});
    }

    Bytes Poll() {
        // The 0xEE filler makes bytes the phone counted but did not write stand out from real
        // zeros.
        Bytes in(8, 0xEE);
        const int n = FPhone.ControlTransfer(SetupPacket{0xC1, 0x00, 0, 8, 8}, {}, in);
        in.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return in;
    }

    Bytes ReadReply(std::uint16_t count, std::uint16_t wLength) {
        Bytes in(wLength, 0xEE);
        const int n = FPhone.ControlTransfer(SetupPacket{0xC1, 0x01, count, 8, wLength}, {}, in);
        in.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return in;
    }

    // Write, one poll, and the reply read sized as the host computes it.
    Exchange Send(std::uint16_t command, const Bytes& data) {
        Exchange e;
        e.WriteResult = WriteCommand(command, data);
        e.Poll = Poll();
        // With no reply waiting, Raw stays empty and the Exchange accessors return 0 or no data.
        // There is no second poll.
        if (e.Poll.size() >= 4 && e.Poll[1] != 0) {
            // One waiting reply with size bytes 00 10 gives a read of 2 * 1 + 16 + 4 = 22 bytes.
            const auto size = static_cast<std::uint16_t>(e.Poll[2] << 8 | e.Poll[3]);
            e.Raw = ReadReply(e.Poll[1], static_cast<std::uint16_t>(2 * e.Poll[1] + size + 4));
        }
        return e;
    }

    Exchange Fsac(std::uint16_t opcode, const Bytes& params = {}, std::uint8_t processor = 0) {
        Bytes request{0, processor, static_cast<std::uint8_t>(opcode >> 8), static_cast<std::uint8_t>(opcode)};
        request.insert(request.end(), params.begin(), params.end());
        return Send(kCommandFsac, request);
    }

    // The pattern as the host codes it: 16-bit codes, '|' as FFFE, then 00 00.
    static Bytes Pattern(const std::string& ansi) {
        Bytes out;
        for (const char c : ansi) {
            // Char may be signed; without this cast a Cyrillic byte would widen to a negative
            // number and miss the range test below.
            const auto b = static_cast<std::uint8_t>(c);
            std::uint16_t code = b;
            if (c == '|') code = 0xFFFE;
            // Shifts the Windows-1251 letters onto Unicode: 0xC0 becomes 0x0410 and 0xFF becomes
            // 0x044F. The letter at 0xB8 lies outside that run and gets its own line.
            if (b >= 0xC0) code = static_cast<std::uint16_t>(b + 0x350);
            if (b == 0xB8) code = 0x0451;
            out.push_back(static_cast<std::uint8_t>(code >> 8));
            out.push_back(static_cast<std::uint8_t>(code));
        }
        out.insert(out.end(), {0, 0});
        return out;
    }

    // Most significant byte first: 1024 becomes 00 00 04 00.
    static Bytes Be32(std::uint32_t v) {
        return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }

    Exchange Open(const std::string& name) {
        Bytes params = Be32(0);
        params.insert(params.end(), name.begin(), name.end());
        return Fsac(kFsacOpen, params);
    }
    // The length goes ahead of the data, so one byte 0x41 is sent as 00 00 00 01 41 after the
    // opcode.
    Exchange Write(const Bytes& data) {
        Bytes params = Be32(static_cast<std::uint32_t>(data.size()));
        params.insert(params.end(), data.begin(), data.end());
        return Fsac(kFsacWrite, params);
    }
    Exchange Close() { return Fsac(kFsacClose); }
    Exchange Ping() { return Send(kCommandPing, {}); }

    std::uint16_t Sequence() const { return FSequence; }

private:
    // Held by reference, so the phone must outlive this host.
    EmulatedPhone& FPhone;
    std::uint16_t FSequence = 1;
};

}  // namespace korvane::emu::test
