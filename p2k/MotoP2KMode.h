#pragma once
// P2K phone access: the phone handle with its command exchange and FSAC
// file-system operations, the list of attached phones, and the component that
// keeps that list live and tells its owner when a phone arrives or goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DeviceEnumeration.h"
#include "platform/DeviceIo.h"
#include "platform/FileSystem.h"
#include "platform/MessageWindows.h"
#include "platform/Platform.h"
#include "usb/DeviceComponent.h"
#include "usb/USBCtrls.h"

namespace korvane {

class TMotoP2KModemItem;

// Which processor of the phone an FSAC request addresses (byte 1 of its header).
enum TFSACOptions : std::uint8_t { fsacBP = 0, fsacAP = 1 };

using TP2KDebugEvent =
    std::function<void(TMotoP2KModemItem& AItem, const std::string& ADebugText, TDebugType ADebugType, bool ASubError)>;

// Attribute bits of a listed file (see DecodeAttributes); bit 7 only has a
// meaning as an argument of FileOpen.
using TP2KAttributes = std::uint16_t;

// One listed phone file.
struct TP2KFile {
    std::uint32_t Size = 0;
    TP2KAttributes Attributes = 0;
    std::string FileName;  // full phone path, Windows-1251, trimmed
};

// Answers false to ask for no further batch of the listing.
using TP2KFileListCallback = std::function<bool(const TP2KFile& AFile)>;
// Answers false to stop the upload.
using TP2KProgressCallback = std::function<bool(std::int32_t ADone, std::int32_t ATotal)>;

// The command id that carries every FSAC request.
inline constexpr std::uint16_t kP2KCommandFsac = 0x004A;

// Sizes of the transport's buffers and the limits that follow from them.
inline constexpr std::size_t kP2KRequestBufferSize = 4112;
inline constexpr std::size_t kP2KSetupBufferSize = 12;
inline constexpr std::size_t kP2KReplyBufferSize = 4101;
inline constexpr std::size_t kP2KMaxRequestData = kP2KRequestBufferSize - 24;  // 4088
inline constexpr std::size_t kP2KReplyDataOffset = 18;
inline constexpr std::size_t kP2KMaxReplyData = kP2KReplyBufferSize - kP2KReplyDataOffset;  // 4083
// The transfer wait of the driver's I/O control and the status poll deadline.
inline constexpr std::uint32_t kP2KTransferTimeoutMs = 5000;
inline constexpr std::uint32_t kP2KPollDeadlineMs = 2000;

// FSAC limits.
inline constexpr std::size_t kFsacMaxOpenName = 256;
inline constexpr std::size_t kFsacMaxUploadPath = 255;
inline constexpr std::int32_t kFsacMaxWrite = 1024;
inline constexpr int kFsacEntriesPerBatch = 3;
inline constexpr std::size_t kFsacEntrySize = 268;

// One P2K phone, seen through its test-command interface.
class TMotoP2KModemItem {
public:
    // AFiles is needed only by UploadFile.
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

    bool IsOpen() const { return FHandle != 0; }
    bool Open();
    bool Close();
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

private:
    friend class TMotoP2KMode;

    std::uint8_t ProcessorSelector() const { return FFSACOptions == fsacAP ? 0x01 : 0x00; }
    std::vector<std::uint8_t> FsacRequest(std::uint16_t AOpcode) const;
    bool PollStatus(std::span<const std::uint8_t> ASetup, std::span<std::uint8_t> AReply);

    IDeviceIo& FIo;
    IClock& FClock;
    IFileSystem* FFiles;

    Handle FHandle = 0;
    std::uint32_t FSequence = 1;  // wraps rather than overflows
    TP2KDebugEvent FOnDebug;
    TFSACOptions FFSACOptions = fsacBP;
    // The phone holds a single open file and its requests carry no handle, so
    // a second upload must never interleave with a running one.
    bool FUploading = false;
};

// The attribute word of a listing entry from its flags F and type T.
TP2KAttributes DecodeAttributes(std::uint16_t AFlags, std::uint16_t AType);
// Merges AFile into AList by name (case-insensitive, Windows-1251 letters):
// a listed file keeps its name and takes the new size and attributes.
// Returns the index that now holds the file.
int AddOrUpdateFile(std::vector<TP2KFile>& AList, TP2KFile AFile);
// The record at AIndex, or null when the index is out of range.
const TP2KFile* GetP2KFile(const std::vector<TP2KFile>& AList, int AIndex);

// The phones attached now, in the order they were first seen.
class TMotoP2KModemList : public TDeviceList<TMotoP2KModemItem> {
public:
    TMotoP2KModemList(IDeviceEnumeration& AEnumeration, Factory AFactory);
};

// Keeps the list of attached phones live and raises OnArrival / OnRemove
// after every refresh caused by a device-interface arrival or removal.
class TMotoP2KMode : public TDeviceComponent {
public:
    TMotoP2KMode(IDeviceEnumeration& AEnumeration, IMessageWindows& AWindows, IDeviceIo& AIo, IClock& AClock,
                 IFileSystem* AFiles = nullptr);
    explicit TMotoP2KMode(Platform& APlatform);
    ~TMotoP2KMode() override;

    const std::string& About() const { return FAbout; }
    // The banner is fixed; a stored text never replaces it.
    void SetAbout(const std::string&) {}

    TMotoP2KModemList& DeviceList() { return *FDeviceList; }
    const TMotoP2KModemList& DeviceList() const { return *FDeviceList; }

    TFSACOptions FSACOptions() const { return FFSACOptions; }
    void ApplyFSACOptions(TFSACOptions AValue);

    const TP2KDebugEvent& OnDebug() const { return FOnDebug; }
    void ApplyDebugHook(TP2KDebugEvent AValue);

protected:
    void RefreshAndApply() override;

private:
    std::unique_ptr<TMotoP2KModemList> FDeviceList;
    std::string FAbout;
    TP2KDebugEvent FOnDebug;
    TFSACOptions FFSACOptions = fsacBP;
};

}  // namespace korvane
