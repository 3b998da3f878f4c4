#pragma once
// Files whose content could not reach the phone at their last close, kept in
// the user's data folder: $XDG_DATA_HOME/korvane/не-скопировано/<date-time>/
// followed by the phone path without its leading slash, made in the user's
// own modes (the umask), so they can be copied again by hand.
#include <string>

#include "mount/UnsentStore.h"

namespace korvane::mount {

class UnsentFolder : public IUnsentStore {
public:
    // root holds one folder per date and time.
    explicit UnsentFolder(std::string root) : FRoot(std::move(root)) {}
    // The folders it makes are for the user alone (0700); the file gets the
    // writer's permission bits, or 0600 where they are not known.
    KeptFile Keep(const std::string& phonePath, ISpoolFile& content, std::optional<std::uint32_t> mode) override;

    // $XDG_DATA_HOME/korvane/не-скопировано, XDG_DATA_HOME being
    // ~/.local/share when it is not set.
    static std::string DefaultRoot();

private:
    std::string FRoot;
};

}  // namespace korvane::mount
