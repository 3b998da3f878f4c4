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
    Message draft = Sms(5, "89123456789", "черновик", std::nullopt);
    draft.Direction = MessageDirection::Sent;
    draft.State = MessageState::StoredUnsent;
    messages.push_back(draft);
    Message onlyDraft = Sms(6, "+70000000000", "never sent", std::nullopt);
    onlyDraft.Direction = MessageDirection::Sent;
    messages.insert(messages.begin(), onlyDraft);

    // The book has the number as it is dialled at home: the last nine digits match.
    const std::vector<ContactEntry> book = {Slot("ME", 7, "Ваня", "89123456789", ContactKind::Mobile)};
    const auto conversations = Conversations(messages, book);
    ASSERT_EQ(conversations.size(), 4u);
    EXPECT_EQ(conversations[0].Address, "BANK");
    EXPECT_EQ(conversations[1].ContactName, "Ваня");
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

TEST(PhoneCalendar, DateOrderWithTheNextOccurrenceAndASearchOverTitles) {
    const LocalDateTime now = At(2027, 1, 4, 12, 0);
    CalendarEvent birthday;
    birthday.Index = 0;
    birthday.Title = "День рождения Ивана";
    birthday.Timed = false;
    birthday.Start = At(1990, 1, 4);
    birthday.Repeat = RepeatKind::Yearly;
    CalendarEvent meeting;
    meeting.Index = 1;
    meeting.Title = "Meeting";
    meeting.Start = At(1985, 6, 1, 9);
    CalendarEvent weekly = meeting;
    weekly.Index = 2;
    weekly.Title = "Планёрка";
    weekly.Start = At(2026, 12, 7, 10);  // Mondays; today's is over, the next one skipped
    weekly.Repeat = RepeatKind::Weekly;
    weekly.Skipped = {5};
    const auto rows = CalendarRows({birthday, weekly, meeting}, now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Event.Title, "Meeting");
    EXPECT_FALSE(rows[0].Next);               // over, and it does not repeat
    EXPECT_EQ(rows[1].Next, At(2027, 1, 4));  // an all-day event counts on its whole day
    EXPECT_EQ(rows[2].Next, At(2027, 1, 18, 10));
    EXPECT_EQ(FilterCalendar(rows, SearchQuery("РОЖДЕНИЯ")), (std::vector<std::size_t>{1}));
    EXPECT_EQ(FilterCalendar(rows, SearchQuery("планерка")), (std::vector<std::size_t>{2}));
}

}  // namespace
}  // namespace korvane
