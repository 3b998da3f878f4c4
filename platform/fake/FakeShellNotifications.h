#pragma once
// Shell change notifications in memory: registrations, their entries and
// masks are recorded; item id lists are fake ones that stand for a path; a
// test can make SHILCreateFromPath or the registration fail.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ShellNotifications.h"
#include "platform/Types.h"

namespace korvane {

class FakeShellNotifications : public IShellNotifications {
public:
    static constexpr std::uint32_t kErrorPathNotFound = 3;
    static constexpr std::uint32_t kErrorAccessDenied = 5;

    struct Registration {
        std::uint32_t Id = 0;
        WindowHandle Window = 0;
        std::uint32_t Sources = 0;
        std::int32_t Events = 0;
        std::uint32_t Msg = 0;
        std::vector<SHChangeNotifyEntry> Entries;
        // The path each entry's item id list stands for; empty for an entry without one.
        std::vector<std::string> EntryPaths;
        bool Deregistered = false;
    };

    // Paths SHILCreateFromPath refuses, with this error.
    std::set<std::string> FailPaths;
    std::uint32_t PathError = kErrorPathNotFound;
    // SHChangeNotifyRegister returns 0 and sets this last error.
    bool FailRegister = false;
    std::uint32_t RegisterError = kErrorAccessDenied;

    std::vector<Registration> Registrations;
    std::vector<std::string> CreatedFromPaths;
    std::vector<ItemIdList> Freed;

    // An item id list that stands for the path; it stays valid as long as the fake.
    ItemIdList MakePidl(const std::string& path) {
        FPidls.push_back({path, true});
        return &FPidls.back();
    }
    // An item id list that SHGetPathFromIDListA cannot turn into a path.
    ItemIdList MakeUnresolvablePidl() {
        FPidls.push_back({"", false});
        return &FPidls.back();
    }
    // The message the shell posts for one change: WParam addresses the pair of
    // item id lists (kept alive by the message), LParam holds the event bits.
    Message NotifyMessage(std::uint32_t msg, std::uint32_t eventBits, ItemIdList first, ItemIdList second = nullptr) {
        auto pair = std::make_shared<std::array<ItemIdList, 2>>(std::array<ItemIdList, 2>{first, second});
        Message m;
        m.Msg = msg;
        m.WParam = reinterpret_cast<std::uintptr_t>(pair->data());
        m.LParam = static_cast<std::intptr_t>(eventBits);
        m.Payload = pair;
        return m;
    }

    int ActiveRegistrations() const {
        int n = 0;
        for (const auto& r : Registrations) n += r.Deregistered ? 0 : 1;
        return n;
    }
    // Item id lists made by SHILCreateFromPath and not freed yet.
    std::size_t LivePidls() const { return FLive.size(); }

    PidlResult SHILCreateFromPath(const std::string& ansiPath) override {
        CreatedFromPaths.push_back(ansiPath);
        if (FailPaths.count(ansiPath)) {
            FLastError = PathError;
            return {nullptr, PathError};
        }
        const ItemIdList pidl = MakePidl(ansiPath);
        FLive.insert(pidl);
        return {pidl, 0};
    }
    void ILFree(ItemIdList pidl) override {
        Freed.push_back(pidl);
        FLive.erase(pidl);
    }
    std::uint32_t SHChangeNotifyRegister(WindowHandle window, std::uint32_t sources, std::int32_t events,
                                         std::uint32_t msg, const std::vector<SHChangeNotifyEntry>& entries) override {
        if (FailRegister) {
            FLastError = RegisterError;
            return 0;
        }
        Registration r;
        r.Id = FNextId++;
        r.Window = window;
        r.Sources = sources;
        r.Events = events;
        r.Msg = msg;
        r.Entries = entries;
        for (const auto& e : entries) r.EntryPaths.push_back(e.pidl ? static_cast<const Pidl*>(e.pidl)->Path : "");
        Registrations.push_back(r);
        return r.Id;
    }
    bool SHChangeNotifyDeregister(std::uint32_t id) override {
        for (auto& r : Registrations) {
            if (r.Id == id && !r.Deregistered) {
                r.Deregistered = true;
                return true;
            }
        }
        return false;
    }
    bool SHGetPathFromIDListA(ItemIdList pidl, std::string& path) override {
        if (!pidl) return false;
        const auto* p = static_cast<const Pidl*>(pidl);
        if (!p->Resolvable) return false;
        path = p->Path;
        return true;
    }
    std::uint32_t GetLastError() override { return FLastError; }
    std::string SysErrorMessage(std::uint32_t error) override {
        switch (error) {
            case kErrorPathNotFound:
                return "The system cannot find the path specified.";
            case kErrorAccessDenied:
                return "Access is denied.";
            default:
                return "Unknown error " + std::to_string(error) + ".";
        }
    }

private:
    struct Pidl {
        std::string Path;
        bool Resolvable = true;
    };
    std::deque<Pidl> FPidls;
    std::set<ItemIdList> FLive;
    std::uint32_t FLastError = 0;
    std::uint32_t FNextId = 1;
};

}  // namespace korvane
