// What the Phone window lists: people as the phone groups them, messages as
// conversations, the datebook with each event's next occurrence, and the
// search over all three.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PhoneDataModels.h"

namespace korvane {
namespace {

using namespace phonedata;

ContactEntry Slot(const std::string& memory, int index, const std::string& name, const std::string& number,
                  ContactKind kind = ContactKind::General) {
    ContactEntry e;
    e.Memory = memory;
    e.Index = index;
    e.Name = name;
    e.Number = number;
    e.Kind = kind;
    return e;
}

Message Sms(int index, const std::string& address, const std::string& text, std::optional<LocalDateTime> local,
            int zone = 0) {
    Message m;
    m.Memory = "IM";
    m.Index = index;
    m.Address = address;
    m.AddressType = address.starts_with('+') ? kNumberInternational : kNumberNational;
    m.Text = text;
    if (local) m.Time = ZonedDateTime{*local, zone};
    return m;
}

LocalDateTime At(int y, int mo, int d, int h = 0, int mi = 0) {
    return {y, mo, d, h, mi, 0};
}

TEST(PhoneSearch, FoldsCaseInEveryScriptAndFindsNumbersByAnyPart) {
    EXPECT_EQ(FoldForSearch("ЁЛКА Ёж"), "елка еж");
    EXPECT_EQ(FoldForSearch("ΑΘΉΝΑ Straße ÀÉ Łódź"), "αθήνα straße àé łódź");
    struct Case {
        const char* Typed;
        const char* Text;
        const char* Number;
        bool Text_, Number_;
    } cases[] = {
        {"", "Иван", "+79123456789", true, true},
        {"иВАН", "Иван Петров", "", true, false},
        {"алена", "Алёна", "", true, false},
        {"  ива ", "Иван", "", true, false},
        {"912", "Иван", "+7 (912) 345-67-89", false, true},
        {"+7 912-345", "Иван", "+79123456789", false, true},
        {"9123 4", "", "89123456789", false, true},
        {"123x", "", "+79123456789", false, false},
        {"bank", "", "BANK", false, true},  // an alphanumeric sender
    };
    for (const auto& c : cases) {
        const SearchQuery query(c.Typed);
        EXPECT_EQ(query.MatchesText(c.Text), c.Text_) << c.Typed;
        EXPECT_EQ(query.MatchesNumber(c.Number), c.Number_) << c.Typed;
    }
}

TEST(PhoneContacts, OnePersonPerNameAndMemoryPhoneFirstAndSearchByNameNumberOrMail) {
    const std::vector<ContactEntry> entries = {
        Slot("SM", 1, "Иван", "+79001112233"),
        Slot("ME", 3, "Иван", "+74950001122", ContactKind::Work),
        Slot("ME", 1, "Иван", "+79123456789", ContactKind::Mobile),
        Slot("ME", 2, "Anna", "anna@example.org", ContactKind::Email),
        Slot("ME", 4, "", "112"),
        Slot("ME", 5, "", "911"),
    };
    const auto rows = ContactRows(entries);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Person.Name, "Иван");
    EXPECT_EQ(rows[0].Person.Memory, "ME");
    ASSERT_EQ(rows[0].Numbers().size(), 2u);
    EXPECT_EQ(rows[0].Numbers()[0]->Index, 1);  // slot order within the person
    EXPECT_EQ(rows[1].Person.Name, "Anna");
    EXPECT_TRUE(rows[1].Numbers().empty());
    ASSERT_EQ(rows[1].Emails().size(), 1u);
    // Slots without a name are a person each; the SIM's Иван is another person.
    EXPECT_EQ(rows[2].Person.Entries[0].Number, "112");
    EXPECT_EQ(rows[3].Person.Entries[0].Number, "911");
    EXPECT_EQ(rows[4].Person.Memory, "SM");

    auto found = [&](const char* typed) { return FilterContacts(rows, SearchQuery(typed)); };
    EXPECT_EQ(found("ИВ"), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(found("0001"), (std::vector<std::size_t>{0}));  // the work number of the phone's Иван
    EXPECT_EQ(found("EXAMPLE"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(found("11"), (std::vector<std::size_t>{0, 2, 3, 4}));
    EXPECT_EQ(found("Пётр"), std::vector<std::size_t>{});
}

TEST(PhoneMessages, GroupedByNumberWithTheBookNameNewestFirst) {
    std::vector<Message> messages = {
        Sms(1, "+79123456789", "Привет", At(2026, 12, 1, 10, 0), 180),
        Sms(2, "BANK", "Code 1234", At(2026, 12, 3, 9, 0)),
        Sms(3, "+7 912 345-67-89", "Как дела?", At(2026, 12, 2, 8, 0), 180),
        Sms(4, "+79990000000", "older", At(2026, 11, 1, 8, 0)),
    };
    messages[2].AddressType = kNumberInternational;
    messages[1].AddressType = 0xD0;
    Message draft = Sms(5, "+79123456789", "черновик", std::nullopt);
    draft.Direction = MessageDirection::Sent;
    draft.State = MessageState::StoredUnsent;
    messages.push_back(draft);
    Message onlyDraft = Sms(6, "+70000000000", "never sent", std::nullopt);
    onlyDraft.Direction = MessageDirection::Sent;
    messages.insert(messages.begin(), onlyDraft);

    const std::vector<ContactEntry> book = {Slot("SM", 1, "Ваня (SIM)", "+79123456789"),
                                            Slot("ME", 7, "Ваня", "+79123456789", ContactKind::Mobile)};
    const auto conversations = Conversations(messages, book);
    ASSERT_EQ(conversations.size(), 4u);
    EXPECT_EQ(conversations[0].Address, "BANK");
    EXPECT_EQ(conversations[1].ContactName, "Ваня");  // the phone's memory before the SIM
    EXPECT_EQ(conversations[2].Address, "+79990000000");
    EXPECT_EQ(conversations[3].Address, "+70000000000");  // no time stamp at all: last
    const auto& vanya = conversations[1].Messages;
    ASSERT_EQ(vanya.size(), 3u);
    EXPECT_EQ(vanya[0].Text, "Привет");
    EXPECT_EQ(vanya[1].Text, "Как дела?");
    EXPECT_EQ(vanya[2].Text, "черновик");  // untimed after the timed ones
    ASSERT_TRUE(conversations[1].Newest);
    EXPECT_EQ(conversations[1].Newest->Local, At(2026, 12, 2, 8, 0));

    auto found = [&](const char* typed) { return FilterConversations(conversations, SearchQuery(typed)); };
    EXPECT_EQ(found("ДЕЛА"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(found("ваня"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(found("code"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(found("999"), (std::vector<std::size_t>{2}));
}

TEST(PhoneMessages, TimesInThePhonesZoneAndOnTheComputer) {
    const ZonedDateTime moscow{At(2026, 12, 31, 23, 30), 180};
    EXPECT_EQ(UtcSeconds(moscow), UtcSeconds({At(2026, 12, 31, 20, 30), 0}));
    EXPECT_EQ(PhoneTimeText(moscow), "2026-12-31 23:30 +03:00");
    EXPECT_EQ(PhoneTimeText({At(2027, 1, 1, 0, 5), -150}), "2027-01-01 00:05 -02:30");
}

TEST(PhoneCalendar, NextOccurrenceOfEachRepeat) {
    auto event = [](RepeatKind repeat, LocalDateTime start, bool timed = true, std::vector<int> skipped = {}) {
        CalendarEvent e;
        e.Repeat = repeat;
        e.Start = start;
        e.Timed = timed;
        e.Skipped = std::move(skipped);
        return e;
    };
    const LocalDateTime now = At(2027, 1, 4, 12, 0);  // a Monday
    struct Case {
        const char* What;
        CalendarEvent Event;
        std::optional<LocalDateTime> Next;
    } cases[] = {
        {"once, to come", event(RepeatKind::None, At(2027, 2, 1, 9)), At(2027, 2, 1, 9)},
        {"once, over", event(RepeatKind::None, At(2026, 2, 1, 9)), std::nullopt},
        {"daily, today's passed", event(RepeatKind::Daily, At(2020, 3, 1, 9)), At(2027, 1, 5, 9)},
        {"daily, today's to come", event(RepeatKind::Daily, At(2020, 3, 1, 18)), At(2027, 1, 4, 18)},
        {"weekly on Monday", event(RepeatKind::Weekly, At(2026, 12, 7, 13)), At(2027, 1, 4, 13)},
        {"weekly, next one skipped", event(RepeatKind::Weekly, At(2026, 12, 7, 13), true, {4}), At(2027, 1, 11, 13)},
        {"monthly on the 31st passes over February", event(RepeatKind::MonthlyOnDate, At(2026, 1, 31, 8)),
         At(2027, 1, 31, 8)},
        {"monthly on the 30th, from January", event(RepeatKind::MonthlyOnDate, At(2026, 12, 30, 8)),
         At(2027, 1, 30, 8)},
        {"second Tuesday of the month", event(RepeatKind::MonthlyOnWeekday, At(2026, 11, 10, 10)), At(2027, 1, 12, 10)},
        {"fifth Friday: only months that have one", event(RepeatKind::MonthlyOnWeekday, At(2026, 10, 30, 10)),
         At(2027, 1, 29, 10)},
        {"birthday, all day, today", event(RepeatKind::Yearly, At(1990, 1, 4), false), At(2027, 1, 4)},
        {"29 February: leap years only", event(RepeatKind::Yearly, At(2024, 2, 29, 7)), At(2028, 2, 29, 7)},
    };
    for (const auto& c : cases) EXPECT_EQ(NextOccurrence(c.Event, now), c.Next) << c.What;

    // In date order, each with its next time; a search over the titles.
    auto a = event(RepeatKind::Yearly, At(1990, 1, 4), false);
    a.Title = "День рождения Ивана";
    auto b = event(RepeatKind::None, At(1985, 6, 1, 9));
    b.Title = "Meeting";
    const auto rows = CalendarRows({a, b}, now);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Event.Title, "Meeting");
    EXPECT_FALSE(rows[0].Next);
    EXPECT_EQ(rows[1].Next, At(2027, 1, 4));
    EXPECT_EQ(FilterCalendar(rows, SearchQuery("РОЖДЕНИЯ")), (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace korvane
