#include "phonedata/codec/Records.h"

#include <algorithm>
#include <map>
#include <utility>

namespace korvane::phonedata {

ContactKind ContactKindFromWire(int value) {
    if (value >= 0 && value <= 9) return static_cast<ContactKind>(value);
    return ContactKind::General;
}

int ContactKindToWire(ContactKind kind) {
    return static_cast<int>(kind);
}

bool IsEmailKind(ContactKind kind) {
    return kind == ContactKind::Email || kind == ContactKind::SecondEmail;
}

std::vector<Contact> GroupContacts(const std::vector<ContactEntry>& entries) {
    std::vector<Contact> contacts;
    std::map<std::pair<std::string, std::string>, std::size_t> byName;  // (memory, name) -> contact
    for (const ContactEntry& entry : entries) {
        std::size_t at = contacts.size();
        if (!entry.Name.empty()) {
            auto [it, added] = byName.try_emplace({entry.Memory, entry.Name}, contacts.size());
            at = it->second;
            if (!added) {
                contacts[at].Entries.push_back(entry);
                if (!contacts[at].Category && entry.Category) {
                    contacts[at].Category = entry.Category;
                    contacts[at].CategoryName = entry.CategoryName;
                }
                continue;
            }
        }
        Contact contact;
        contact.Name = entry.Name;
        contact.Memory = entry.Memory;
        contact.Category = entry.Category;
        contact.CategoryName = entry.CategoryName;
        contact.Entries.push_back(entry);
        contacts.push_back(std::move(contact));
    }
    for (Contact& contact : contacts) {
        std::stable_sort(contact.Entries.begin(), contact.Entries.end(),
                         [](const ContactEntry& a, const ContactEntry& b) { return a.Index < b.Index; });
    }
    return contacts;
}

namespace {

std::string Joined(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) {
        if (!out.empty()) out += ',';
        out += field;
    }
    return out;
}

}  // namespace

std::vector<DataNote> NotesOf(const std::vector<ContactEntry>& entries) {
    std::vector<DataNote> notes;
    for (const ContactEntry& e : entries)
        for (const std::string& what : e.Notes)
            notes.push_back({DataArea::Contacts, e.Memory + " " + std::to_string(e.Index), what, Joined(e.RawFields)});
    return notes;
}

std::vector<DataNote> NotesOf(const std::vector<Message>& messages) {
    std::vector<DataNote> notes;
    for (const Message& m : messages)
        for (const std::string& what : m.Notes)
            notes.push_back({DataArea::Messages, m.Memory + " " + std::to_string(m.Index), what, m.RawPdu});
    return notes;
}

std::vector<DataNote> NotesOf(const std::vector<CalendarEvent>& events) {
    std::vector<DataNote> notes;
    for (const CalendarEvent& e : events)
        for (const std::string& what : e.Notes)
            notes.push_back({DataArea::Calendar, "event " + std::to_string(e.Index), what, Joined(e.RawFields)});
    return notes;
}

}  // namespace korvane::phonedata
