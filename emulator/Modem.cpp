// The AT modem: line discipline and echo, the table of commands with the mode
// each needs, the character sets, and the phonebook, message and datebook
// commands over the phone's data.
#include "emulator/Modem.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "emulator/SmsPdu.h"

namespace korvane::emu {

namespace {

constexpr char kEsc = 0x1B;

// 27.007 and 27.005 error numbers the modem gives.
constexpr int kCmeNotAllowed = 3;
constexpr int kCmeNotSupported = 4;
constexpr int kCmeMemoryFull = 20;
constexpr int kCmeInvalidIndex = 21;
constexpr int kCmeTextTooLong = 24;
constexpr int kCmeInvalidText = 25;
constexpr int kCmeDialTooLong = 26;
constexpr int kCmeInvalidDial = 27;
constexpr int kCmsNotSupported = 303;
constexpr int kCmsInvalidPduParameter = 304;
constexpr int kCmsInvalidIndex = 321;
constexpr int kCmsIndexTooHigh = 516;  // the family's own: past the end of the memory

std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string Two(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// One parameter of a command line: a number or a quoted string, or nothing.
struct Param {
    std::string Value;
    bool Quoted = false;
    bool Empty() const { return !Quoted && Value.empty(); }
};

// Splits "1,\"a,b\",,3"; none for a quote left open or text after a quote.
std::optional<std::vector<Param>> SplitParams(const std::string& text) {
    std::vector<Param> params;
    std::size_t i = 0;
    for (;;) {
        Param p;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '"') {
            const auto close = text.find('"', i + 1);
            if (close == std::string::npos) return std::nullopt;
            p.Quoted = true;
            p.Value = text.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < text.size() && text[i] == ' ') ++i;
        } else {
            while (i < text.size() && text[i] != ',') p.Value += text[i++];
            p.Value = TrimLine(p.Value);
            if (p.Value.find('"') != std::string::npos) return std::nullopt;
        }
        params.push_back(p);
        if (i >= text.size()) break;
        if (text[i] != ',') return std::nullopt;
        ++i;
    }
    return params;
}

std::optional<int> ToInt(const Param& p) {
    if (p.Quoted || p.Value.empty() || p.Value.size() > 6) return std::nullopt;
    int value = 0;
    for (const char c : p.Value) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Characters the GSM set carries under their ASCII code.
bool GsmSameAsAscii(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U" !\"#%&'()*+,-./:;<=>?").find(c) != std::u32string_view::npos;
}

}  // namespace

struct Modem::Reply {
    std::vector<std::string> Lines;  // information lines
    std::string Final = "OK";        // the final result
    std::vector<std::string> After;  // unsolicited lines after the final result
};

// The command table and its handlers; one object per answered line.
class ModemCommands {
public:
    using Reply = Modem::Reply;
    enum class Needs { AnyMode, Mode0, Mode2 };
    enum class Form { Action, Set, Query, Test };
    enum class Errors { Cme, Cms };
    struct Command {
        const char* Name;
        Needs Mode;
        Errors Kind;
        void (ModemCommands::*Handler)(Form, const std::vector<Param>&, Reply&);
    };

    explicit ModemCommands(Modem& m) : M(m) {}

    // Fills the reply of an extended command ("+CGMI", "$TSSPCSW", ...); false
    // for one that is unknown or refused in this mode.
    bool Run(const std::string& name, Form form, const std::vector<Param>& params, Reply& reply);

    static const Command kTable[];

private:
    void Error(Reply& r, int code) {
        r.Lines.clear();
        if (!M.FNumericErrors)
            r.Final = "ERROR";
        else
            r.Final = (FKind == Errors::Cms ? "+CMS ERROR: " : "+CME ERROR: ") + std::to_string(code);
    }
    static void Refuse(Reply& r) {
        r.Lines.clear();
        r.Final = "ERROR";
    }

    // A text of the phone in the selected character set.
    std::string Out(const std::string& utf8) const {
        std::vector<char32_t> codes;
        if (!DecodeUtf8(utf8, codes)) codes.assign(1, U'?');
        std::string out;
        if (M.FCharset == Modem::Charset::Ucs2) {
            for (const char32_t c : codes) {
                auto unit = [&out](char32_t u) {
                    const std::uint8_t b[2] = {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
                    out += Hex(b);
                };
                if (c < 0x10000) {
                    unit(c);
                } else {
                    unit(0xD800 + ((c - 0x10000) >> 10));
                    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
            }
            return out;
        }
        for (const char32_t c : codes) {
            bool keep = c >= 0x20 && c < 0x7F && c != '"';
            if (M.FCharset == Modem::Charset::Gsm) keep = keep && GsmSameAsAscii(c);
            if (M.FCharset == Modem::Charset::Latin1 && c >= 0xA0 && c <= 0xFF) {
                out += static_cast<char>(c);
                continue;
            }
            out += keep ? static_cast<char>(c) : '?';
        }
        return out;
    }

    // A text parameter from the host in the selected character set, as UTF-8;
    // none when it is not valid there.
    std::optional<std::string> In(const std::string& text) const {
        std::vector<char32_t> codes;
        if (M.FCharset == Modem::Charset::Ucs2) {
            if (text.size() % 4) return std::nullopt;
            std::vector<char32_t> units;
            for (std::size_t i = 0; i < text.size(); i += 4) {
                const std::string digits = text.substr(i, 4);
                if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return std::nullopt;
                units.push_back(static_cast<char32_t>(std::stoul(digits, nullptr, 16)));
            }
            for (std::size_t i = 0; i < units.size(); ++i) {
                const char32_t u = units[i];
                if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] < 0xE000) {
                    codes.push_back(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
                } else if (u >= 0xD800 && u < 0xE000) {
                    return std::nullopt;
                } else {
                    codes.push_back(u);
                }
            }
        } else {
            for (const char ch : text) {
                const auto c = static_cast<unsigned char>(ch);
                if (c < 0x20) return std::nullopt;
                if (c >= 0x80 && M.FCharset != Modem::Charset::Latin1) return std::nullopt;
                codes.push_back(c);
            }
        }
        for (const char32_t c : codes)
            if (c < 0x20) return std::nullopt;
        return EncodeUtf8(codes);
    }

    static std::size_t Length(const std::string& utf8) {
        std::vector<char32_t> codes;
        DecodeUtf8(utf8, codes);
        std::size_t n = 0;
        for (const char32_t c : codes) n += c < 0x10000 ? 1 : 2;
        return n;
    }

    static std::string Quote(const std::string& s) { return "\"" + s + "\""; }
    std::string NameField(const PhonebookEntry& e) const { return e.RawNameField.value_or(Quote(Out(e.Name))); }

    Phonebook& Book() { return M.FPhonebook == "SM" ? M.FData.Sim : M.FData.PhoneMemory; }

    // ---- identity, session

    void Cgmi(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back("+CGMI: \"Motorola CE, Copyright 2000\"");
    }
    void Cgmm(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back(std::string("+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=") + kModemModel +
                          "\"");
    }
    void Cgmr(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back(std::string("+CGMR: \"") + kModemFirmware + "\"");
    }
    void Cgsn(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back("+CGSN: IMEI" + M.FData.Identity.Imei);
    }
    void Cbc(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        const auto& id = M.FData.Identity;
        r.Lines.push_back("+CBC: " + std::to_string(id.Charging ? 1 : 0) + "," + std::to_string(id.BatteryPercent));
    }
    void Csq(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back("+CSQ: " + std::to_string(M.FData.Identity.SignalRssi) + ",99");
    }
    // The network's state in mode 0: registered at home, ready, a GSM phone.
    void Creg(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Query) return Refuse(r);
        r.Lines.push_back("+CREG: 0,1");
    }
    void Cpas(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back("+CPAS: 0");
    }
    void Gcap(Form f, const std::vector<Param>&, Reply& r) {
        if (f != Form::Action) return Refuse(r);
        r.Lines.push_back("+GCAP: +CGSM");
    }
    void Cmee(Form f, const std::vector<Param>& p, Reply& r) {
        if (f == Form::Test) return r.Lines.push_back("+CMEE: (0,1)");
        if (f == Form::Query) return r.Lines.push_back("+CMEE: " + std::to_string(M.FNumericErrors ? 1 : 0));
        const auto value = f == Form::Set && p.size() == 1 ? ToInt(p[0]) : std::nullopt;
        if (!value || *value > 1) return Refuse(r);
        M.FNumericErrors = *value == 1;
    }
    void Cfun(Form f, const std::vector<Param>& p, Reply& r) {
        const auto value = f == Form::Set && p.size() == 1 ? ToInt(p[0]) : std::nullopt;
        if (!value || *value != 1) return Refuse(r);
    }
    void Cscs(Form f, const std::vector<Param>& p, Reply& r) {
        static const std::pair<const char*, Modem::Charset> kSets[] = {
            {"8859-1", Modem::Charset::Latin1}, {"ASCII", Modem::Charset::Ascii}, {"GSM", Modem::Charset::Gsm},
            {"UCS2", Modem::Charset::Ucs2},     {"UTF8", Modem::Charset::Utf8},
        };
        if (f == Form::Test) return r.Lines.push_back("+CSCS: (\"8859-1\",\"ASCII\",\"GSM\",\"UCS2\",\"UTF8\")");
        if (f == Form::Query) {
            for (const auto& [name, set] : kSets)
                if (set == M.FCharset) r.Lines.push_back(std::string("+CSCS: \"") + name + "\"");
            return;
        }
        if (f != Form::Set || p.size() != 1 || !p[0].Quoted) return Refuse(r);
        for (const auto& [name, set] : kSets)
            if (p[0].Value == name) return void(M.FCharset = set);
        Error(r, kCmeNotSupported);
    }

    // ---- phonebook

    void Cpbs(Form f, const std::vector<Param>& p, Reply& r) {
        if (f == Form::Test) return r.Lines.push_back("+CPBS: (\"ME\",\"SM\")");
        if (f == Form::Query) {
            const Phonebook& book = Book();
            return r.Lines.push_back("+CPBS: " + Quote(M.FPhonebook) + "," + std::to_string(book.Slots.size()) + "," +
                                     std::to_string(book.Size));
        }
        if (f != Form::Set || p.size() != 1 || !p[0].Quoted) return Refuse(r);
        if (p[0].Value != "ME" && p[0].Value != "SM") return Error(r, kCmeNotSupported);
        M.FPhonebook = p[0].Value;
    }

    // The range of a read: i or i,j within 1..size.
    std::optional<std::pair<int, int>> Range(const std::vector<Param>& p, int low, int high, Reply& r, int error) {
        if (p.empty() || p.size() > 2) return Refuse(r), std::nullopt;
        const auto first = ToInt(p[0]);
        const auto last = p.size() == 2 ? ToInt(p[1]) : first;
        if (!first || !last) return Refuse(r), std::nullopt;
        if (*first < low || *last > high || *first > *last) return Error(r, error), std::nullopt;
        return std::make_pair(*first, *last);
    }

    static bool IsNumberKind(EntryKind k) {
        return k != EntryKind::Email && k != EntryKind::Email2 && k != EntryKind::MailingList;
    }

    void Cpbr(Form f, const std::vector<Param>& p, Reply& r) {
        Phonebook& book = Book();
        if (f == Form::Test)
            return r.Lines.push_back("+CPBR: (1-" + std::to_string(book.Size) + ")," +
                                     std::to_string(book.NumberLength) + "," + std::to_string(book.NameLength));
        if (f != Form::Set) return Refuse(r);
        const auto range = Range(p, 1, book.Size, r, kCmeInvalidIndex);
        if (!range) return;
        for (auto it = book.Slots.lower_bound(range->first); it != book.Slots.end() && it->first <= range->second;
             ++it) {
            const PhonebookEntry& e = it->second;
            if (!IsNumberKind(e.Kind)) continue;
            r.Lines.push_back("+CPBR: " + std::to_string(it->first) + "," + Quote(e.Number) + "," +
                              std::to_string(e.Type) + "," + NameField(e));
        }
    }

    // Checks the number (or address, or list) of an entry of kind `kind`;
    // 0 when it is fit for the book, else the error number.
    static int CheckNumber(const Phonebook& book, const std::string& number, EntryKind kind) {
        if (kind == EntryKind::Email || kind == EntryKind::Email2) {
            if (number.size() > static_cast<std::size_t>(book.EmailLength)) return kCmeTextTooLong;
            for (const char c : number)
                if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
                    return kCmeInvalidText;
            return 0;
        }
        if (number.size() > static_cast<std::size_t>(book.NumberLength)) return kCmeDialTooLong;
        for (std::size_t i = 0; i < number.size(); ++i) {
            const char c = number[i];
            const bool digit = c >= '0' && c <= '9';
            const bool ok = kind == EntryKind::MailingList
                                ? digit || c == ' '
                                : digit || c == '*' || c == '#' || c == 'p' || c == 'w' || (c == '+' && i == 0);
            if (!ok) return kCmeInvalidDial;
        }
        return number.empty() ? kCmeInvalidDial : 0;
    }

    // The slot a write names (or the first free one); none after an error.
    std::optional<int> WriteSlot(const Phonebook& book, const Param& index, Reply& r) {
        if (index.Empty()) {
            const auto free = book.FirstFree();
            if (!free) return Error(r, kCmeMemoryFull), std::nullopt;
            return free;
        }
        const auto slot = ToInt(index);
        if (!slot) return Refuse(r), std::nullopt;
        if (*slot < 1 || *slot > book.Size) return Error(r, kCmeInvalidIndex), std::nullopt;
        return slot;
    }

    // Fills number, type and name of an entry from the fields 1..3 of a write.
    bool EntryFields(const Phonebook& book, const std::vector<Param>& p, PhonebookEntry& e, Reply& r) {
        if (p.size() < 2 || !p[1].Quoted) return Refuse(r), false;
        e.Number = p[1].Value;
        if (const int error = CheckNumber(book, e.Number, e.Kind)) return Error(r, error), false;
        e.Type = IsNumberKind(e.Kind) ? (!e.Number.empty() && e.Number[0] == '+' ? 145 : 129) : 128;
        if (p.size() > 2 && !p[2].Empty()) {
            const auto type = ToInt(p[2]);
            if (!type || *type < 128 || *type > 255) return Refuse(r), false;
            e.Type = *type;
        }
        if (p.size() > 3) {
            if (!p[3].Quoted) return Refuse(r), false;
            const auto name = In(p[3].Value);
            if (!name) return Error(r, kCmeInvalidText), false;
            if (Length(*name) > static_cast<std::size_t>(book.NameLength)) return Error(r, kCmeTextTooLong), false;
            e.Name = *name;
        }
        return true;
    }

    void Cpbw(Form f, const std::vector<Param>& p, Reply& r) {
        Phonebook& book = Book();
        if (f == Form::Test)
            return r.Lines.push_back("+CPBW: (1-" + std::to_string(book.Size) + ")," +
                                     std::to_string(book.NumberLength) + ",(128-255)," +
                                     std::to_string(book.NameLength));
        if (f != Form::Set || p.empty() || p.size() > 4) return Refuse(r);
        if (p.size() == 1) {
            const auto slot = ToInt(p[0]);
            if (!slot) return Refuse(r);
            if (*slot < 1 || *slot > book.Size) return Error(r, kCmeInvalidIndex);
            book.Slots.erase(*slot);
            return;
        }
        PhonebookEntry e;
        if (!EntryFields(book, p, e, r)) return;
        const auto slot = WriteSlot(book, p[0], r);
        if (!slot) return;
        book.Slots[*slot] = e;
    }

    void Mpbr(Form f, const std::vector<Param>& p, Reply& r) {
        Phonebook& book = M.FData.PhoneMemory;
        if (!book.Extended) return Refuse(r);
        if (M.FPhonebook != "ME") return Error(r, kCmeNotAllowed);
        if (f == Form::Test)
            return r.Lines.push_back("+MPBR: 1-" + std::to_string(book.Size) + "," + std::to_string(book.NumberLength) +
                                     "," + std::to_string(book.NameLength) + ",10,0-21," +
                                     std::to_string(book.EmailLength));
        if (f != Form::Set) return Refuse(r);
        const auto range = Range(p, 1, book.Size, r, kCmeInvalidIndex);
        if (!range) return;
        for (auto it = book.Slots.lower_bound(range->first); it != book.Slots.end() && it->first <= range->second;
             ++it) {
            const PhonebookEntry& e = it->second;
            r.Lines.push_back("+MPBR: " + std::to_string(it->first) + "," + Quote(e.Number) + "," +
                              std::to_string(e.Type) + "," + NameField(e) + "," +
                              std::to_string(static_cast<int>(e.Kind)) + ",0,0,0," + (e.Primary ? "1" : "0") + "," +
                              std::to_string(e.Category) + ",0");
        }
    }

    void Mpbw(Form f, const std::vector<Param>& p, Reply& r) {
        Phonebook& book = M.FData.PhoneMemory;
        if (!book.Extended) return Refuse(r);
        if (M.FPhonebook != "ME") return Error(r, kCmeNotAllowed);
        if (f != Form::Set || p.empty() || (p.size() > 1 && p.size() < 5) || p.size() > 11) return Refuse(r);
        if (p.size() == 1) {
            const auto slot = ToInt(p[0]);
            if (!slot) return Refuse(r);
            if (*slot < 1 || *slot > book.Size) return Error(r, kCmeInvalidIndex);
            book.Slots.erase(*slot);
            return;
        }
        // index,"number",type,"name",kind[,voicetag,ringtone,backlight,primary,category,icon]
        std::vector<int> numbers;
        for (std::size_t i = 4; i < p.size(); ++i) {
            const auto value = ToInt(p[i]);
            if (!value) return Refuse(r);
            numbers.push_back(*value);
        }
        if (numbers[0] > static_cast<int>(EntryKind::Email2)) return Error(r, kCmeNotSupported);
        PhonebookEntry e;
        e.Kind = static_cast<EntryKind>(numbers[0]);
        if (!EntryFields(book, p, e, r)) return;
        if (numbers.size() > 4) e.Primary = numbers[4] != 0;
        if (numbers.size() > 5) e.Category = numbers[5];
        const auto slot = WriteSlot(book, p[0], r);
        if (!slot) return;
        book.Slots[*slot] = e;
    }

    // ---- messages

    MessageMemory* Memory(std::size_t which) {
        if (M.FMessageMemories.size() <= which) return nullptr;
        return M.FData.FindMemory(M.FMessageMemories[which]);
    }

    void Cpms(Form f, const std::vector<Param>& p, Reply& r) {
        auto& memories = M.FData.Messages;
        if (memories.empty()) return Error(r, kCmsNotSupported);
        if (f == Form::Test) {
            std::string list = "(";
            for (std::size_t i = 0; i < memories.size(); ++i) list += (i ? ",\"" : "\"") + memories[i].first + "\"";
            list += ")";
            return r.Lines.push_back("+CPMS: " + list + "," + list + "," + list);
        }
        if (f == Form::Query) {
            std::string line = "+CPMS: ";
            for (std::size_t i = 0; i < 3; ++i) {
                const MessageMemory* m = Memory(i);
                line += (i ? "," : "") + Quote(M.FMessageMemories[i]) + "," + std::to_string(m->Slots.size()) + "," +
                        std::to_string(m->Size);
            }
            return r.Lines.push_back(line);
        }
        if (f != Form::Set || p.empty() || p.size() > 3) return Refuse(r);
        std::vector<std::string> chosen = M.FMessageMemories;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (!p[i].Quoted) return Refuse(r);
            if (!M.FData.FindMemory(p[i].Value)) return Error(r, kCmsNotSupported);
            chosen[i] = p[i].Value;
        }
        M.FMessageMemories = chosen;
        std::string line = "+CPMS: ";
        for (std::size_t i = 0; i < 3; ++i) {
            const MessageMemory* m = Memory(i);
            line += (i ? "," : "") + std::to_string(m->Slots.size()) + "," + std::to_string(m->Size);
        }
        r.Lines.push_back(line);
    }

    void Cmgf(Form f, const std::vector<Param>& p, Reply& r) {
        if (f == Form::Test) return r.Lines.push_back("+CMGF: (0)");
        if (f == Form::Query) return r.Lines.push_back("+CMGF: 0");
        const auto value = f == Form::Set && p.size() == 1 ? ToInt(p[0]) : std::nullopt;
        if (!value || *value > 1) return Refuse(r);
        if (*value == 1) return Error(r, kCmsNotSupported);
    }

    // The message lines of one slot; an unread one is read from now on,
    // whether it was listed (+CMGL) or read alone (+CMGR): some phones mark
    // it so, nothing says which, and no command marks it unread again.
    static void MessageLines(const std::string& head, StoredMessage& m, Reply& r) {
        r.Lines.push_back(head + std::to_string(static_cast<int>(m.Stat)) + ",," + std::to_string(m.TpduLength));
        r.Lines.push_back(Hex(m.Pdu));
        if (m.Stat == MessageStat::ReceivedUnread) m.Stat = MessageStat::ReceivedRead;
    }

    void Cmgl(Form f, const std::vector<Param>& p, Reply& r) {
        MessageMemory* memory = Memory(0);
        if (!memory) return Error(r, kCmsNotSupported);
        if (f == Form::Test) return r.Lines.push_back("+CMGL: (0-4)");
        int stat = 0;
        if (f == Form::Set) {
            if (p.size() != 1) return Refuse(r);
            const auto value = ToInt(p[0]);
            if (!value || *value > 4) return Error(r, kCmsInvalidPduParameter);
            stat = *value;
        } else if (f != Form::Action) {
            return Refuse(r);
        }
        for (auto& [index, m] : memory->Slots)
            if (stat == 4 || static_cast<int>(m.Stat) == stat)
                MessageLines("+CMGL: " + std::to_string(index) + ",", m, r);
    }

    void Cmgr(Form f, const std::vector<Param>& p, Reply& r) {
        MessageMemory* memory = Memory(0);
        if (!memory) return Error(r, kCmsNotSupported);
        if (f != Form::Set || p.size() != 1) return Refuse(r);
        const auto index = ToInt(p[0]);
        if (!index) return Refuse(r);
        if (*index > memory->Size) return Error(r, kCmsIndexTooHigh);
        const auto it = memory->Slots.find(*index);
        if (it == memory->Slots.end()) return Error(r, kCmsInvalidIndex);
        MessageLines("+CMGR: ", it->second, r);
    }

    // ---- datebook

    void Mdbl(Form f, const std::vector<Param>& p, Reply& r) {
        const auto value = f == Form::Set && p.size() == 1 ? ToInt(p[0]) : std::nullopt;
        if (!value || *value > 1) return Refuse(r);
        M.FDatebookLocked = *value == 1;
    }

    static std::string DateText(const Date& d) {
        return Two(d.Month) + "-" + Two(d.Day) + "-" + std::to_string(d.Year);
    }

    void Mdbr(Form f, const std::vector<Param>& p, Reply& r) {
        if (!M.FDatebookLocked) return Error(r, kCmeNotAllowed);
        Datebook& book = M.FData.Calendar;
        if (f == Form::Test)
            return r.Lines.push_back("+MDBR: " + std::to_string(book.Size) + "," + std::to_string(book.Events.size()) +
                                     "," + std::to_string(book.TitleLength) + "," +
                                     std::to_string(book.ExceptionsPerEvent) + ",2");
        if (f != Form::Set) return Refuse(r);
        const auto range = Range(p, 0, book.Size - 1, r, kCmeInvalidIndex);
        if (!range) return;
        const bool ranged = p.size() == 2;
        for (auto it = book.Events.lower_bound(range->first); it != book.Events.end() && it->first <= range->second;
             ++it) {
            const DatebookEvent& e = it->second;
            const std::string index = std::to_string(it->first);
            const std::string start = Quote(e.Timed ? Two(e.StartHour) + ":" + Two(e.StartMinute) : "00:00");
            const std::string alarm =
                e.AlarmDate ? Quote(Two(e.AlarmHour) + ":" + Two(e.AlarmMinute)) + "," + Quote(DateText(*e.AlarmDate))
                            : "\"00:00\",\"00-00-2000\"";
            r.Lines.push_back("+MDBR: " + index + "," + Quote(Out(e.Title)) + "," + (e.Timed ? "1" : "0") + "," +
                              (e.AlarmDate ? "1" : "0") + "," + start + "," + Quote(DateText(e.StartDate)) + "," +
                              std::to_string(e.DurationMinutes) + "," + alarm + "," +
                              std::to_string(static_cast<int>(e.Repeats)));
            if (ranged)
                for (const int nth : e.Skipped)
                    r.Lines.push_back("+MDBRE: " + index + "," + std::to_string(nth) + ",1");
        }
    }

    Modem& M;
    Errors FKind = Errors::Cme;
};

// Which mode each command needs, as the phone's two lists give them; a
// command of neither list that the phone is known to take works in both.
const ModemCommands::Command ModemCommands::kTable[] = {
    {"+CGMI", Needs::Mode2, Errors::Cme, &ModemCommands::Cgmi},
    {"+CGMM", Needs::Mode2, Errors::Cme, &ModemCommands::Cgmm},
    {"+CGMR", Needs::Mode2, Errors::Cme, &ModemCommands::Cgmr},
    {"+CGSN", Needs::Mode2, Errors::Cme, &ModemCommands::Cgsn},
    {"+CSCS", Needs::Mode2, Errors::Cme, &ModemCommands::Cscs},
    {"+CBC", Needs::Mode2, Errors::Cme, &ModemCommands::Cbc},
    {"+CMEE", Needs::Mode2, Errors::Cme, &ModemCommands::Cmee},
    {"+CSQ", Needs::Mode0, Errors::Cme, &ModemCommands::Csq},
    {"+CREG", Needs::Mode0, Errors::Cme, &ModemCommands::Creg},
    {"+CPAS", Needs::Mode0, Errors::Cme, &ModemCommands::Cpas},
    {"+GCAP", Needs::Mode0, Errors::Cme, &ModemCommands::Gcap},
    {"+CFUN", Needs::AnyMode, Errors::Cme, &ModemCommands::Cfun},
    {"+CPBS", Needs::Mode2, Errors::Cme, &ModemCommands::Cpbs},
    {"+CPBR", Needs::Mode2, Errors::Cme, &ModemCommands::Cpbr},
    {"+CPBW", Needs::Mode2, Errors::Cme, &ModemCommands::Cpbw},
    {"+MPBR", Needs::Mode2, Errors::Cme, &ModemCommands::Mpbr},
    {"+MPBW", Needs::Mode2, Errors::Cme, &ModemCommands::Mpbw},
    {"+CPMS", Needs::Mode2, Errors::Cms, &ModemCommands::Cpms},
    {"+CMGF", Needs::Mode2, Errors::Cms, &ModemCommands::Cmgf},
    {"+CMGL", Needs::Mode2, Errors::Cms, &ModemCommands::Cmgl},
    {"+CMGR", Needs::Mode2, Errors::Cms, &ModemCommands::Cmgr},
    {"+MDBL", Needs::Mode2, Errors::Cme, &ModemCommands::Mdbl},
    {"+MDBR", Needs::Mode2, Errors::Cme, &ModemCommands::Mdbr},
};

bool ModemCommands::Run(const std::string& name, Form form, const std::vector<Param>& params, Reply& reply) {
    for (const auto& c : kTable) {
        if (name != c.Name) continue;
        if ((c.Mode == Needs::Mode2 && M.FMode != 2) || (c.Mode == Needs::Mode0 && M.FMode != 0)) return false;
        FKind = c.Kind;
        (this->*c.Handler)(form, params, reply);
        return true;
    }
    return false;
}

Modem::Modem() : FData(DefaultPhoneData()) {
    Reconnect();
}

void Modem::SetData(PhoneData data) {
    FData = std::move(data);
    FLinesTaken = 0;
    FMessageMemories.assign(3, FData.Messages.empty() ? std::string() : FData.Messages.front().first);
}

void Modem::Reconnect() {
    FPartial.clear();
    FOutput.clear();
    FHeld.clear();
    FHeldRemainingMs.reset();
    FEcho = true;
    FNumericErrors = false;
    FMode = 0;
    FCharset = Charset::Ascii;
    FPhonebook = "ME";
    FMessageMemories.assign(3, FData.Messages.empty() ? std::string() : FData.Messages.front().first);
}

void Modem::Send(const Reply& reply, bool slow) {
    if (slow && FData.Faults.WriteDelayMs > 0 && !FHeldRemainingMs) FHeldRemainingMs = FData.Faults.WriteDelayMs;
    std::string& out = Sink();
    if (!reply.Lines.empty()) {
        out += "\r\n";
        for (std::size_t i = 0; i < reply.Lines.size(); ++i) out += (i ? "\r\n" : "") + reply.Lines[i];
        out += "\r\n";
    }
    out += "\r\n" + reply.Final + "\r\n";
    for (const auto& line : reply.After) out += "\r\n" + line + "\r\n";
    ++FCommandsAnswered;
}

bool Modem::Answer(const std::string& line) {
    if (line.size() < 2 || Upper(line.substr(0, 2)) != "AT") return false;  // not a command: a modem ignores it
    const std::string body = line.substr(2);
    const std::string upper = Upper(body);
    Reply reply;
    if (upper.empty()) return Send(reply), false;
    if (upper == "E0" || upper == "E1" || upper == "E") {
        FEcho = upper == "E1";
        return Send(reply), false;
    }
    if (body[0] != '+' && body[0] != '$') {
        reply.Final = "ERROR";
        return Send(reply), false;
    }
    // +NAME, +NAME?, +NAME=?, +NAME=params
    std::size_t end = 1;
    while (end < body.size() && body[end] != '=' && body[end] != '?') ++end;
    const std::string name = upper.substr(0, end);
    ModemCommands::Form form = ModemCommands::Form::Action;
    std::string rest;
    if (end < body.size()) {
        if (body.compare(end, std::string::npos, "?") == 0)
            form = ModemCommands::Form::Query;
        else if (body.compare(end, std::string::npos, "=?") == 0)
            form = ModemCommands::Form::Test;
        else if (body[end] == '=')
            form = ModemCommands::Form::Set, rest = body.substr(end + 1);
        else
            form = ModemCommands::Form::Action, rest = "?";  // text after the "?": refused below
    }
    const auto params = SplitParams(rest);
    // One command a line: a second one after ';' leaves a parameter or a
    // name that does not parse.
    if (!params || (form == ModemCommands::Form::Action && !rest.empty())) {
        reply.Final = "ERROR";
        return Send(reply), false;
    }
    if (name == "+MODE") {
        const auto value = form == ModemCommands::Form::Set && params->size() == 1 ? ToInt((*params)[0]) : std::nullopt;
        if (!value) {
            reply.Final = "ERROR";
        } else if (*value == 8) {
            return true;
        } else if (*value == 0 || *value == 2) {
            FMode = *value;
            FCharset = Charset::Ascii;
            if (*value == 2) reply.After.push_back(kModemBanner);
        } else {
            reply.Lines.push_back("Unkown mode value");
        }
        return Send(reply), false;
    }
    ModemCommands commands(*this);
    if (!commands.Run(name, form, *params, reply)) reply.Final = "ERROR";
    Send(reply, form == ModemCommands::Form::Set && (name == "+CPBW" || name == "+MPBW"));
    return false;
}

bool Modem::Take(std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = static_cast<char>(data[i]);
        if (FEcho) Sink() += c;
        if (c == kEsc) {
            // ESC ends a line without answering it.
            FPartial.clear();
            continue;
        }
        if (c == '\n') continue;
        if (c != '\r') {
            FPartial += c;
            continue;
        }
        const std::string line = TrimLine(std::exchange(FPartial, {}));
        if (line.empty()) continue;
        FLines.push_back(line);
        // A stalled command is taken and never answered.
        if (line.size() >= 2 && Upper(line.substr(0, 2)) == "AT" && ++FLinesTaken == FData.Faults.StallAt) continue;
        if (Answer(line)) return true;
    }
    return false;
}

std::size_t Modem::Read(std::span<std::uint8_t> out) {
    const std::size_t n = std::min(out.size(), FOutput.size());
    std::copy_n(FOutput.begin(), n, out.begin());
    FOutput.erase(0, n);
    return n;
}

std::string Modem::TakeOutput() {
    return std::exchange(FOutput, {});
}

bool Modem::StartSwitchDelay() {
    if (FSwitchDelayMs == 0) return false;
    FSwitchRemainingMs = FSwitchDelayMs;
    return true;
}

bool Modem::Advance(std::uint32_t ms) {
    if (FHeldRemainingMs) {
        if (ms < *FHeldRemainingMs) {
            *FHeldRemainingMs -= ms;
        } else {
            FHeldRemainingMs.reset();
            FOutput += std::exchange(FHeld, {});
        }
    }
    if (!FSwitchRemainingMs) return false;
    if (ms < *FSwitchRemainingMs) {
        *FSwitchRemainingMs -= ms;
        return false;
    }
    FSwitchRemainingMs.reset();
    return true;
}

}  // namespace korvane::emu
