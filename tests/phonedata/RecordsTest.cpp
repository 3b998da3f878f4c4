#include <gtest/gtest.h>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {
namespace {

ContactEntry Slot(std::string memory, int index, std::string name, std::string number) {
    ContactEntry e;
    e.Memory = std::move(memory);
    e.Index = index;
    e.Name = std::move(name);
    e.Number = std::move(number);
    return e;
}

TEST(GroupContacts, SlotsOfOneNameInOneMemoryAreOnePerson) {
    std::vector<ContactEntry> slots{
        Slot("ME", 7, "Иван", "+79001112233"), Slot("ME", 2, "Anna", "123"), Slot("ME", 3, "Иван", "4951234567"),
        Slot("SM", 1, "Иван", "555"),          Slot("ME", 9, "", "111"),     Slot("ME", 10, "", "222"),
    };
    slots[3].Category = 4;
    const std::vector<Contact> people = GroupContacts(slots);
    ASSERT_EQ(people.size(), 5u);
    EXPECT_EQ(people[0].Name, "Иван");
    ASSERT_EQ(people[0].Entries.size(), 2u);
    EXPECT_EQ(people[0].Entries[0].Index, 3);  // slot order within the person
    EXPECT_EQ(people[0].Entries[1].Index, 7);
    EXPECT_EQ(people[1].Name, "Anna");
    EXPECT_EQ(people[2].Memory, "SM");  // the SIM's slot is a person of its own
    EXPECT_EQ(people[2].Category, 4);
    EXPECT_EQ(people[3].Entries[0].Number, "111");  // slots without a name are never merged
    EXPECT_EQ(people[4].Entries[0].Number, "222");
}

TEST(ContactKind, WireValuesBothWaysAndUnknownAsGeneral) {
    EXPECT_EQ(ContactKindFromWire(3), ContactKind::Mobile);
    EXPECT_EQ(ContactKindFromWire(9), ContactKind::SecondEmail);
    EXPECT_EQ(ContactKindFromWire(11), ContactKind::General);
    EXPECT_EQ(ContactKindFromWire(-1), ContactKind::General);
    EXPECT_EQ(ContactKindToWire(ContactKind::Fax), 4);
    EXPECT_EQ(ContactKindToWire(ContactKind::General), 10);
}

TEST(NotesOf, EachNoteNamesItsEntryAndKeepsTheRawForm) {
    ContactEntry slot = Slot("SM", 4, "x", "1");
    slot.RawFields = {"4", "\"1\"", "129", "\"ZZ\""};
    slot.Notes = {"not UCS2 hex; kept as the phone sent it"};
    Message message;
    message.Memory = "IM";
    message.Index = 2;
    message.RawPdu = "0006";
    message.Notes = {"a", "b"};
    CalendarEvent event;
    event.Index = 7;
    event.Notes = {"c"};
    EXPECT_EQ(NotesOf(std::vector<ContactEntry>{slot}),
              (std::vector<DataNote>{
                  {DataArea::Contacts, "SM 4", "not UCS2 hex; kept as the phone sent it", "4,\"1\",129,\"ZZ\""}}));
    EXPECT_EQ(
        NotesOf(std::vector<Message>{message}),
        (std::vector<DataNote>{{DataArea::Messages, "IM 2", "a", "0006"}, {DataArea::Messages, "IM 2", "b", "0006"}}));
    EXPECT_EQ(NotesOf(std::vector<CalendarEvent>{event}),
              (std::vector<DataNote>{{DataArea::Calendar, "event 7", "c", ""}}));
}

}  // namespace
}  // namespace korvane::phonedata
