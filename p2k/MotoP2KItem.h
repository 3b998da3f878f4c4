#pragma once
// One P2K phone: the handle with its command exchange and the FSAC
// file-system operations (listing, writing, reading, folders, free space) and
// the phone's model name.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "p2k/FsacDownload.h"
#include "p2k/FsacListing.h"
#include "p2k/FsacUpload.h"
#include "p2k/P2KStatus.h"
#include "p2k/P2KTransport.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/FileSystem.h"
#include "usb/ComponentTypes.h"
#include "usb/USBCtrls.h"

namespace korvane {

class TMotoP2KModemItem;

// Which processor of the phone an FSAC request addresses (byte 1 of its header).
enum TFSACOptions : std::uint8_t { fsacBP = 0, fsacAP = 1 };

using TP2KDebugEvent =
    std::function<void(TMotoP2KModemItem& AItem, const std::string& ADebugText, TDebugType ADebugType, bool ASubError)>;

// How far the last upload or download got: whether the phone file was
// opened, and how many bytes moved. A failed upload that opened nothing
// wrote nothing, so there is nothing of it to remove.
struct TP2KTransferReport {
    bool Opened = false;
    std::int32_t Done = 0;
};

// One P2K phone, seen through its test-command interface. Every operation
// reports through the debug hook and its result; none throws, except
// UploadFile for a local file that cannot be opened. A failed operation
// leaves why in LastStatus (and a refusal's reason in LastRefusalReason).
class TMotoP2KModemItem {
public:
    // AFiles is needed only by UploadFile and DownloadFile.
    TMotoP2KModemItem(const TUSBDevice& ADevice, IDeviceIo& AIo, IClock& AClock, IFileSystem* AFiles = nullptr);
    // Closes the handle when it is still open.
    virtual ~TMotoP2KModemItem();
    TMotoP2KModemItem(const TMotoP2KModemItem&) = delete;
    TMotoP2KModemItem& operator=(const TMotoP2KModemItem&) = delete;

    // The item's own copy of the record it was created from; DevInst is its
    // identity in the list, DevicePath what Open opens.
    const TUSBDevice FDevice;

    Handle GetHandle() const { return FHandle; }
    std::uint32_t Sequence() const { return FSequence; }
    const TP2KDebugEvent& OnDebug() const { return FOnDebug; }
    TFSACOptions FSACOptions() const { return FFSACOptions; }

    // Called between two status polls while the phone has not answered yet,
    // so a program with one thread can let its pending messages run during a
    // slow or stalled command. It must not send a command to this phone: the
    // exchange it interrupts is still waiting for its reply.
    std::function<void()> OnWait;

    bool IsOpen() const { return FHandle != 0; }
    // The command interface of the open phone (its number, and its bulk pipes
    // on a P2K05 phone).
    const CommandInterface& Interface() const { return FInterface; }
    // Why the last operation failed; Ok after one that succeeded.
    TP2KStatus LastStatus() const { return FLastStatus; }
    // The reason the phone gave with its last refusal (the high nibble of the
    // reply's result byte), when it gave one.
    std::optional<std::uint8_t> LastRefusalReason() const { return FLastReason; }
    // The status and reason in English, for messages.
    std::string LastFailureText() const { return DescribeFailure(FLastStatus, FLastReason); }
    const TP2KTransferReport& LastTransfer() const { return FLastTransfer; }
    // Whether the last exchange failed for want of an answer: the phone took
    // the command but gave no reply within the transport's time-out, as a
    // phone that hangs on the bus does (not one that left, nor one whose
    // answer did not fit).
    bool LastExchangeUnanswered() const { return FUnanswered; }
    // How many exchanges in a row went unanswered: one may be a command the
    // phone dropped, two mean it answers nothing.
    int SilentExchanges() const { return FSilentExchanges; }
    // Command 0x0FFF: whether the phone answers at all. The status of the
    // failure it looks into stays.
    bool Ping();
    bool Open();
    bool Close();
    // Brings back a phone that stopped answering while it stays on the bus:
    // the device is reset, the handle closed and the phone opened again
    // under its path; it then holds no reply and no open file. False when the
    // phone left the bus (LastStatus Gone) or could not be reset or opened
    // again.
    bool ResetAndReopen();
    // The ticks of this phone's last resets, oldest first (a few at most).
    const std::deque<std::uint32_t>& ResetTicks() const { return FResetTicks; }
    // How many times this phone was reset since the item was created.
    std::uint32_t Resets() const { return FResets; }
    // The phone stopped answering more often than resets can bring it back:
    // it counts as gone until it leaves the bus. Closes the handle; Open
    // fails with Gone from now on.
    void GiveUp();
    bool GivenUp() const { return FGivenUp; }
    IClock& Clock() const { return FClock; }
    // Reports one step to the debug hook, when one is assigned.
    void DoDebug(const std::string& AText, TDebugType AType, bool ASubError = false);

    // One control transfer to the phone; AInput is the setup packet followed
    // by the bytes to send.
    bool ControlWrite(Handle AHandle, std::span<const std::uint8_t> AInput);
    // One control transfer from the phone into AReply (the driver's output
    // layout: 4 bytes of its own, then the data read).
    bool ControlRead(Handle AHandle, std::span<const std::uint8_t> ASetup, std::span<std::uint8_t> AReply);
    // One command exchange: write, poll until a reply waits, read it. On a
    // read reply AReplyLength receives the number of data bytes delivered into
    // AReply, which is never more than AReply holds: a longer reply is cut.
    // False with AReply and AReplyLength untouched when the exchange failed;
    // false with the data delivered when the phone reported a failure.
    bool SendCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest, std::span<std::uint8_t> AReply,
                     std::uint16_t& AReplyLength);
    // Reads and drops every reply the phone still holds for an earlier owner
    // (a run that was killed mid-command), so that this run's first command
    // is answered by its own reply; the number of replies dropped.
    int DrainReplies();

    // FSAC: listing.
    std::string GetDrives();
    std::uint16_t GetFileCount(const std::string& APattern);
    bool GetFileList(std::int32_t ACount, std::vector<TP2KFile>* AList, const TP2KFileListCallback& ACallback);

    // FSAC: writing.
    bool FileOpen(const std::string& AName, TP2KAttributes AFlags);
    bool FileWrite(std::int32_t ALength, std::span<const std::uint8_t> ABuffer);
    bool FileClose();
    bool UploadStream(IInputStream* AStream, const std::string& APhonePath, std::int32_t ABlockSize,
                      const TP2KProgressCallback& ACallback);
    // Throws FileError when the local file cannot be opened read-only and unshared.
    bool UploadFile(const std::string& ALocalFileName, const std::string& APhonePath, std::int32_t ABlockSize,
                    const TP2KProgressCallback& ACallback);

    // FSAC: reading. FileRead reads up to ALength (1 .. 1024) bytes of the
    // open file into ABuffer and answers how many arrived (0 at the end of the
    // file), -1 on failure. The phone answers a refusal with the single byte
    // 01, so a read of more than one byte that brings exactly that byte is a
    // refusal; a read of exactly one byte takes it as the data it asked for.
    std::int32_t FileRead(std::int32_t ALength, std::span<std::uint8_t> ABuffer);
    bool FileSeek(std::int32_t AOffset, TP2KSeekOrigin AOrigin = soFromBeginning);
    // Opens AFile for reading (the mode from its listed attributes), reads it
    // from the start in blocks of at most ABlockSize (1 .. 1024) until
    // AFile.Size bytes arrived, hands them to AStream, calls ACallback after
    // every block (false stops) and closes the phone file on every path. Stops
    // at the first failed block. True only when every byte arrived.
    bool DownloadStream(IOutputStream* AStream, const TP2KFile& AFile, std::int32_t ABlockSize,
                        const TP2KProgressCallback& ACallback);
    // DownloadStream into a temporary file in ALocalFileName's folder, put in
    // place only when every byte arrived: a failure leaves nothing under the
    // real name. With AReplace false an existing ALocalFileName makes it fail
    // without being touched. ALocalFileName is in the file service's path form.
    bool DownloadFile(const TP2KFile& AFile, const std::string& ALocalFileName, std::int32_t ABlockSize,
                      const TP2KProgressCallback& ACallback, bool AReplace = false);

    // FSAC: files and folders. Paths are full phone paths, Windows-1251.
    bool FileDelete(const std::string& AName);    // a file that is not open
    bool CreateFolder(const std::string& AName);  // one level; its parent must exist
    bool RemoveFolder(const std::string& AName);  // an empty folder
    // Free bytes of a volume such as "/a"; nullopt on failure.
    std::optional<std::uint32_t> GetFreeSpace(const std::string& AVolume);

    // The phone's model name, Windows-1251; empty on failure.
    std::string GetPhoneModel();

    // The phone's own commands (PhoneControl.cpp). The firmware version text
    // (command 0x0039, type 0xFFFF); empty on failure, Refused for a phone
    // that does not give it.
    std::string GetFirmwareVersion();
    // Restart (command 0x0022): the phone leaves the bus and comes back. A
    // phone that leaves before it answers has done it.
    bool Restart();
    // Back to modem (AT) mode: the vendor request 0x40/0x01 with wIndex 1.
    // The phone leaves the bus and comes back as its modem.
    bool SwitchToModemMode();

private:
    friend class TMotoP2KMode;

    void PutSetup(std::span<std::uint8_t> AOut, std::uint8_t ARequestType, std::uint8_t ARequest, std::uint16_t AValue,
                  std::uint16_t ALength) const;
    std::uint8_t ProcessorSelector() const { return FFSACOptions == fsacAP ? 0x01 : 0x00; }
    std::vector<std::uint8_t> FsacRequest(std::uint16_t AOpcode) const;
    // Reports a failed step and records why; AStatus Ok keeps the status a
    // failed command already left.
    void Fail(const std::string& AText, TP2KStatus AStatus, bool ASubError = false);
    // The phone's refusal of an FSAC request (its data byte 01), with the
    // reason from the reply's result byte where it gave one.
    void NoteRefusal();
    bool PollStatus(std::span<const std::uint8_t> ASetup, std::span<std::uint8_t> AReply);
    // SendCommand's exchange itself.
    bool Exchange(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest, std::span<std::uint8_t> AReply,
                  std::uint16_t& AReplyLength);
    // SendCommand on a phone whose command interface has bulk pipes (P2K05).
    bool SendBulkCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest, std::span<std::uint8_t> AReply,
                         std::uint16_t& AReplyLength);
    // Records a failed exchange (Gone when the device said so, else Transport); false.
    bool Broken();
    // Where in a reply transfer the reply to ASequence starts, if it holds one.
    std::optional<std::size_t> FindReply(std::span<const std::uint8_t> AReply, std::uint16_t ASequence) const;
    // Hands the reply at AAt to the caller and notes its result byte.
    void Deliver(std::span<const std::uint8_t> AReply, std::size_t AAt, std::span<std::uint8_t> AOut,
                 std::uint16_t& ALength);
    // One FSAC request whose success carries no data; AName names it in the debug texts.
    bool FsacNoDataRequest(const std::string& AName, const std::vector<std::uint8_t>& ARequest);
    bool FolderRequest(const std::string& AName, std::uint16_t AOpcode, const std::string& APath);

    IDeviceIo& FIo;
    IClock& FClock;
    IFileSystem* FFiles;

    Handle FHandle = 0;
    // The command interface the open device presents: the wIndex of its
    // control transfers, and its bulk pipes on a phone that frames for them.
    CommandInterface FInterface;
    std::uint32_t FSequence = 1;  // wraps rather than overflows
    TP2KDebugEvent FOnDebug;
    TFSACOptions FFSACOptions = fsacBP;
    // The phone holds a single open file and its requests carry no handle, so
    // a second transfer (upload or download) must never interleave with a
    // running one.
    bool FTransferring = false;
    TP2KStatus FLastStatus = TP2KStatus::Ok;
    std::optional<std::uint8_t> FLastReason;
    std::uint8_t FLastResultByte = 0;
    TP2KTransferReport FLastTransfer;
    bool FUnanswered = false;
    int FSilentExchanges = 0;
    std::deque<std::uint32_t> FResetTicks;
    std::uint32_t FResets = 0;
    bool FGivenUp = false;
};

}  // namespace korvane
