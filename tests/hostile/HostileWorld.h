#pragma once
// What the hostile suites share on top of the app tests' world: a phone laid
// down name by name, a record of a host folder to prove it untouched, and the
// test that nothing was made outside the mirror's three volume folders.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppWorld.h"

namespace korvane::testing {

// The placeholder the build writes for a phone file of `size` bytes.
std::string Placeholder(const std::string& mirrorPath, std::size_t size);
// `size` bytes that differ from block to block.
std::string Pattern(std::size_t size);

// A phone in memory holding these files (full phone names and sizes).
std::unique_ptr<emu::IPhoneStorage> PhoneWith(const std::vector<std::pair<std::string, std::size_t>>& files);
// A listing that reports every name exactly as given, on volume /a.
std::unique_ptr<ListedStorage> ListingOf(const std::vector<std::string>& names, std::uint32_t size);

// Every entry under the working folder that lies neither in drives/a, drives/b,
// drives/c, the drive-letter folder, nor one of the `allowed` top-level folders.
std::vector<std::string> OutsideTheMirror(const AppWorld& world, const std::vector<std::string>& allowed = {});

// Kind, permissions and content (or link target) of everything under a host
// folder, links not followed.
using HostRecord = std::map<std::string, std::string>;
HostRecord RecordHost(const std::string& folder);

// The phone's copy of a file, or nothing.
std::optional<std::string> PhoneFile(emu::EmulatedPhone& phone, const std::string& name);

// Balloon texts in order.
std::vector<std::string> BalloonTexts(const AppWorld& world);

}  // namespace korvane::testing
