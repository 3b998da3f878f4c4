#pragma once
// The phone's file operations over the P2K phone item. ItemFiles works on one
// item that its owner opened (the mirror's phone, shared by the mirror's
// build, its uploads and the served files); PhoneSession (files/PhoneSession.h)
// builds on it for the fronts that find and open the phone themselves.
//
// Both bring back a phone that stops answering while it stays on the bus, so
// every front has it from here: when an operation fails for want of an
// answer, the device is reset and the phone opened again (see
// TMotoP2KModemItem::ResetAndReopen), and the operation is done once more:
// a file being written is sent again from its start once the part the phone
// took is deleted, a file being read is read again from its start (only the
// bytes not yet handed on go on), a file open for reading is opened again at
// its place. One recovery per failed operation, at most
// kRecoveriesPerWindow within kRecoveryWindowMs; after that the phone counts
// as gone until it leaves the bus. A phone that left is never recovered.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/PhoneFiles.h"
#include "p2k/MotoP2KMode.h"

namespace korvane::files {

inline constexpr int kRecoveriesPerWindow = 3;
inline constexpr std::uint32_t kRecoveryWindowMs = 60000;
// A file written is kept on the host side up to this size while it goes, so
// that it can be sent again from its start after a recovery; a longer one
// that the phone stopped taking is reported instead.
inline constexpr std::size_t kResendLimit = 32u << 20;

class ItemFiles : public IPhoneFiles {
public:
    ItemFiles() = default;
    // list: the component's list the item belongs to; a phone no longer in
    // it has left the bus and is not reset. None: the item counts as there.
    explicit ItemFiles(std::shared_ptr<TMotoP2KModemItem> item, TMotoP2KModemList* list = nullptr)
        : FItem(std::move(item)), FList(list) {}

    bool Ready() override { return FItem && FItem->IsOpen(); }
    std::uint32_t Connection() const override { return 1; }
    std::string LastProblem() const override { return {}; }
    TP2KStatus LastStatus() const override;
    std::optional<std::uint8_t> LastReason() const override;
    std::uint32_t Recoveries() const override { return FItem ? FItem->Resets() : 0; }
    // The phone now in use (null when there is none), for its name and path.
    const std::shared_ptr<TMotoP2KModemItem>& Phone() const { return FItem; }

    // Opens the phone and clears what a run killed mid-command left on it:
    // queued replies, and a file left open (the phone opens no other).
    // False when it would not open (LastStatus says why).
    bool OpenClean();
    // The phone's volume text as GetDrives gives it; nullopt on failure.
    std::optional<std::string> Drives();
    // The front's own end (the program quits, the mirror was taken down):
    // from the moment it says so, a listing stops before its next batch and
    // a transfer before its next block, with status Cancelled, and no
    // silent phone is reset any more. What a stopped upload left is removed
    // as after any failure.
    void SetStop(std::function<bool()> stop) { FStop = std::move(stop); }
    bool Stopped() const { return FStop && FStop(); }

    std::optional<std::vector<std::string>> Volumes() override;
    bool Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) override;
    bool OpenRead(const std::string& path, std::uint16_t attributes) override;
    bool OpenWrite(const std::string& path) override;
    bool Seek(std::uint32_t offset) override;
    std::int32_t Read(std::span<std::uint8_t> buffer) override;
    bool Write(std::span<const std::uint8_t> buffer) override;
    bool Close() override;
    bool WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                   TP2KTransferReport& report) override;
    bool ReadFile(const PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                  TP2KTransferReport& report) override;
    bool Delete(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override;

protected:
    // Every operation's result passes here, so a session can check after a
    // failure that the phone is still there.
    virtual bool Note(bool ok) { return ok; }
    // Whether the phone is still on the bus, as far as the owner knows.
    virtual bool OnTheBus();
    // After a failed operation: brings the phone back when it stopped
    // answering on the bus (a file open for reading is opened again at its
    // place); true when the operation may be done once more.
    bool Recover();

    std::shared_ptr<TMotoP2KModemItem> FItem;
    TMotoP2KModemList* FList = nullptr;
    std::function<bool()> FStop;
    // Why an operation failed before it reached the item (no phone, a
    // request out of range, a phone that left during a recovery); Ok once
    // the item answered.
    TP2KStatus FOwnStatus = TP2KStatus::Ok;

private:
    // Sends a whole file; WriteFile's one attempt.
    bool SendFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                  TP2KTransferReport& report);
    // The phone's open file as far as a recovery needs it.
    struct OpenFile {
        std::string Path;
        std::uint16_t Attributes = 0;
        bool ForWriting = false;
        std::uint32_t Position = 0;
    };
    std::optional<OpenFile> FOpen;
};

}  // namespace korvane::files
