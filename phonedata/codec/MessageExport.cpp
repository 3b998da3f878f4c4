#include "phonedata/codec/MessageExport.h"

#include <cstdio>
#include <cstdlib>

#include "phonedata/codec/Recurrence.h"
#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

std::string Digits(std::string_view number) {
    std::string out;
    for (char c : number)
        if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out.push_back(c);
    return out;
}

std::string TailDigits(const std::string& digits, std::size_t count) {
    std::string plain = digits;
    if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);
    return plain.size() >= count ? plain.substr(plain.size() - count) : std::string();
}

bool IsNumber(std::string_view address) {
    const std::string digits = Digits(address);
    return !digits.empty() && digits != "+" && digits.size() == address.size();
}

std::string Readable(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year % 10000, t.Month % 100, t.Day % 100,
                  t.Hour % 100, t.Minute % 100, t.Second % 100);
    return text;
}

std::string Zone(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60 % 100,
                  std::abs(minutes) % 60);
    return text;
}

int XmlType(const Message& m) {
    if (m.Direction == MessageDirection::Received) return 1;
    return m.State == MessageState::StoredUnsent ? 3 : 2;
}

const char* StateWords(const Message& m) {
    switch (m.State) {
        case MessageState::ReceivedUnread:
            return "received, unread";
        case MessageState::ReceivedRead:
            return "received, read";
        case MessageState::StoredUnsent:
            return "not sent";
        case MessageState::StoredSent:
            return "sent";
    }
    return "";
}

}  // namespace

long long EpochMilliseconds(const ZonedDateTime& time) {
    return (SecondsFromCivil(time.Local) - time.ZoneMinutes * 60LL) * 1000;
}

std::optional<std::string> ContactNameFor(std::string_view address, const std::vector<ContactEntry>& phonebook) {
    if (!IsNumber(address)) return std::nullopt;
    const std::string wanted = Digits(address);
    const std::string wantedTail = TailDigits(wanted, 9);
    const ContactEntry* byTail = nullptr;
    for (const ContactEntry& e : phonebook) {
        if (IsEmailKind(e.Kind) || e.Kind == ContactKind::MailingList || e.Name.empty()) continue;
        const std::string digits = Digits(e.Number);
        if (digits == wanted) return e.Name;
        if (!byTail && !wantedTail.empty() && TailDigits(digits, 9) == wantedTail) byTail = &e;
    }
    if (byTail) return byTail->Name;
    return std::nullopt;
}

std::string XmlAttribute(std::string_view text) {
    std::string out;
    const std::u16string units = Utf8ToUtf16(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00));
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
                AppendUtf8(out, c);
        }
    }
    return out;
}

std::string WriteMessagesXml(const std::vector<Message>& messages, const MessageExportOptions& options) {
    std::string out = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n";
    out += "<smses count=\"" + std::to_string(messages.size()) + "\">\n";
    for (const Message& m : messages) {
        const ZonedDateTime when = m.Time.value_or(options.BackupTime);
        const std::optional<std::string> name = ContactNameFor(m.Address, options.Phonebook);
        out += "  <sms protocol=\"0\" address=\"" + XmlAttribute(m.Address) + "\" date=\"" +
               std::to_string(EpochMilliseconds(when)) + "\" type=\"" + std::to_string(XmlType(m)) +
               "\" subject=\"null\" body=\"" + XmlAttribute(m.Text) +
               "\" toa=\"null\" sc_toa=\"null\" service_center=\"" +
               (m.ServiceCentre.empty() ? std::string("null") : XmlAttribute(m.ServiceCentre)) + "\" read=\"" +
               (m.State == MessageState::ReceivedUnread ? "0" : "1") +
               "\" status=\"-1\" locked=\"0\" readable_date=\"" + XmlAttribute(Readable(when.Local)) +
               "\" contact_name=\"" + XmlAttribute(name.value_or("(Unknown)")) + "\" />\n";
    }
    out += "</smses>\n";
    return out;
}

std::string WriteMessagesText(const std::vector<Message>& messages, const MessageExportOptions& options) {
    std::string out;
    for (const Message& m : messages) {
        const std::string address = CleanText(m.Address);
        const std::optional<std::string> name = ContactNameFor(m.Address, options.Phonebook);
        out += "--- " + CleanText(m.Memory) + " " + std::to_string(m.Index) + ", " + StateWords(m) + "\n";
        out += (m.Direction == MessageDirection::Received ? "From: " : "To: ") + address +
               (name ? " (" + CleanText(*name) + ")" : "") + "\n";
        if (m.Time) {
            out += "Date: " + Readable(m.Time->Local) + " " + Zone(m.Time->ZoneMinutes) + "\n";
        } else {
            out += "Date: none on the phone; dated at the backup, " + Readable(options.BackupTime.Local) + " " +
                   Zone(options.BackupTime.ZoneMinutes) + "\n";
        }
        if (!m.ServiceCentre.empty()) out += "Service centre: " + CleanText(m.ServiceCentre) + "\n";
        if (m.Parts && m.Parts->Total > 1)
            out += "Joined from " + std::to_string(m.Parts->Arrived.size()) + " of " + std::to_string(m.Parts->Total) +
                   " parts\n";
        for (const std::string& note : m.Notes) out += "Note: " + CleanText(note) + "\n";
        out += "\n";
        // The text indented, so no line of it reads as a heading.
        const std::string text = CleanText(m.Text);
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", from);
            if (end == std::string::npos) end = text.size();
            out += "    " + text.substr(from, end - from) + "\n";
            from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        out += "\n";
    }
    return out;
}

}  // namespace korvane::phonedata
