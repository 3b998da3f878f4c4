// Joining the parts of long messages.
#include <algorithm>
#include <map>
#include <tuple>

#include "phonedata/codec/Pdu.h"

namespace korvane::phonedata {

namespace {

using PartKey = std::tuple<MessageDirection, std::string, int, int>;

std::string Join(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

Message Assemble(std::vector<Message> unordered) {
    // Ordered through their sequence numbers, not by moving whole messages
    // around in the sort.
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t i = 0; i < unordered.size(); ++i) order.emplace_back(unordered[i].Parts->Arrived[0], i);
    std::sort(order.begin(), order.end());
    std::vector<Message> parts;
    for (const auto& [sequence, at] : order) parts.push_back(std::move(unordered[at]));
    Message whole = parts.front();
    const int total = whole.Parts->Total;
    MessageParts info;
    info.Reference = whole.Parts->Reference;
    info.Total = total;
    whole.Text.clear();
    whole.Notes.clear();
    std::size_t next = 0;
    for (int sequence = 1; sequence <= total; ++sequence) {
        if (next < parts.size() && parts[next].Parts->Arrived[0] == sequence) {
            const Message& part = parts[next++];
            whole.Text += part.Text;
            info.Arrived.push_back(sequence);
            info.Indexes.push_back(part.Index);
            if (part.State == MessageState::ReceivedUnread) whole.State = MessageState::ReceivedUnread;
            if (!whole.Time && part.Time) whole.Time = part.Time;
            for (const std::string& note : part.Notes)
                whole.Notes.push_back("part " + std::to_string(sequence) + ": " + note);
        } else {
            whole.Text += MissingPartMark(sequence, total);
            info.Missing.push_back(sequence);
        }
    }
    if (!info.Missing.empty()) {
        whole.Notes.insert(whole.Notes.begin(), std::string(info.Missing.size() == 1 ? "part " : "parts ") +
                                                    Join(info.Missing) + " of " + std::to_string(total) + " missing");
    }
    whole.Parts = std::move(info);
    return whole;
}

}  // namespace

std::string MissingPartMark(int sequence, int total) {
    return "[part " + std::to_string(sequence) + " of " + std::to_string(total) + " missing]";
}

std::vector<Message> JoinMessages(std::vector<Message> messages) {
    // Each slot of the result is a message or a group of parts.
    std::vector<std::vector<Message>> slots;
    std::map<PartKey, std::vector<std::size_t>> groups;
    for (Message& m : messages) {
        if (!m.Parts || m.Parts->Arrived.size() != 1) {
            slots.push_back({std::move(m)});
            continue;
        }
        const PartKey key{m.Direction, m.Address, m.Parts->Reference, m.Parts->Total};
        const int sequence = m.Parts->Arrived[0];
        std::vector<std::size_t>& candidates = groups[key];
        auto free = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t at) {
            return std::none_of(slots[at].begin(), slots[at].end(),
                                [&](const Message& part) { return part.Parts->Arrived[0] == sequence; });
        });
        if (free != candidates.end()) {
            slots[*free].push_back(std::move(m));
        } else {
            candidates.push_back(slots.size());
            slots.push_back({std::move(m)});
        }
    }
    std::vector<Message> out;
    out.reserve(slots.size());
    for (std::vector<Message>& slot : slots) {
        const bool parts = slot.front().Parts && slot.front().Parts->Arrived.size() == 1;
        out.push_back(parts ? Assemble(std::move(slot)) : std::move(slot.front()));
    }
    return out;
}

}  // namespace korvane::phonedata
