#pragma once
// backup.json: what a whole-phone backup holds and what it could not take,
// for the person who restores it and for a program that reads it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

struct BackupReport {
    std::string Model;
    std::string Imei;
    std::string Firmware;
    std::string Maker;
    std::int64_t WhenSeconds = 0;  // since the epoch, UTC
    // Per part that was taken ("files", "contacts", "messages", "calendar"):
    // how many items it holds.
    std::map<std::string, int> Counts;
    // Per part that failed: why.
    std::map<std::string, std::string> Failed;
    std::vector<DataNote> Notes;
};

// The UTC date and time of a moment in seconds since the epoch.
LocalDateTime UtcFromSeconds(std::int64_t secondsSinceEpoch);
// "2027-01-04T11:40:00Z"
std::string IsoUtc(std::int64_t secondsSinceEpoch);

// The report as JSON (UTF-8, every text escaped, control characters as \u).
std::string BackupJson(const BackupReport& report);

}  // namespace korvane::phonedata
