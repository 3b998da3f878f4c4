#pragma once
// The phone's file operations over the P2K phone handle: the first phone
// of the P2K component's list, opened on first use and again after it left
// the bus and came back.
#include <functional>
#include <memory>
#include <string>

#include "mount/PhoneFiles.h"
#include "p2k/MotoP2KMode.h"

namespace korvane::mount {

class P2KPhoneFiles : public IPhoneFiles {
public:
    // pump lets the device changes that happened meanwhile reach the
    // component (a udev monitor read and the message queue run); openFailure
    // gives the system's reason why a device path could not be opened.
    P2KPhoneFiles(TMotoP2KMode& component, std::function<void()> pump,
                  std::function<std::string(const std::string& devicePath)> openFailure = {});

    bool Ready() override;
    std::uint32_t Connection() const override { return FConnection; }
    std::string LastProblem() const override { return FProblem; }
    // The phone now in use (null when there is none), for its name and path.
    std::shared_ptr<TMotoP2KModemItem> Phone() const { return FItem; }

    std::optional<std::vector<std::string>> Volumes() override;
    bool List(const std::string& volume, const std::function<void(const PhoneEntry&)>& each) override;
    bool OpenRead(const std::string& path, std::uint16_t attributes) override;
    bool OpenWrite(const std::string& path) override;
    bool Seek(std::uint32_t offset) override;
    std::int32_t Read(std::span<std::uint8_t> buffer) override;
    bool Write(std::span<const std::uint8_t> buffer) override;
    bool Close() override;
    bool Delete(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override;

private:
    // Remembers a failed operation, so Ready() checks the phone is still there.
    bool Note(bool ok) {
        if (!ok) FFailed = true;
        return ok;
    }

    TMotoP2KMode& FComponent;
    std::function<void()> FPump;
    std::function<std::string(const std::string&)> FOpenFailure;
    std::shared_ptr<TMotoP2KModemItem> FItem;
    std::uint32_t FConnection = 0;
    std::string FProblem;
    bool FFailed = false;
};

}  // namespace korvane::mount
