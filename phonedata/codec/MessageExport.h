#pragma once
// Messages as the XML the common Android message backup apps read (so a user
// moves them to a new phone), and as text for a person to read.
//
// Type: a received message 1; a sent one 2; one stored unsent 3 (a draft,
// never 4, the outbox, which the new phone would try to send). A message
// without a time stamp (the phone stamps none on what it sends) is dated at
// the backup's time, and the text export says so.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

struct MessageExportOptions {
    ZonedDateTime BackupTime;             // when the backup was made, local with its zone
    std::vector<ContactEntry> Phonebook;  // for contact_name and the names in the text
};

// Milliseconds since the epoch of a local time with its zone.
long long EpochMilliseconds(const ZonedDateTime& time);

// The name the phonebook gives a number: the same digits (and '+'), or else
// the same last nine digits when both have at least nine (the same number
// written nationally and internationally). Nothing for an alphanumeric
// address or no match.
std::optional<std::string> ContactNameFor(std::string_view address, const std::vector<ContactEntry>& phonebook);

// Escapes text for an XML attribute in single or double quotes; line ends and
// tabs as character references so they survive attribute normalisation, and
// what XML 1.0 cannot hold as U+FFFD.
std::string XmlAttribute(std::string_view text);

std::string WriteMessagesXml(const std::vector<Message>& messages, const MessageExportOptions& options);
std::string WriteMessagesText(const std::vector<Message>& messages, const MessageExportOptions& options);

}  // namespace korvane::phonedata
