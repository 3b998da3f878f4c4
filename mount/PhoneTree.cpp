#include "mount/PhoneTree.h"

#include <cerrno>

#include "files/StatusCodes.h"
#include "mount/MountPaths.h"
#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

std::vector<std::string> LevelsOf(const std::string& phonePath) {
    std::vector<std::string> levels;
    std::size_t start = phonePath.find('/', 1);
    while (start != std::string::npos) {
        const std::size_t end = phonePath.find('/', start + 1);
        levels.push_back(phonePath.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
    }
    return levels;
}

std::string NameKey(const std::string& name) {
    return AnsiUpperCase(name);
}

PhoneTree::PhoneTree(IPhoneFiles& phone, IClock& clock, std::uint32_t maxAgeMs)
    : FPhone(phone), FClock(clock), FMaxAgeMs(maxAgeMs) {}

void PhoneTree::Invalidate() {
    FHaveVolumes = false;
    FVolumeNames.clear();
    FVolumes.clear();
}

int PhoneTree::Check() {
    if (!FPhone.Ready()) {
        Invalidate();
        return -files::ErrnoOfFailure(FPhone.LastStatus());
    }
    // A phone brought back after it stopped answering may have done a
    // command whose answer never came: what was listed is read again.
    if (FPhone.Connection() != FConnection || FPhone.Recoveries() != FRecoveries) {
        Invalidate();
        FConnection = FPhone.Connection();
        FRecoveries = FPhone.Recoveries();
    }
    if (!FHaveVolumes) {
        auto volumes = FPhone.Volumes();
        if (!volumes) return -files::ErrnoOfFailure(FPhone.LastStatus());
        FVolumeNames.clear();
        for (const auto& volume : *volumes) {
            // Only volumes whose paths the phone's other operations take.
            if (CheckPhonePath(volume, true).Problem != PhonePathProblem::None) continue;
            if (LevelsOf(volume).empty()) FVolumeNames.push_back(volume);
        }
        FHaveVolumes = true;
        if (OnConnected && FConnectedFor != FConnection) {
            FConnectedFor = FConnection;
            OnConnected(FVolumeNames);
        }
    }
    return 0;
}

int PhoneTree::Volumes(std::vector<std::string>& volumes) {
    if (const int error = Check()) return error;
    volumes = FVolumeNames;
    return 0;
}

TreeNode* PhoneTree::Walk(TreeNode* node, const std::vector<std::string>& levels, bool makeFolders) {
    for (const auto& level : levels) {
        if (!node->Folder) return nullptr;
        auto& slot = node->Children[NameKey(level)];
        if (!slot) {
            if (!makeFolders) {
                node->Children.erase(NameKey(level));
                return nullptr;
            }
            slot = std::make_unique<TreeNode>();
            slot->Name = level;
            slot->Folder = true;
        }
        node = slot.get();
    }
    return node;
}

int PhoneTree::Load(const std::string& volume, Volume& state) {
    auto root = std::make_unique<TreeNode>();
    root->Name = volume;
    root->Folder = true;
    const std::string prefix = volume + "/";
    const bool ok = files::ListBelow(FPhone, volume, [&](const PhoneEntry& entry) {
        // A listed name that is no plain path under this volume is left out:
        // it could not be reached or named through the mount.
        const auto leaveOut = [&] {
            if (OnLeftOut) OnLeftOut(entry.Path);
        };
        if (entry.Path.compare(0, prefix.size(), prefix) != 0) return leaveOut();
        // A name ending in the separator would show as a folder that holds nothing it could reach.
        if (entry.Path.back() == '/' || CheckPhonePath(entry.Path, false).Problem != PhonePathProblem::None)
            return leaveOut();
        auto levels = LevelsOf(entry.Path);
        const std::string name = levels.back();
        levels.pop_back();
        TreeNode* folder = Walk(root.get(), levels, true);
        if (!folder) return leaveOut();  // a file stands where the path needs a folder
        std::string folderPath = volume;
        for (const auto& level : levels) {
            folderPath += "/" + level;
            FKnownFolders.emplace(NameKey(folderPath), folderPath);
        }
        auto& slot = folder->Children[NameKey(name)];
        if (slot) return;  // the first of two spellings of one name stands
        slot = std::make_unique<TreeNode>();
        slot->Name = name;
        slot->Size = entry.Size;
        slot->Attributes = entry.Attributes;
    });
    ++FListings;
    if (!ok) return -files::ErrnoOfFailure(FPhone.LastStatus());
    const std::string key = NameKey(prefix);
    for (const auto& [folderKey, path] : FKnownFolders)
        if (folderKey.compare(0, key.size(), key) == 0) Walk(root.get(), LevelsOf(path), true);
    state.Root = std::move(root);
    state.Listed = true;
    state.ListedAt = FClock.GetTickCount();
    if (OnListed) OnListed(volume);
    return 0;
}

int PhoneTree::Find(const std::string& phonePath, const TreeNode*& node) {
    node = nullptr;
    if (const int error = Check()) return error;
    const std::string volume = VolumeOf(phonePath);
    bool known = false;
    for (const auto& name : FVolumeNames) known = known || AnsiCompareTextIgnoreCase(name, volume) == 0;
    if (!known) return -ENOENT;
    Volume& state = FVolumes[NameKey(volume)];
    if (!state.Listed || FClock.GetTickCount() - state.ListedAt > FMaxAgeMs) {
        if (const int error = Load(volume, state)) return error;
    }
    const TreeNode* at = state.Root.get();
    for (const auto& level : LevelsOf(phonePath)) {
        if (!at->Folder) return -ENOTDIR;
        const auto found = at->Children.find(NameKey(level));
        if (found == at->Children.end()) return -ENOENT;
        at = found->second.get();
    }
    node = at;
    return 0;
}

void PhoneTree::NoteFile(const std::string& phonePath, std::uint32_t size, std::uint16_t attributes, bool spooled) {
    auto state = FVolumes.find(NameKey(VolumeOf(phonePath)));
    if (state == FVolumes.end() || !state->second.Listed) return;
    auto levels = LevelsOf(phonePath);
    if (levels.empty()) return;
    const std::string name = levels.back();
    levels.pop_back();
    TreeNode* folder = Walk(state->second.Root.get(), levels, true);
    if (!folder) return;
    auto& slot = folder->Children[NameKey(name)];
    if (!slot) {
        slot = std::make_unique<TreeNode>();
        slot->Name = name;
    }
    slot->Folder = false;
    slot->Size = size;
    slot->Attributes = attributes;
    slot->Spooled = spooled;
}

void PhoneTree::NoteFolder(const std::string& phonePath) {
    FKnownFolders.emplace(NameKey(phonePath), phonePath);
    auto state = FVolumes.find(NameKey(VolumeOf(phonePath)));
    if (state == FVolumes.end() || !state->second.Listed) return;
    Walk(state->second.Root.get(), LevelsOf(phonePath), true);
}

void PhoneTree::NoteRemoved(const std::string& phonePath) {
    const std::string key = NameKey(phonePath);
    FKnownFolders.erase(key);
    auto state = FVolumes.find(NameKey(VolumeOf(phonePath)));
    if (state == FVolumes.end() || !state->second.Listed) return;
    auto levels = LevelsOf(phonePath);
    if (levels.empty()) return;
    const std::string name = levels.back();
    levels.pop_back();
    TreeNode* at = state->second.Root.get();
    for (const auto& level : levels) {
        const auto found = at->Children.find(NameKey(level));
        if (found == at->Children.end()) return;
        at = found->second.get();
    }
    at->Children.erase(NameKey(name));
}

std::uint64_t PhoneTree::UsedBytes(const std::string& volume) {
    const TreeNode* root = nullptr;
    if (Find(volume, root) != 0) return 0;
    std::uint64_t total = 0;
    std::vector<const TreeNode*> pending{root};
    while (!pending.empty()) {
        const TreeNode* node = pending.back();
        pending.pop_back();
        total += node->Size;
        for (const auto& [key, child] : node->Children) pending.push_back(child.get());
    }
    return total;
}

}  // namespace korvane::mount
