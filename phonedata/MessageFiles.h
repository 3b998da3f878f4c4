#pragma once
// The phone's messages from their listing to the two files a user keeps: one
// road for korvane-p2k's messages export, its backup and the Phone window,
// so the three give the same bytes for the same phone.
#include <cstdint>
#include <string>
#include <vector>

#include "phonedata/PhoneReader.h"
#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

// The listed messages decoded and the parts of long ones joined; each odd
// thing (a PDU that did not decode whole, a length that lied, a part that
// never came) added to notes, naming its message, and a note of how many were
// unread, since the listing itself may have marked them read on the phone.
std::vector<Message> MessagesFromListing(const std::vector<ListedMessage>& listed, std::vector<DataNote>& notes);

struct MessageFiles {
    std::string Xml;   // for the message backup apps
    std::string Text;  // for a person to read
};

// Both files, the senders named from the phonebook; a message the phone did
// not stamp is dated at nowSeconds, in UTC.
MessageFiles WriteMessageFiles(const std::vector<Message>& messages, const std::vector<ContactEntry>& phonebook,
                               std::int64_t nowSeconds);

}  // namespace korvane::phonedata
