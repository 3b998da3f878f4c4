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

}  // namespace korvane::phonedata
