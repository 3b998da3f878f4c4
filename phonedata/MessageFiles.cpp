#include "phonedata/MessageFiles.h"

#include <algorithm>

#include "phonedata/BackupReport.h"
#include "phonedata/codec/MessageExport.h"
#include "phonedata/codec/Pdu.h"

namespace korvane::phonedata {

std::vector<Message> MessagesFromListing(const std::vector<ListedMessage>& listed, std::vector<DataNote>& notes) {
    std::vector<Message> messages;
    for (const auto& item : listed) {
        messages.push_back(MessageFromPdu(item.Memory, item.Index, item.Stat, item.Length, item.Pdu));
        for (const auto& note : messages.back().Notes)
            notes.push_back(
                DataNote{DataArea::Messages, item.Memory + " " + std::to_string(item.Index), note, item.Pdu});
    }
    // Listing a message marks it read on these phones, and no command marks
    // it unread again: the files keep it unread, and the user is told.
    const auto unread = std::count_if(listed.begin(), listed.end(), [](const ListedMessage& m) { return m.Stat == 0; });
    if (unread > 0)
        notes.push_back(DataNote{DataArea::Messages, "",
                                 std::to_string(unread) + (unread == 1 ? " message was" : " messages were") +
                                     " unread: the phone may show " + (unread == 1 ? "it" : "them") +
                                     " as read from now on (nothing marks a message unread again); the export keeps " +
                                     (unread == 1 ? "it" : "them") + " unread",
                                 ""});
    messages = JoinMessages(std::move(messages));
    for (const auto& message : messages)
        if (message.Parts && !message.Parts->Missing.empty())
            notes.push_back(DataNote{DataArea::Messages, message.Memory + " " + std::to_string(message.Index),
                                     "a long message with " + std::to_string(message.Parts->Missing.size()) +
                                         " of its " + std::to_string(message.Parts->Total) + " parts missing",
                                     ""});
    return messages;
}

MessageFiles WriteMessageFiles(const std::vector<Message>& messages, const std::vector<ContactEntry>& phonebook,
                               std::int64_t nowSeconds) {
    MessageExportOptions options;
    // The export's own time stands for a message the phone did not stamp.
    options.BackupTime = ZonedDateTime{UtcFromSeconds(nowSeconds), 0};
    options.Phonebook = phonebook;
    return {WriteMessagesXml(messages, options), WriteMessagesText(messages, options)};
}

}  // namespace korvane::phonedata
