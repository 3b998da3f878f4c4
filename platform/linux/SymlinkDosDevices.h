#pragma once
// Drive letters for one run of the program: a table of definitions per
// letter, kept the system's way (the definition made last is in effect, a
// removal reveals the one made before it), and mirrored as symbolic links
// "x:", "y:", ... in a per-user folder, so the user's file manager can reach
// the drives too. The file services resolve "x:\..." through the table itself.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosDevices.h"
#include "platform/linux/HostPaths.h"

namespace korvane {

class SymlinkDosDevices : public IDosDevices, public DriveLetterLookup {
public:
    // linkFolder: where the "x:" links live; created (mode 0700) when missing.
    explicit SymlinkDosDevices(std::string linkFolder = DefaultLinkFolder());
    ~SymlinkDosDevices() override;
    SymlinkDosDevices(const SymlinkDosDevices&) = delete;
    SymlinkDosDevices& operator=(const SymlinkDosDevices&) = delete;

    // deviceName is a drive letter with its colon ("x:", case-insensitive).
    // The target is a system path; with kDddRawTargetPath it is taken as a
    // path too. A removal with an empty target removes the latest definition;
    // otherwise the latest one whose target equals (kDddExactMatchOnRemove) or
    // starts with the given target, case-insensitively; false when none does.
    bool DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName, const std::string& targetPath) override;

    std::optional<std::string> HostTargetOf(char letter) const override;
    // The system path of the definition in effect.
    std::optional<std::string> SystemTargetOf(char letter) const;
    const std::string& LinkFolder() const { return FLinkFolder; }

    // $XDG_RUNTIME_DIR/korvane-dos, or ~/.cache/korvane/dos without it.
    static std::string DefaultLinkFolder();

private:
    struct Definition {
        std::string SystemTarget;
        std::string HostTarget;
    };
    static std::optional<std::size_t> LetterIndex(const std::string& deviceName);
    bool RemoveDefinition(std::size_t index, std::uint32_t flags, const std::string& targetPath);
    void UpdateLink(std::size_t index);

    std::string FLinkFolder;
    std::array<std::vector<Definition>, 26> FDefinitions;
};

}  // namespace korvane
