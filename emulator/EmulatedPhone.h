#pragma once
// An emulated P2K phone at the USB level: the device side of the test-command
// interface (vendor control transfers on interface 8), the FSAC file system
// behind command 0x004A, and the modem that switches to P2K mode on
// "AT+Mode=8". The same object answers the in-process seam, the umockdev
// harness of the real Linux backend, and Korvane's --emulate mode.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/PhoneData.h"
#include "emulator/PhoneStorage.h"

namespace korvane::emu {

struct SetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// Result codes of ControlTransfer besides a byte count.
inline constexpr int kTransferStall = -1;    // the phone refused the request
inline constexpr int kTransferGone = -2;     // the phone is no longer on the bus
inline constexpr int kTransferTimeout = -3;  // the phone did not answer (a stalled command)

enum class PhoneMode { Unplugged, Modem, P2K };

// How a phone of the family presents itself on the bus: the number of its
// test-command interface (8 on most phones, another on some), and whether it
// frames its commands for bulk pipes on that interface (P2K05, product 0x6401
// in P2K mode and 0x6402 as a modem) instead of control transfers.
struct PhoneVariant {
    std::uint8_t InterfaceNumber = 8;
    bool P2K05 = false;
    std::uint16_t P2KProduct() const { return P2K05 ? 0x6401 : 0x4902; }
    std::uint16_t ModemProduct() const { return P2K05 ? 0x6402 : 0x3802; }
};

// The model name the emulated phone reports (setting 0x0117, record 1).
inline constexpr const char* kEmulatedModelName = "KV-100 Emulated";
// The firmware version it gives (command 0x0039, type 0xFFFF).
inline constexpr const char* kEmulatedFirmware = "KV100_G_01.00.00R";

// FSAC over P2K command 0x004A. Every request starts 00 P op op (P: the
// processor selector 0 or 1, opcode big-endian); all numbers are big-endian.
// Replies carry the result byte kResultData (with data), kResultNoData or
// kResultRejected (an unknown command, an unknown opcode or a request too
// short to hold its opcode).
//   0x000A volumes: reply = the volume names as 16-bit characters, separated
//          by FF FE (none after the last).
//   0x0007 search:  params = the pattern as 16-bit codes ending in 00 00;
//          FFFE is '|': the files under the folder before it whose name
//          matches the wildcard after it, in any subfolder. A pattern without
//          '|', or with nothing before or after it, finds nothing. Reply =
//          BE16 count.
//   0x0008 results: params = [entries asked] (at most 3; missing means 3).
//          Reply = [0, n, 0, 0] + n entries of 268 bytes: name (260 bytes,
//          zero padded), A, B, C, D, BE32 size. After the last batch n = 0.
//   0x0000 open:    params = BE32 mode, name bytes (no terminator). Opens the
//          one file the phone holds open; an existing file can be read, the
//          first write starts it anew. Reply: no data, or [01] on failure.
//   0x0001 read:    params = BE32 n (1 .. kMaxReadChunk). Reply = the next
//          bytes of the open file from its read position, fewer at its end
//          and none past it; [01] when no file is open for reading or n is
//          out of range.
//   0x0003 seek:    params = BE32 offset (signed), whence (0 start, 1 current,
//          2 end). Moves the read position within the file. Reply: no data,
//          or [01] when no file is open or the place is outside the file.
//   0x0002 write:   params = BE32 n + n bytes, appended to the open file.
//          Reply: no data, or [01] when refused.
//   0x0004 close:   commits the open file to storage when it was written to
//          or did not exist. Reply: no data, or [01] on failure.
//   0x0005 delete:  params = name bytes. Reply: no data, or [01] for a file
//          that is open or missing, or a folder.
//   0x000B free:    params = 00 00, the volume name as 16-bit characters
//          ending in 00 00 (zero padding may follow). Reply = BE32 bytes free.
//   0x000E mkdir:   params = BE32 attribute word, the folder's path. Reply: no
//          data, or [01] when the name is taken or the parent is missing.
//   0x000F rmdir:   params = BE32 attribute word, the folder's path. Reply: no
//          data, or [01] when it is not an empty folder (with the fault plan's
//          RemoveFolderWithFiles: when it is not a folder, or a file below it
//          is open).
// Command 0x0020 reads a setting: BE16 id, BE16 record, BE16 offset, BE16
// length. The reply's data begin with a result byte: 00 and the record for
// setting 0x0117 record 1 (the model name as 16-bit characters), the one byte
// 01 (refused) for any other. A request shorter than 8 bytes is rejected.
// A failed FSAC operation answers one data byte 01 under kResultData, so a
// host that only sees the reply length tells success from failure.
inline constexpr std::uint16_t kCommandFsac = 0x004A;
inline constexpr std::uint16_t kCommandReadSetting = 0x0020;
// Command 0x0022 restarts the phone: it leaves the bus without a reply and
// comes back in P2K mode after the switch delay. Command 0x0039 with type
// 0xFFFF answers the firmware version: five header bytes, the text, a zero.
// The vendor request 0x40/0x01 (wValue 0, wIndex 1, no data) to the device
// sends the phone back to modem mode: it leaves the bus and comes back as
// its modem after the switch delay.
inline constexpr std::uint16_t kCommandRestart = 0x0022;
inline constexpr std::uint16_t kCommandVersion = 0x0039;
// Command 0x0FFF (no data) is the ping: a phone that is alive answers it
// without data.
inline constexpr std::uint16_t kCommandPing = 0x0FFF;
inline constexpr std::uint16_t kSettingModelName = 0x0117;
enum FsacOpcode : std::uint16_t {
    kFsacOpen = 0x0000,
    kFsacRead = 0x0001,
    kFsacWrite = 0x0002,
    kFsacClose = 0x0004,
    kFsacSeek = 0x0003,
    kFsacDelete = 0x0005,
    kFsacSearch = 0x0007,
    kFsacResults = 0x0008,
    kFsacVolumes = 0x000A,
    kFsacFreeSpace = 0x000B,
    kFsacCreateFolder = 0x000E,
    kFsacRemoveFolder = 0x000F,
};
inline constexpr std::uint8_t kResultData = 0x80;
inline constexpr std::uint8_t kResultNoData = 0x60;
inline constexpr std::uint8_t kResultRejected = 0x70;
inline constexpr std::size_t kEntrySize = 268;
inline constexpr std::size_t kEntryNameSize = 260;
inline constexpr std::uint32_t kMaxReadChunk = 1024;

// Faults to inject, and ways in which phones of the family differ; command
// numbers count every P2K command the phone received since it entered P2K
// mode, from 1.
struct FaultPlan {
    std::optional<int> RefuseWriteNumber;   // the Nth FSAC write answers 01
    std::optional<int> RefuseReadNumber;    // the Nth FSAC read answers 01
    std::optional<int> FailCommandNumber;   // the Nth command's reply carries status 0
    std::optional<int> StallCommandNumber;  // the Nth command never gets a reply queued
    // From the Nth command on the phone answers nothing, as phones of the
    // family now and then do while they stay on the bus: every command is
    // taken and none gets a reply (the status poll tells of nothing queued,
    // a bulk read times out) until the host resets the device. After the
    // reset the phone counts its commands anew and hangs again at the Nth
    // while HangTimes lasts: every hang takes one from it.
    std::optional<int> HangAtCommand;
    int HangTimes = 1;
    std::optional<int> UnplugAfterCommand;             // unplug right after the Nth command was answered
    std::optional<std::uint8_t> BatchCountOverride;    // the results batch announces this many entries
    std::optional<std::uint16_t> ReplyLengthOverride;  // every reply header announces this length
    std::optional<std::uint16_t> PendingSizeOverride;  // the poll announces this pending size
    // Remove-folder takes a folder together with everything below it, as
    // some phones of the family do; by default a folder that is not empty is
    // refused.
    bool RemoveFolderWithFiles = false;
    // The phone lists files of size 0, but whether an open with nothing
    // written and a close makes one is not known: with this set, such a file
    // is not kept (by default it stands there, empty).
    bool EmptyCloseLeavesNothing = false;
};

class EmulatedPhone {
public:
    explicit EmulatedPhone(std::unique_ptr<IPhoneStorage> storage, PhoneMode initial = PhoneMode::P2K);
    ~EmulatedPhone();

    PhoneMode Mode() const;
    // Plug in (in the given mode) and unplug; a change is reported to OnModeChanged.
    void Plug(PhoneMode mode);
    void Unplug();
    // Called after every change of mode (also the switch after "AT+Mode=8").
    std::function<void(PhoneMode)> OnModeChanged;
    // Delay before the phone comes back in P2K mode after "AT+Mode=8"; with 0
    // it comes back at once inside ModemWrite. Otherwise the host calls
    // Advance(ms) to let time pass (the emulator keeps no threads).
    void SetSwitchDelayMs(std::uint32_t ms);
    void Advance(std::uint32_t ms);
    // Comes back on the bus in `mode` after the switch delay (at once with
    // none), as after a restart or the request back to modem mode.
    void ReturnAfterDelay(PhoneMode mode);

    // The variant is set before the phone is first plugged.
    void SetVariant(const PhoneVariant& variant);
    PhoneVariant Variant() const;

    // One control transfer in P2K mode, on the command interface. `out` holds the bytes
    // sent for a host-to-device request; for a device-to-host request the
    // answer is written into `in` (at most wLength bytes). Returns the number
    // of bytes transferred or one of the kTransfer* codes.
    int ControlTransfer(const SetupPacket& setup, std::span<const std::uint8_t> out, std::span<std::uint8_t> in);

    // One bulk transfer on the command interface of a P2K05 phone in P2K
    // mode (see BulkPipe): a framed command out, or the next framed reply in.
    // A byte count or one of the kTransfer* codes; a phone of the classic
    // variant stalls them.
    int BulkWrite(std::span<const std::uint8_t> out);
    int BulkRead(std::span<std::uint8_t> in);

    // The host's reset of the USB device (libusb_reset_device, a port reset):
    // a phone in P2K mode stays on the bus under the same address and is as
    // after a fresh plug-in: it answers again, holds no reply and no open
    // file (what was written to one stays, as at an unplug) and counts its
    // commands anew. No change of mode is reported. False when it is not on
    // the bus in P2K mode.
    bool ResetDevice();
    // Whether the phone hangs (see FaultPlan::HangAtCommand).
    bool Hung() const;
    // Resets of the device since the phone was made.
    int Resets() const;

    // Bytes written to the modem's tty in modem mode; complete lines ending in
    // CR LF (or CR) are taken as AT commands. Returns false when not in modem mode.
    bool ModemWrite(std::span<const std::uint8_t> data);
    // Lines the modem received, in order (without CR LF).
    const std::vector<std::string>& ModemLines() const;
    // What the modem sent back (echo and replies, see Modem) and the host has
    // not read yet: up to out.size() bytes are moved into `out`.
    std::size_t ModemRead(std::span<std::uint8_t> out);
    // The data behind the modem: the phonebook, messages and datebook.
    void SetPhoneData(PhoneData data);
    PhoneData ModemData() const;
    // AT command lines the modem answered, for benchmarks; and whether the
    // host left the datebook locked.
    int ModemCommandsAnswered() const;
    bool DatebookLocked() const;

    IPhoneStorage& Storage();
    FaultPlan& Faults();
    // Counters for tests and benchmarks.
    int CommandsReceived() const;                  // since the last entry into P2K mode
    int FsacRequests(std::uint16_t opcode) const;  // per FSAC opcode, since the same moment
    std::size_t RepliesQueued() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace korvane::emu
