#pragma once
// The phone's file operations over the P2K phone item. ItemFiles works on one
// item that its owner opened (the mirror's phone); PhoneSession finds the
// first phone of the P2K component's list, opens it on first use and again
// after it left the bus and came back (the command-line tool and the mount).
#include <functional>
#include <memory>
#include <string>

#include "files/PhoneFiles.h"
#include "p2k/MotoP2KMode.h"

namespace korvane::files {

class ItemFiles : public IPhoneFiles {
public:
    ItemFiles() = default;
    explicit ItemFiles(std::shared_ptr<TMotoP2KModemItem> item) : FItem(std::move(item)) {}

    bool Ready() override { return FItem && FItem->IsOpen(); }
    std::uint32_t Connection() const override { return 1; }
    std::string LastProblem() const override { return {}; }
    TP2KStatus LastStatus() const override;
    std::optional<std::uint8_t> LastReason() const override;
    // The phone now in use (null when there is none), for its name and path.
    const std::shared_ptr<TMotoP2KModemItem>& Phone() const { return FItem; }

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

    std::shared_ptr<TMotoP2KModemItem> FItem;
    // Why an operation failed before it reached the item (no phone, a
    // request out of range); Ok once the item answered.
    TP2KStatus FOwnStatus = TP2KStatus::Ok;
};

class PhoneSession : public ItemFiles {
public:
    // pump lets the device changes that happened meanwhile reach the
    // component (a udev monitor read and the message queue run); openFailure
    // gives the system's words for why a device path could not be opened.
    PhoneSession(TMotoP2KMode& component, std::function<void()> pump,
                 std::function<std::string(const std::string& devicePath)> openFailure = {});

    bool Ready() override;
    std::uint32_t Connection() const override { return FConnection; }
    std::string LastProblem() const override { return FProblem; }

protected:
    bool Note(bool ok) override {
        if (!ok) FFailed = true;
        return ok;
    }

private:
    TMotoP2KMode& FComponent;
    std::function<void()> FPump;
    std::function<std::string(const std::string&)> FOpenFailure;
    std::uint32_t FConnection = 0;
    std::string FProblem;
    bool FFailed = false;
};

}  // namespace korvane::files
