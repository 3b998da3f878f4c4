#pragma once
// The kept listing of the phone: one tree per volume, read once with the
// phone's search and kept, read again when it is older than a short time or
// when the phone was connected anew. The mount's own changes (an upload, a
// delete, a new folder) go into the tree directly.
//
// The phone's search lists files only; folders are known from the paths of
// their files and from the folders made here. A folder once known stays in the
// tree when its last file goes (the phone keeps it) until it is removed here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "platform/Clock.h"

namespace korvane::mount {

// The mount works on the phone through the one phone-file layer.
using files::IPhoneFiles;
using files::kPhoneBlock;
using files::PhoneEntry;

struct TreeNode {
    std::string Name;  // the level's name as the phone spells it, Windows-1251
    bool Folder = false;
    std::uint32_t Size = 0;
    std::uint16_t Attributes = 0;
    bool Spooled = false;  // made here and not (yet) on the phone
    // Keyed by the name in upper case: the phone's names ignore case.
    std::map<std::string, std::unique_ptr<TreeNode>> Children;
};

class PhoneTree {
public:
    // A listing older than maxAgeMs (counted from when it was complete) is read again.
    PhoneTree(IPhoneFiles& phone, IClock& clock, std::uint32_t maxAgeMs = 5000);

    // The volumes ("/a", ...); 0 or a negative errno.
    int Volumes(std::vector<std::string>& volumes);
    // The node of a phone path (a volume or below), listing its volume when
    // needed; 0, -ENOENT, -ENOTDIR (a file stands where a folder is needed)
    // or -EIO (the phone is gone or its listing broke off).
    int Find(const std::string& phonePath, const TreeNode*& node);

    // The mount's own changes, noted in the kept listing (the phone is not
    // asked: the caller made the change there, or will).
    void NoteFile(const std::string& phonePath, std::uint32_t size, std::uint16_t attributes, bool spooled = false);
    void NoteFolder(const std::string& phonePath);
    void NoteRemoved(const std::string& phonePath);

    // The bytes of the files listed in a volume (for the file system's size).
    std::uint64_t UsedBytes(const std::string& volume);
    // Forgets every listing (the phone went away or is another one).
    void Invalidate();

    // Called after a volume was listed anew, so that files not yet on the
    // phone (open for writing) can be put back.
    std::function<void(const std::string& volume)> OnListed;
    // Called for a listed file that the mount leaves out because its name
    // cannot be reached or named through it (full phone path, Windows-1251).
    std::function<void(const std::string& phonePath)> OnLeftOut;
    // Called once for every new connection of the phone, with its volumes,
    // before anything of it is listed (the place to mend what an interrupted
    // run left on it).
    std::function<void(const std::vector<std::string>& volumes)> OnConnected;

    // How many listings were read from the phone (for tests).
    int Listings() const { return FListings; }

private:
    struct Volume {
        std::unique_ptr<TreeNode> Root;
        std::uint32_t ListedAt = 0;
        bool Listed = false;
    };

    int Check();
    int Load(const std::string& volume, Volume& state);
    TreeNode* Walk(TreeNode* root, const std::vector<std::string>& levels, bool makeFolders);

    IPhoneFiles& FPhone;
    IClock& FClock;
    std::uint32_t FMaxAgeMs;
    std::uint32_t FConnection = 0;
    std::uint32_t FRecoveries = 0;
    std::uint32_t FConnectedFor = ~std::uint32_t{0};
    bool FHaveVolumes = false;
    std::vector<std::string> FVolumeNames;
    std::map<std::string, Volume> FVolumes;
    // Folders known to exist (upper-case path -> path), kept across listings.
    std::map<std::string, std::string> FKnownFolders;
    int FListings = 0;
};

// The levels below the volume: "/a/x/y" -> {"x", "y"}.
std::vector<std::string> LevelsOf(const std::string& phonePath);
// The tree's key of a name.
std::string NameKey(const std::string& name);

}  // namespace korvane::mount
