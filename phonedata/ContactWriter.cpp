#include "phonedata/ContactWriter.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

std::string Described(const ContactEntry& entry) {
    return entry.Memory + " " + std::to_string(entry.Index) + " \"" + entry.Name + "\" " + entry.Number;
}

// Cuts a field to the phone's length, saying so.
void Fit(std::string& field, int length, const char* what, const ContactEntry& entry, ImportPlan& plan) {
    if (length <= 0 || PhoneLength(field) <= static_cast<std::size_t>(length)) return;
    const std::string cut = CutToPhoneLength(field, static_cast<std::size_t>(length));
    plan.Cuts.push_back("\"" + entry.Name + "\": " + what + " \"" + field + "\" cut to \"" + cut + "\" (" +
                        std::to_string(length) + " characters)");
    field = cut;
}

// The number goes into the write command as a quoted string as it is: a
// double quote would end it early and a control character (a line feed from
// an escaped \n in a card) would split the command line, so the phone would
// take the rest for other commands or other fields.
bool CommandCarries(const std::string& number) {
    return std::none_of(number.begin(), number.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == '"' || b < 0x20 || b == 0x7F;
    });
}

bool SameEntry(const ContactEntry& a, const ContactEntry& b) {
    return a.Name == b.Name && a.Number == b.Number;
}

// A mailing list's member slots as the plan placed them. A member of the file
// that found no slot is left out of the list, and said: its old index may
// hold someone else on this phone. An index the file holds no entry for is
// kept as it is.
using Slots = std::set<std::pair<std::string, int>>;
std::string Renumbered(const ContactEntry& list, const std::map<std::pair<std::string, int>, int>& moved,
                       const Slots& lost, ImportPlan& plan) {
    std::string out;
    std::size_t from = 0;
    while (from < list.Number.size()) {
        std::size_t end = list.Number.find(' ', from);
        if (end == std::string::npos) end = list.Number.size();
        std::string token = list.Number.substr(from, end - from);
        from = end + 1;
        if (token.empty()) continue;
        int index = 0;
        const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
        if (ec == std::errc() && ptr == token.data() + token.size()) {
            const auto slot = moved.find({list.Memory, index});
            if (slot != moved.end()) {
                token = std::to_string(slot->second);
            } else if (lost.count({list.Memory, index})) {
                plan.Cuts.push_back("\"" + list.Name + "\": member " + token +
                                    " left out of the list, as it has no slot on the phone");
                continue;
            }
        }
        out += (out.empty() ? "" : " ") + token;
    }
    return out;
}

}  // namespace

ImportPlan PlanImport(const std::vector<ContactEntry>& wanted, const std::vector<PhonebookState>& phone, bool replace) {
    ImportPlan plan;
    // Per memory: which slots are taken, now or by this plan.
    std::map<std::string, std::map<int, const ContactEntry*>> used;
    std::map<std::string, std::set<int>> planned;
    for (const auto& memory : phone)
        for (const auto& entry : memory.Used) used[memory.Memory][entry.Index] = &entry;
    // The slots that hold what the file holds too: a replace leaves them be.
    std::map<std::string, std::set<int>> kept;
    for (const auto& memory : phone)
        for (const auto& entry : memory.Used)
            if (std::any_of(wanted.begin(), wanted.end(), [&](const ContactEntry& w) { return SameEntry(w, entry); }))
                kept[memory.Memory].insert(entry.Index);

    // Where each slot of the file went: a mailing list names its members by
    // slot, so a member that could not keep its own slot takes the list along.
    std::map<std::pair<std::string, int>, int> moved;
    Slots lost;
    Slots claimed;
    for (const auto& source : wanted)
        if (source.Index > 0 && !std::any_of(phone.begin(), phone.end(), [&](const PhonebookState& m) {
                return std::any_of(m.Used.begin(), m.Used.end(),
                                   [&](const ContactEntry& held) { return SameEntry(held, source); });
            }))
            claimed.emplace(source.Memory, source.Index);
    auto went = [&](const ContactEntry& source, int slot) {
        if (source.Index > 0) moved.emplace(std::make_pair(source.Memory, source.Index), slot);
    };
    // The lists after their members, so their indexes are known by then.
    std::vector<const ContactEntry*> order;
    for (const auto& source : wanted)
        if (source.Kind != ContactKind::MailingList) order.push_back(&source);
    for (const auto& source : wanted)
        if (source.Kind == ContactKind::MailingList) order.push_back(&source);

    for (const ContactEntry* from : order) {
        const ContactEntry& source = *from;
        // Its turn: whatever it gets, its claim holds no other entry back now.
        claimed.erase({source.Memory, source.Index});
        auto memory = std::find_if(phone.begin(), phone.end(),
                                   [&](const PhonebookState& m) { return m.Memory == source.Memory; });
        if (memory == phone.end())
            memory = std::find_if(phone.begin(), phone.end(), [](const PhonebookState& m) { return m.Memory == "ME"; });
        if (memory == phone.end()) memory = phone.begin();
        if (memory == phone.end()) {
            plan.Unplaced.push_back(Described(source) + ": the phone has no phonebook to write to");
            continue;
        }
        ContactEntry entry = source;
        entry.Memory = memory->Memory;
        // An address or a list of slots is no dialling number: its type is "other".
        if (IsEmailKind(entry.Kind) || entry.Kind == ContactKind::MailingList) entry.NumberType = kNumberOther;
        if (entry.Kind == ContactKind::MailingList) entry.Number = Renumbered(source, moved, lost, plan);
        const bool email = IsEmailKind(entry.Kind);
        Fit(entry.Name, memory->Limits.NameLength, "name", source, plan);
        Fit(entry.Number,
            email && memory->Limits.EmailLength ? *memory->Limits.EmailLength : memory->Limits.NumberLength,
            email ? "address" : "number", source, plan);

        auto& taken = used[memory->Memory];
        auto& mine = planned[memory->Memory];
        const auto there =
            std::find_if(taken.begin(), taken.end(), [&](const auto& slot) { return SameEntry(*slot.second, entry); });
        if (there != taken.end()) {
            went(source, there->first);
            ++plan.AlreadyThere;
            continue;
        }
        if (!CommandCarries(entry.Number)) {
            plan.Unplaced.push_back(Described(source) +
                                    ": it holds a double quote or a control character, which the phone's write "
                                    "command cannot carry");
            if (source.Index > 0) lost.emplace(source.Memory, source.Index);
            continue;
        }
        const auto& limits = memory->Limits;
        auto inRange = [&](int index) { return index >= limits.FirstIndex && index <= limits.LastIndex; };
        PlannedWrite write;
        // Its own slot keeps its speed-dial number.
        int slot = 0;
        if (inRange(entry.Index) && !mine.count(entry.Index)) {
            const auto holder = taken.find(entry.Index);
            if (holder == taken.end()) {
                slot = entry.Index;
            } else if (replace) {
                slot = entry.Index;
                write.Replaces = true;
                write.Was = Described(*holder->second);
            }
        }
        // Asked to replace: the person's slots on the phone that the file no
        // longer holds take the file's entries first.
        if (replace && slot == 0)
            for (const auto& [index, held] : taken)
                if (held->Name == entry.Name && !mine.count(index) && !kept[memory->Memory].count(index)) {
                    slot = index;
                    write.Replaces = true;
                    write.Was = Described(*held);
                    break;
                }
        // A free slot another entry of the file, not yet placed, calls its own is kept for it.
        for (int index = limits.FirstIndex; slot == 0 && index <= limits.LastIndex; ++index)
            if (!taken.count(index) && !mine.count(index) && !claimed.count({memory->Memory, index})) slot = index;
        if (slot == 0) {
            plan.Unplaced.push_back(Described(source) + ": no free slot in " + memory->Memory);
            if (source.Index > 0) lost.emplace(source.Memory, source.Index);
            continue;
        }
        went(source, slot);
        entry.Index = slot;
        mine.insert(slot);
        write.Entry = std::move(entry);
        plan.Writes.push_back(std::move(write));
    }
    return plan;
}

std::string WriteCommand(const ContactEntry& entry, bool extended) {
    const std::string common = std::to_string(entry.Index) + ",\"" + entry.Number + "\"," +
                               std::to_string(entry.NumberType) + ",\"" + EncodeUcs2Hex(entry.Name) + "\"";
    if (!extended) return "AT+CPBW=" + common;
    // index, number, type, name, kind, voice tag, ring tone, backlight, primary, category
    return "AT+MPBW=" + common + "," + std::to_string(ContactKindToWire(entry.Kind)) + ",0,0,0," +
           (entry.Primary ? "1" : "0") + "," + std::to_string(entry.Category.value_or(0));
}

ImportOutcome ApplyImport(AtSession& at, const ImportPlan& plan, const std::vector<PhonebookState>& phone,
                          const std::function<void(int done, int total)>& progress) {
    ImportOutcome outcome;
    std::string selected;
    int done = 0;
    for (const auto& write : plan.Writes) {
        const auto memory = std::find_if(phone.begin(), phone.end(),
                                         [&](const PhonebookState& m) { return m.Memory == write.Entry.Memory; });
        const bool extended = memory != phone.end() && memory->Extended;
        if (selected != write.Entry.Memory) {
            const AtReply select = at.Run("AT+CPBS=\"" + write.Entry.Memory + "\"");
            if (!select.Ok()) {
                outcome.Failures.push_back(
                    Described(write.Entry) + ": " +
                    (select.Final == AtReply::Result::Interrupted
                         ? select.Describe()
                         : "the phone did not select " + write.Entry.Memory + " (" + select.Describe() + ")"));
                if (select.Final == AtReply::Result::Gone) return outcome;
                continue;
            }
            selected = write.Entry.Memory;
        }
        const int sentBefore = at.CommandsSent();
        AtReply reply = at.Run(WriteCommand(write.Entry, extended), kWriteTimeoutMs);
        // A phone that reads its extended book may still refuse to write it:
        // the standard command writes the same slot of the selected memory.
        if (extended && (reply.Final == AtReply::Result::Error || reply.Final == AtReply::Result::CmeError) &&
            reply.Code != 20 && reply.Code != 24 && reply.Code != 26 && reply.Code != 27)
            reply = at.Run(WriteCommand(write.Entry, false), kWriteTimeoutMs);
        // A write that went out and got no answer may have been taken all the
        // same: it is told as unconfirmed, not as not written.
        const bool unanswered = reply.Final == AtReply::Result::TimedOut ||
                                (reply.Final == AtReply::Result::Interrupted && at.CommandsSent() > sentBefore);
        if (reply.Ok()) {
            ++outcome.Written;
        } else if (unanswered) {
            outcome.Unconfirmed.push_back(
                Described(write.Entry) + ": " + reply.Describe() +
                (reply.Final == AtReply::Result::Interrupted ? " before the phone answered" : "") +
                "; the phone may hold this entry all the same");
        } else {
            outcome.Failures.push_back(Described(write.Entry) + ": " + reply.Describe());
            if (reply.Final == AtReply::Result::Gone) return outcome;
        }
        if (progress) progress(++done, static_cast<int>(plan.Writes.size()));
    }
    return outcome;
}

}  // namespace korvane::phonedata
