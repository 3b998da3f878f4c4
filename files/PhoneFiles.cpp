#include "files/PhoneFiles.h"

#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane::files {

bool ListBelow(IPhoneFiles& phone, const std::string& folder, const std::function<void(const PhoneEntry&)>& each) {
    // The search matches by prefix ("/a/mob" would find "/a/mobile/x"): keep
    // only what lies in the folder itself.
    return phone.Search(folder + "/|*", [&](const PhoneEntry& entry) {
        if (PhonePathInside(entry.Path, folder, nullptr)) each(entry);
    });
}

LookUpResult LookUp(IPhoneFiles& phone, const std::string& path) {
    // A full path: a volume, then at least one more level, within what the
    // phone opens; a bar would start a wildcard in the search pattern.
    const std::size_t slash = path.rfind('/');
    if (path.size() < 2 || path.front() != '/' || slash == 0 || slash + 1 == path.size() ||
        path.size() > kFsacMaxOpenName || path.find('|') != std::string::npos)
        return {TP2KStatus::BadRequest, {}};
    LookUpResult result;
    // The one form the phone answers: the folder, the bar, the name. The name
    // is matched in deeper folders too, so only the exact path counts.
    const bool searched =
        phone.Search(path.substr(0, slash + 1) + "|" + path.substr(slash + 1), [&](const PhoneEntry& entry) {
            if (!result.File && AnsiCompareTextIgnoreCase(entry.Path, path) == 0) result.File = entry;
        });
    if (result.File) return result;
    result.Status = searched ? TP2KStatus::NotFound : phone.LastStatus();
    if (result.Status == TP2KStatus::Ok) result.Status = TP2KStatus::Transport;
    return result;
}

}  // namespace korvane::files
