/*
 * Builds the phones the hostile tests plug in and takes the pictures they compare afterwards. File
 * contents come from fixed formulas, so a test recomputes the expected bytes. A test records a
 * folder before the harm and again after it; equal records mean nothing in them changed.
 */
#include "HostileWorld.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace korvane::testing {

// The path is cut or zero-padded to size, and the line end comes on top: "x:\cut" with size 4
// gives "x:\c" plus CR LF, six bytes.
std::string Placeholder(const std::string& mirrorPath, std::size_t size) {
    std::string content = mirrorPath.substr(0, std::min(size, mirrorPath.size()));
    content.resize(size, '\0');
    return content + "\r\n";
}

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    // A byte depends only on its index, so a shorter pattern is a beginning of a longer one. Byte
    // 1024 is 'A' + 7169 % 23, 'Q', where byte 0 is 'A'.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + (i * 7 + i / 1024) % 23);
    return data;
}

std::unique_ptr<emu::IPhoneStorage> PhoneWith(const std::vector<std::pair<std::string, std::size_t>>& files) {
    auto storage = emu::MakeMemoryStorage();
    for (const auto& [name, size] : files) {
        const std::string content = Pattern(size);
        storage->Write(name, std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    return storage;
}

std::unique_ptr<ListedStorage> ListingOf(const std::vector<std::string>& names, std::uint32_t size) {
    auto storage = std::make_unique<ListedStorage>();
    for (const auto& name : names) {
        emu::IPhoneStorage::File f;
        f.Name = name;
        f.Size = size;
        // Listing order is kept, since the first of two clashing names wins.
        storage->Listing.push_back({"/a/", f});
    }
    return storage;
}

std::vector<std::string> OutsideTheMirror(const AppWorld& world, const std::vector<std::string>& allowed) {
    const auto within = [](const std::string& entry, const std::string& top) {
        // The slash keeps "drives/ab" from counting as inside "drives/a".
        return entry == top || entry.starts_with(top + "/");
    };
    std::vector<std::string> outside;
    for (const auto& entry : HostTree(world.Folder.Root())) {
        bool ok = entry == "drives" || within(entry, "dos");
        for (const char* volume : {"drives/a", "drives/b", "drives/c"}) ok = ok || within(entry, volume);
        for (const auto& top : allowed) ok = ok || within(entry, top);
        if (!ok) outside.push_back(entry);
    }
    return outside;
}

HostRecord RecordHost(const std::string& folder) {
    HostRecord record;
    std::error_code ec;
    // Linked folders are not entered, so a link to itself cannot loop.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        // Following the link here would hide it behind its target's type.
        const auto status = fs::symlink_status(it->path(), ec);
        const auto perms = std::to_string(static_cast<int>(status.permissions()));
        if (fs::is_symlink(status))
            record[relative] = "link " + fs::read_symlink(it->path(), ec).string();
        else if (fs::is_directory(status))
            record[relative] = "folder " + perms;
        else
            record[relative] = "file " + perms + " " + ReadHostFile(it->path().string()).value_or("<unreadable>");
    }
    return record;
}

std::optional<std::string> PhoneFile(emu::EmulatedPhone& phone, const std::string& name) {
    const auto content = phone.Storage().Read(name);
    // An absent file differs from an empty one, which gives "".
    if (!content) return std::nullopt;
    return std::string(content->begin(), content->end());
}

std::vector<std::string> BalloonTexts(const AppWorld& world) {
    std::vector<std::string> texts;
    for (const auto& b : world.App.Tray->Balloons) texts.push_back(b.Text);
    return texts;
}

}  // namespace korvane::testing
