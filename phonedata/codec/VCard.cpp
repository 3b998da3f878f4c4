#include "phonedata/codec/VCard.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "phonedata/codec/ContentLines.h"
#include "phonedata/codec/Text.h"
#include "platform/Cp1251.h"

namespace korvane::phonedata {

namespace {

// ---- Writing ----------------------------------------------------------------

// The order of a card's lines: the first of two mobiles and of two e-mail
// addresses before the second, so a reader tells them apart by order.
int KindRank(ContactKind kind) {
    switch (kind) {
        case ContactKind::Work:
            return 0;
        case ContactKind::Home:
            return 1;
        case ContactKind::Main:
            return 2;
        case ContactKind::Mobile:
            return 3;
        case ContactKind::SecondMobile:
            return 4;
        case ContactKind::Fax:
            return 5;
        case ContactKind::Pager:
            return 6;
        case ContactKind::General:
            return 7;
        case ContactKind::Email:
            return 8;
        case ContactKind::SecondEmail:
            return 9;
        case ContactKind::MailingList:
            return 10;
    }
    return 11;
}

const char* TelTypes(ContactKind kind) {
    switch (kind) {
        case ContactKind::Work:
            return "WORK,VOICE";
        case ContactKind::Home:
            return "HOME,VOICE";
        case ContactKind::Main:
            return "MAIN,VOICE";
        case ContactKind::Mobile:
        case ContactKind::SecondMobile:
            return "CELL";
        case ContactKind::Fax:
            return "FAX";
        case ContactKind::Pager:
            return "PAGER";
        default:
            return "VOICE";
    }
}

void WriteCard(std::string& out, const Contact& contact) {
    std::vector<const ContactEntry*> slots;
    for (const ContactEntry& e : contact.Entries) slots.push_back(&e);
    std::stable_sort(slots.begin(), slots.end(), [](const ContactEntry* a, const ContactEntry* b) {
        return KindRank(a->Kind) < KindRank(b->Kind);
    });
    std::string shown = contact.Name;
    if (shown.empty() && !slots.empty()) shown = slots.front()->Number;

    out += FoldLine("BEGIN:VCARD");
    out += FoldLine("VERSION:3.0");
    out += FoldLine("FN:" + EscapeText(shown));
    out += FoldLine("N:;" + EscapeText(contact.Name) + ";;;");
    for (const ContactEntry* e : slots) {
        const std::string pref = e->Primary ? ",PREF" : "";
        if (e->Kind == ContactKind::MailingList) {
            out += FoldLine("X-KORVANE-LIST:" + EscapeText(e->Number));
        } else if (IsEmailKind(e->Kind)) {
            out += FoldLine("EMAIL;TYPE=INTERNET" + pref + ":" + EscapeText(e->Number));
        } else {
            out += FoldLine(std::string("TEL;TYPE=") + TelTypes(e->Kind) + pref + ":" + EscapeText(e->Number));
        }
    }
    if (contact.CategoryName && !contact.CategoryName->empty())
        out += FoldLine("CATEGORIES:" + EscapeText(*contact.CategoryName));
    if (contact.Category) out += FoldLine("X-KORVANE-CATEGORY:" + std::to_string(*contact.Category));
    if (contact.Memory != "ME") out += FoldLine("X-KORVANE-MEMORY:" + EscapeText(contact.Memory));
    // The slot is the speed-dial number and what a mailing list names: each
    // slot with the value it holds, so the reader finds its line by value
    // whatever order another program left the lines in.
    for (const ContactEntry* e : slots)
        if (e->Index > 0)
            out += FoldLine("X-KORVANE-SLOT:" + EscapeText(contact.Memory) + ";" + std::to_string(e->Index) + ";" +
                            EscapeText(e->Number));
    out += FoldLine("END:VCARD");
}

// ---- Reading ----------------------------------------------------------------

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

struct Property {
    std::string Name;             // upper-case, without its group
    std::set<std::string> Types;  // upper-case TYPE values, from either form
    bool QuotedPrintable = false;
    bool Base64 = false;
    std::string Charset;  // upper-case; empty when not given
    std::string Value;    // as written, not yet unescaped
};

// Splits on `sep` outside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == sep && !quoted) {
            parts.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(text.substr(from));
    return parts;
}

std::optional<Property> ParseProperty(std::string_view line) {
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    Property p;
    p.Value = std::string(line.substr(colon + 1));
    const std::vector<std::string_view> head = SplitOutsideQuotes(line.substr(0, colon), ';');
    std::string_view name = head[0];
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    p.Name = Upper(name);
    if (p.Name.empty()) return std::nullopt;
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string_view param = head[i];
        const std::size_t eq = param.find('=');
        const std::string key = eq == std::string_view::npos ? "TYPE" : Upper(param.substr(0, eq));
        std::string value = Upper(eq == std::string_view::npos ? param : param.substr(eq + 1));
        std::erase(value, '"');
        if (key == "TYPE") {
            for (std::string_view t : SplitOutsideQuotes(value, ','))
                if (!t.empty()) p.Types.insert(std::string(t));
        } else if (key == "ENCODING") {
            p.QuotedPrintable = value == "QUOTED-PRINTABLE";
            p.Base64 = value == "B" || value == "BASE64";
        } else if (key == "CHARSET") {
            p.Charset = value;
        } else if (key == "PREF") {
            p.Types.insert("PREF");  // the later form, PREF=1
        }
    }
    // 2.1 writes encodings as bare parameters.
    if (p.Types.erase("QUOTED-PRINTABLE")) p.QuotedPrintable = true;
    if (p.Types.erase("BASE64")) p.Base64 = true;
    return p;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else if (text[i] == '=' && i + 1 == text.size()) {
            break;  // a soft break left at the end
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

ContactKind TelKind(const std::set<std::string>& types) {
    if (types.count("FAX")) return ContactKind::Fax;
    if (types.count("PAGER")) return ContactKind::Pager;
    if (types.count("CELL")) return ContactKind::Mobile;
    if (types.count("MAIN")) return ContactKind::Main;
    if (types.count("WORK")) return ContactKind::Work;
    if (types.count("HOME")) return ContactKind::Home;
    return ContactKind::General;
}

// Keeps what a phone dials: digits, * # and a leading +; drops the marks
// people write between digits. Anything else is dropped too, and said.
std::string CleanNumber(std::string_view value, bool& odd) {
    odd = false;
    if (value.size() >= 4 && Upper(value.substr(0, 4)) == "TEL:") value.remove_prefix(4);
    std::string out;
    for (char c : value) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && out.empty())) {
            out.push_back(c);
        } else if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.' && c != '/') {
            odd = true;
        }
    }
    return out;
}

class CardReader {
public:
    explicit CardReader(VCardFile& file) : FFile(file) {}

    void Read(std::string_view text) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark some writers put first
        std::vector<ContentLine> lines = UnfoldLines(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ContentLine line = lines[i];
            // 2.1's quoted-printable continues a line that ends in a soft break.
            while (line.Text.ends_with('=') && i + 1 < lines.size() &&
                   Upper(line.Text).find("QUOTED-PRINTABLE") != std::string::npos) {
                line.Text.pop_back();
                line.Text += lines[++i].Text;
            }
            Line(line);
        }
        if (FInCard) Error(FCardLine, "the card that begins here has no END:VCARD", "");
        if (FCards == 0 && FFile.Errors.empty()) Error(0, "no card in the file", "");
    }

private:
    void Error(int line, std::string what, std::string_view raw) {
        FFile.Errors.push_back(
            {DataArea::Contacts, line ? "line " + std::to_string(line) : "", std::move(what), std::string(raw)});
    }
    void Note(std::string what, std::string_view raw) {
        FFile.Notes.push_back({DataArea::Contacts, CardName(), std::move(what), std::string(raw)});
    }
    std::string CardName() const {
        return "card at line " + std::to_string(FCardLine) + (FCard.Name.empty() ? "" : " (" + FCard.Name + ")");
    }

    void Line(const ContentLine& line) {
        const std::optional<Property> p = ParseProperty(line.Text);
        if (!p) return Error(line.Number, "a line that is not a property", line.Text);
        const std::string value = Upper(p->Value);
        if (p->Name == "BEGIN" && value == "VCARD") {
            if (FInCard) return Error(line.Number, "a card begins inside another", line.Text);
            FInCard = true;
            FCardLine = line.Number;
            FCard = {};
            FVersion.clear();
            FPassedOver.clear();
            return;
        }
        if (!FInCard) return Error(line.Number, "a line outside any card", line.Text);
        if (p->Name == "END") {
            if (value != "VCARD") return Error(line.Number, "an END that does not close the card", line.Text);
            FInCard = false;
            return EndCard(line.Number);
        }
        if (p->Name == "BEGIN") return Error(line.Number, "a BEGIN inside a card", line.Text);
        if (p->Name == "VERSION") {
            FVersion = p->Value;
            if (FVersion != "2.1" && FVersion != "3.0")
                Error(line.Number, "vCard version " + CleanText(FVersion) + ", not 2.1 or 3.0", line.Text);
            return;
        }
        TakeProperty(*p, line);
    }

    std::string Value(const Property& p, const ContentLine& line) {
        std::string raw = p.QuotedPrintable ? DecodeQuotedPrintable(p.Value) : p.Value;
        // 2.1 cards from older phones and programs name their code page.
        if (p.Charset == "WINDOWS-1251" || p.Charset == "CP1251") {
            raw = Cp1251ToUtf8(raw);
        } else if (p.Charset == "ISO-8859-1" || p.Charset == "LATIN1") {
            std::string latin;
            for (unsigned char c : raw) AppendUtf8(latin, c);
            raw = latin;
        }
        bool valid = true;
        Utf8ToUtf16(raw, &valid);
        // Written to the phone, replaced bytes would be a name lost for good.
        if (!valid) {
            Error(line.Number,
                  p.Charset.empty() || p.Charset == "UTF-8"
                      ? "a value that is not UTF-8"
                      : "a value in the character set " + CleanText(p.Charset) + ", which this reader does not read",
                  line.Text);
        }
        return CleanText(raw);
    }

    void TakeProperty(const Property& p, const ContentLine& line) {
        if (p.Name == "FN") {
            FCard.Name = UnescapeText(Value(p, line));
        } else if (p.Name == "N") {
            // family;given;additional;prefixes;suffixes, shown given first.
            std::string joined;
            const std::string value = Value(p, line);
            const std::vector<std::string_view> parts = SplitEscaped(value);
            for (std::size_t i : {3u, 1u, 2u, 0u, 4u}) {
                if (i >= parts.size()) continue;
                const std::string part = UnescapeText(parts[i]);
                if (part.empty()) continue;
                joined += (joined.empty() ? "" : " ") + part;
            }
            FNameFromN = joined;
            FHadN = true;
        } else if (p.Name == "TEL") {
            bool odd = false;
            const std::string number = CleanNumber(UnescapeText(Value(p, line)), odd);
            if (number.empty()) return Note("a number with no digits; passed over", line.Text);
            if (odd) Note("characters a phone does not dial dropped from a number", line.Text);
            ContactKind kind = TelKind(p.Types);
            if (kind == ContactKind::Mobile && ++FMobiles == 2) kind = ContactKind::SecondMobile;
            Add(kind, number, p.Types.count("PREF") > 0);
        } else if (p.Name == "EMAIL") {
            const std::string address = UnescapeText(Value(p, line));
            if (address.empty()) return Note("an empty e-mail address; passed over", line.Text);
            Add(++FEmails == 2 ? ContactKind::SecondEmail : ContactKind::Email, address, p.Types.count("PREF") > 0);
        } else if (p.Name == "X-KORVANE-LIST") {
            Add(ContactKind::MailingList, UnescapeText(Value(p, line)), false);
        } else if (p.Name == "CATEGORIES") {
            const std::string value = Value(p, line);
            const std::vector<std::string_view> names = SplitEscaped(value, ',');
            FCard.CategoryName = UnescapeText(names[0]);
            if (names.size() > 1) Note("only the first of several categories kept", line.Text);
        } else if (p.Name == "X-KORVANE-CATEGORY") {
            int n = 0;
            const auto [end, ec] = std::from_chars(p.Value.data(), p.Value.data() + p.Value.size(), n);
            if (ec != std::errc() || end != p.Value.data() + p.Value.size() || n < 0)
                return Note("a category that is not a number; passed over", line.Text);
            FCard.Category = n;
        } else if (p.Name == "X-KORVANE-SLOT") {
            FSlots.push_back({Value(p, line), line.Text});
        } else if (p.Name == "X-KORVANE-MEMORY") {
            if (p.Value != "ME" && p.Value != "SM") return Note("an unknown memory; the phone's used", line.Text);
            FCard.Memory = p.Value;
        } else if (p.Name != "PRODID" && p.Name != "UID" && p.Name != "REV") {
            FPassedOver.insert(p.Name);
        }
    }

    static std::vector<std::string_view> SplitEscaped(std::string_view text, char sep = ';') {
        std::vector<std::string_view> parts;
        std::size_t from = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == sep) {
                parts.push_back(text.substr(from, i - from));
                from = i + 1;
            }
        }
        parts.push_back(text.substr(from));
        return parts;
    }

    void Add(ContactKind kind, std::string number, bool primary) {
        ContactEntry e;
        e.Kind = kind;
        e.RawKind = ContactKindToWire(kind);
        e.Number = std::move(number);
        e.NumberType = e.Number.starts_with('+') ? kNumberInternational : kNumberNational;
        e.Primary = primary;
        FCard.Entries.push_back(std::move(e));
    }

    void EndCard(int line) {
        ++FCards;
        if (FVersion.empty()) Error(line, "a card without a VERSION", "");
        // A nameless slot is written with its number as the name a card must
        // have, and an empty N: read back, it is nameless again.
        if (FHadN && FNameFromN.empty() && !FCard.Entries.empty() && FCard.Name == FCard.Entries.front().Number)
            FCard.Name.clear();
        else if (FCard.Name.empty())
            FCard.Name = FNameFromN;
        if (FCard.Name.empty()) Note("a card without a name", "");
        if (FCard.Entries.empty()) Note("a card without a number or address; nothing to write", "");
        if (!FPassedOver.empty()) {
            std::string names;
            for (const std::string& n : FPassedOver) names += (names.empty() ? "" : ", ") + CleanText(n);
            Note("the phone holds no field for " + names + "; passed over", "");
        }
        TakeSlots();
        for (ContactEntry& e : FCard.Entries) {
            e.Name = FCard.Name;
            e.Memory = FCard.Memory;
            e.Category = FCard.Category;
            e.CategoryName = FCard.CategoryName;
        }
        if (!FCard.Entries.empty()) FFile.Contacts.push_back(std::move(FCard));
        FCard = {};
        FNameFromN.clear();
        FHadN = false;
        FMobiles = FEmails = 0;
        FSlots.clear();
    }

    // Gives each entry the slot the card names for its value: "memory;index;value".
    void TakeSlots() {
        for (const auto& [value, raw] : FSlots) {
            const std::vector<std::string_view> parts = SplitEscaped(value);
            int index = 0;
            const bool number = parts.size() == 3 &&
                                std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), index).ptr ==
                                    parts[1].data() + parts[1].size() &&
                                !parts[1].empty() && index > 0;
            if (!number) {
                Note("a slot that is not memory;index;value; passed over", raw);
                continue;
            }
            if (UnescapeText(parts[0]) != FCard.Memory) {
                Note("a slot in another memory than the card's; passed over", raw);
                continue;
            }
            const std::string held = UnescapeText(parts[2]);
            auto entry = std::find_if(FCard.Entries.begin(), FCard.Entries.end(), [&](const ContactEntry& e) {
                if (e.Index != 0) return false;
                if (IsEmailKind(e.Kind) || e.Kind == ContactKind::MailingList) return e.Number == held;
                bool odd = false;
                return e.Number == CleanNumber(held, odd);
            });
            if (entry == FCard.Entries.end()) {
                Note("a slot for a value the card does not hold; passed over", raw);
                continue;
            }
            entry->Index = index;
        }
    }

    VCardFile& FFile;
    bool FInCard = false;
    int FCardLine = 0;
    int FCards = 0;
    Contact FCard;
    std::string FVersion;
    std::string FNameFromN;
    bool FHadN = false;
    std::set<std::string> FPassedOver;
    int FMobiles = 0;
    int FEmails = 0;
    std::vector<std::pair<std::string, std::string>> FSlots;  // value, line as read
};

}  // namespace

std::string WriteVCards(const std::vector<Contact>& contacts) {
    std::string out;
    for (const Contact& contact : contacts) WriteCard(out, contact);
    return out;
}

VCardFile ReadVCards(std::string_view file) {
    VCardFile result;
    CardReader(result).Read(file);
    return result;
}

std::vector<DataNote> CutToLimits(std::vector<Contact>& contacts, const PhonebookLimits& limits) {
    std::vector<DataNote> notes;
    auto cut = [&](std::string& field, int limit, const std::string& who, const char* what) {
        if (limit <= 0 || PhoneLength(field) <= static_cast<std::size_t>(limit)) return;
        const std::string before = field;
        field = CutToPhoneLength(field, static_cast<std::size_t>(limit));
        notes.push_back({DataArea::Contacts, who,
                         std::string(what) + " cut to the phone's " + std::to_string(limit) + " characters: " + field,
                         before});
    };
    for (Contact& contact : contacts) {
        const std::string who = contact.Name.empty() ? "a card without a name" : contact.Name;
        cut(contact.Name, limits.NameLength, who, "name");
        for (ContactEntry& e : contact.Entries) {
            e.Name = contact.Name;
            if (e.Kind == ContactKind::MailingList) continue;  // slot indexes, rewritten by whoever writes the list
            const bool email = IsEmailKind(e.Kind);
            cut(e.Number, email ? limits.EmailLength.value_or(limits.NumberLength) : limits.NumberLength, who,
                email ? "e-mail address" : "number");
        }
    }
    return notes;
}

}  // namespace korvane::phonedata
