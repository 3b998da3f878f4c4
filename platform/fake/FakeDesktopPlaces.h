#pragma once
// The file manager's side bar in memory: every call is recorded, and the
// places shown now are kept by folder. A test reports a fault through
// OnDebug, the hook the code under test applied.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/DesktopPlaces.h"

namespace korvane {

class FakeDesktopPlaces : public IDesktopPlaces {
public:
    struct Call {
        bool Add = false;
        std::vector<DesktopPlace> Places;  // Add
        std::vector<std::string> Folders;  // Remove
    };
    std::vector<Call> Calls;
    std::map<std::string, std::string> Shown;  // folder -> name
    DesktopPlacesDebugHook OnDebug;

    void Add(const std::vector<DesktopPlace>& places) override {
        Calls.push_back({true, places, {}});
        for (const auto& place : places) Shown[place.Folder] = place.Name;
    }
    void Remove(const std::vector<std::string>& folders) override {
        Calls.push_back({false, {}, folders});
        for (const auto& folder : folders) Shown.erase(folder);
    }
    void ApplyDebugHook(DesktopPlacesDebugHook hook) override { OnDebug = std::move(hook); }
};

}  // namespace korvane
