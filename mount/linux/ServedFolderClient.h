#pragma once
// The phone's files through a folder where they are served (by Korvane while
// it mirrors the phone, or by korvane-mount), for a program that cannot
// open the phone itself because the server holds it. It answers as the
// phone's own file layer does: phone paths in Windows-1251, the phone's one
// search form, one open file at a time, the phone's status codes (read from
// the errno values through the one table of files/StatusCodes.h); the names
// in the folder are the phone's in UTF-8, as the served files show them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "mount/ServedAttributes.h"
#include "platform/linux/UniqueFd.h"

namespace korvane::mount {

// What the served root tells of the phone; model, firmware and volumes in
// Windows-1251, as the phone gives them.
struct ServedRoot {
    std::string Model;
    std::string Device;
    std::string Firmware;  // empty: the phone did not give it
    std::vector<std::string> Volumes;
};

// The phone served at root; nothing when root serves no phone (it lacks the
// model attribute: not mounted, or mounted by something else).
std::optional<ServedRoot> ReadServedRoot(const std::string& root);

class ServedFolderClient : public files::IPhoneFiles {
public:
    // root: the served folder (UTF-8 host path), holding the volumes as folders.
    explicit ServedFolderClient(std::string root);

    bool Ready() override;
    std::uint32_t Connection() const override { return 1; }
    std::string LastProblem() const override { return {}; }
    TP2KStatus LastStatus() const override { return FStatus; }

    std::optional<std::vector<std::string>> Volumes() override;
    bool Search(const std::string& pattern, const std::function<void(const files::PhoneEntry&)>& each) override;
    bool OpenRead(const std::string& path, std::uint16_t attributes) override;
    bool OpenWrite(const std::string& path) override;
    bool Seek(std::uint32_t offset) override;
    std::int32_t Read(std::span<std::uint8_t> buffer) override;
    bool Write(std::span<const std::uint8_t> buffer) override;
    bool Close() override;
    bool WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                   TP2KTransferReport& report) override;
    bool ReadFile(const files::PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                  TP2KTransferReport& report) override;
    bool Delete(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override;

    // Whether the folder still serves the phone (it goes when the phone does).
    bool Served() const;
    // Whether the phone answers the simplest request through the folder (its
    // free space): once the phone left, every request fails until the server
    // takes the folder away.
    bool PhoneAnswers() const;

private:
    // The host path of a phone path; empty when a level has no UTF-8 form.
    std::string HostPath(const std::string& phonePath) const;
    bool Open(const std::string& path, int flags);
    // Notes the outcome of a call that failed with errno `error`; false.
    bool Failed(int error);
    bool Succeeded();

    std::string FRoot;
    UniqueFd FFile;
    TP2KStatus FStatus = TP2KStatus::Ok;
};

}  // namespace korvane::mount
