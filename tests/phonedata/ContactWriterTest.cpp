// Where the contacts import puts each entry, and the commands that write it.
#include <gtest/gtest.h>

#include <algorithm>

#include "phonedata/ContactWriter.h"
#include "tests/phonedata/ScriptedModem.h"

namespace korvane::phonedata {
namespace {

ContactEntry Entry(const std::string& memory, int index, const std::string& name, const std::string& number,
                   ContactKind kind = ContactKind::Mobile) {
    ContactEntry e;
    e.Memory = memory;
    e.Index = index;
    e.Name = name;
    e.Number = number;
    e.Kind = kind;
    e.NumberType = number.rfind('+', 0) == 0 ? kNumberInternational : kNumberNational;
    return e;
}

std::vector<PhonebookState> Phone() {
    PhonebookState me{"ME", true, {1, 5, 10, 6, 12}, {Entry("ME", 1, "Иван", "111"), Entry("ME", 3, "Олег", "333")}};
    PhonebookState sm{"SM", false, {1, 2, 10, 6, std::nullopt}, {Entry("SM", 1, "Мама", "555")}};
    return {me, sm};
}

TEST(ContactWriter, EntriesGoToTheirOwnFreeSlotElseTheFirstFreeOneAndNeverOverAUsedOneUnlessAsked) {
    const std::vector<ContactEntry> wanted = {
        Entry("ME", 1, "Иван", "111"),                                   // there already
        Entry("ME", 3, "Пётр", "444"),                                   // its slot is taken: the first free one
        Entry("ME", 5, "Анна", "555"),                                   // its own slot, free
        Entry("ME", 0, "Нина", "666"),                                   // no slot of its own
        Entry("SM", 0, "Сестра", "777"), Entry("SM", 0, "Брат", "888"),  // the SIM is full by then
    };
    const ImportPlan plan = PlanImport(wanted, Phone(), /*replace=*/false);
    EXPECT_EQ(plan.AlreadyThere, 1);
    ASSERT_EQ(plan.Writes.size(), 4u);
    const std::pair<std::string, int> slots[] = {{"ME", 2}, {"ME", 5}, {"ME", 4}, {"SM", 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.Writes[i].Entry.Memory, slots[i].first) << i;
        EXPECT_EQ(plan.Writes[i].Entry.Index, slots[i].second) << i;
        EXPECT_FALSE(plan.Writes[i].Replaces);
    }
    ASSERT_EQ(plan.Unplaced.size(), 1u);
    EXPECT_NE(plan.Unplaced[0].find("no free slot in SM"), std::string::npos) << plan.Unplaced[0];

    const ImportPlan replacing = PlanImport({Entry("ME", 3, "Пётр", "444")}, Phone(), /*replace=*/true);
    ASSERT_EQ(replacing.Writes.size(), 1u);
    EXPECT_EQ(replacing.Writes[0].Entry.Index, 3);
    EXPECT_TRUE(replacing.Writes[0].Replaces);
    EXPECT_NE(replacing.Writes[0].Was.find("Олег"), std::string::npos);

    // A card read from a file has no slot: a replace updates the person of that name.
    const ImportPlan updating =
        PlanImport({Entry("ME", 0, "Олег", "999"), Entry("ME", 0, "Олег", "888")}, Phone(), /*replace=*/true);
    ASSERT_EQ(updating.Writes.size(), 2u);
    EXPECT_EQ(updating.Writes[0].Entry.Index, 3);  // over the number the card no longer has
    EXPECT_TRUE(updating.Writes[0].Replaces);
    EXPECT_EQ(updating.Writes[1].Entry.Index, 2);  // then a free slot
    EXPECT_FALSE(updating.Writes[1].Replaces);
    EXPECT_EQ(PlanImport({Entry("ME", 0, "Олег", "999")}, Phone(), false).Writes[0].Entry.Index, 2);
}

TEST(ContactWriter, AMailingListFollowsItsMembersToTheSlotsTheyGot) {
    PhonebookState me{"ME", true, {1, 6, 20, 6, 12}, {Entry("ME", 1, "Иван", "111"), Entry("ME", 3, "Олег", "333")}};
    const std::vector<ContactEntry> wanted = {
        Entry("ME", 6, "Друзья", "3 1 4 7 9 12", ContactKind::MailingList),  // before its members in the file
        Entry("ME", 3, "Иван", "111"),                                       // on the phone already, in slot 1
        Entry("ME", 1, "Анна", "777"),                                       // its slot is taken: to 2
        Entry("ME", 4, "Борис", "888"),                                      // its own slot
        Entry("ME", 7, "Вера", "999"),                                       // beyond this phone's slots: to 5
        Entry("ME", 9, "Глеб", "000"),                                       // no slot left: the list keeps its own
    };
    const ImportPlan plan = PlanImport(wanted, {me}, /*replace=*/false);
    ASSERT_EQ(plan.Writes.size(), 4u);
    const std::pair<std::string, int> slots[] = {{"Анна", 2}, {"Борис", 4}, {"Вера", 5}, {"Друзья", 6}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.Writes[i].Entry.Name, slots[i].first) << i;
        EXPECT_EQ(plan.Writes[i].Entry.Index, slots[i].second) << i;
    }
    // The member without a slot is left out, and said; an index the file holds nothing for stays.
    EXPECT_EQ(plan.Writes[3].Entry.Number, "1 2 4 5 12");
    ASSERT_EQ(plan.Unplaced.size(), 1u);
    ASSERT_EQ(plan.Cuts.size(), 1u);
    EXPECT_NE(plan.Cuts[0].find("member 9"), std::string::npos) << plan.Cuts[0];
}

TEST(ContactWriter, FieldsAreCutToTheMemorysLengthsWithANoteOfEachCut) {
    const std::vector<ContactEntry> wanted = {
        Entry("ME", 0, "Александра", "12345678901234"),
        Entry("ME", 0, "Ян", "jan@example.org.long", ContactKind::Email), Entry("SM", 0, "Ёжик", "1"),  // fits
    };
    const ImportPlan plan = PlanImport(wanted, Phone(), false);
    ASSERT_EQ(plan.Writes.size(), 3u);
    EXPECT_EQ(plan.Writes[0].Entry.Name, "Алекса");
    EXPECT_EQ(plan.Writes[0].Entry.Number, "1234567890");
    EXPECT_EQ(plan.Writes[1].Entry.Number, "jan@example.");  // the e-mail length, not the number's
    EXPECT_EQ(plan.Writes[1].Entry.NumberType, kNumberOther);
    EXPECT_EQ(plan.Cuts.size(), 3u);
}

// The number, address or list goes into the command as a quoted string: what
// would end the string or the command line is never sent.
TEST(ContactWriter, AValueThatWouldBreakOutOfTheWriteCommandIsNotWritten) {
    const std::vector<ContactEntry> wanted = {
        Entry("ME", 0, "Ева", "a\",129,\"0041\"@x.ru", ContactKind::Email),
        Entry("ME", 0, "Ева", "c@d.ru\nAT+CPBW=1", ContactKind::Email),
        Entry("ME", 0, "Ева", "2\n4", ContactKind::MailingList),
        Entry("ME", 0, "Ева", "e@f.ru", ContactKind::Email),
    };
    const ImportPlan plan = PlanImport(wanted, Phone(), false);
    ASSERT_EQ(plan.Writes.size(), 1u);
    EXPECT_EQ(plan.Writes[0].Entry.Number, "e@f.ru");
    ASSERT_EQ(plan.Unplaced.size(), 3u);
    EXPECT_NE(plan.Unplaced[0].find("double quote or a control character"), std::string::npos) << plan.Unplaced[0];
}

TEST(ContactWriter, WritesAreByteExactAndAnExtendedWriteTheModemRefusesIsWrittenTheStandardWay) {
    ContactEntry mobile = Entry("ME", 2, "Иван", "+79161234567");
    mobile.Primary = true;
    mobile.Category = 1;
    EXPECT_EQ(WriteCommand(mobile, true), "AT+MPBW=2,\"+79161234567\",145,\"041804320430043D\",3,0,0,0,1,1");
    EXPECT_EQ(WriteCommand(mobile, false), "AT+CPBW=2,\"+79161234567\",145,\"041804320430043D\"");

    test::ScriptedModem modem;
    modem.Answer("AT+CPBS=\"ME\"", "\r\nOK\r\n");
    modem.Answer("AT+CPBW=2,\"+79161234567\",145,\"041804320430043D\"", "\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    std::string why;
    ASSERT_TRUE(at.Start(why)) << why;
    modem.Commands.clear();
    ImportPlan plan;
    plan.Writes.push_back(PlannedWrite{mobile, false, ""});
    int told = 0;
    const ImportOutcome outcome = ApplyImport(at, plan, Phone(), [&](int done, int total) {
        told = done;
        EXPECT_EQ(total, 1);
    });
    EXPECT_EQ(outcome.Written, 1);
    EXPECT_TRUE(outcome.Failures.empty());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(modem.Commands,
              (std::vector<std::string>{"AT+CPBS=\"ME\"", WriteCommand(mobile, true), WriteCommand(mobile, false)}));
}

// A write that went out and got no answer (stopped by the user, or the phone
// silent past its time-out) may be on the phone all the same: it is told as
// unconfirmed, not as not written, and after a stop no further write goes out.
TEST(ContactWriter, AWriteWhoseAnswerNeverCameIsToldAsPerhapsOnThePhone) {
    const ContactEntry first = Entry("ME", 2, "Иван", "222");
    const ContactEntry second = Entry("ME", 4, "Олег", "444");
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped while the write waits" : "no answer in time");
        test::ScriptedModem modem;
        modem.Answer("AT+CPBS=\"ME\"", "\r\nOK\r\n");
        modem.Silent(WriteCommand(first, true));
        modem.Answer(WriteCommand(second, true), "\r\nOK\r\n");
        AtSession at(modem.Serial, modem.Clock, modem.Handle);
        std::string why;
        ASSERT_TRUE(at.Start(why)) << why;
        if (stopped)
            at.SetInterrupted(
                [&] { return !modem.Commands.empty() && modem.Commands.back() == WriteCommand(first, true); });
        ImportPlan plan;
        plan.Writes.push_back(PlannedWrite{first, false, ""});
        plan.Writes.push_back(PlannedWrite{second, false, ""});
        const ImportOutcome outcome = ApplyImport(at, plan, Phone(), {});
        ASSERT_EQ(outcome.Unconfirmed.size(), 1u);
        EXPECT_NE(outcome.Unconfirmed[0].find("may hold"), std::string::npos) << outcome.Unconfirmed[0];
        EXPECT_EQ(outcome.Failures.size(), stopped ? 1u : 0u) << "the entry after a stop was never sent";
        EXPECT_EQ(outcome.Written, stopped ? 0 : 1);
        EXPECT_EQ(std::count(modem.Commands.begin(), modem.Commands.end(), WriteCommand(first, false)), 0)
            << "a write without an answer is not sent again the standard way";
        if (stopped) {
            EXPECT_EQ(std::count(modem.Commands.begin(), modem.Commands.end(), WriteCommand(second, true)), 0);
        }
    }
}

// A stop before the SIM is selected is the user's, not the phone's refusal.
TEST(ContactWriter, AStopBeforeAMemoryIsSelectedIsToldAsTheStop) {
    const ContactEntry first = Entry("ME", 2, "Иван", "222");
    const ContactEntry second = Entry("SM", 4, "Олег", "444");
    test::ScriptedModem modem;
    modem.Answer("AT+CPBS=\"ME\"", "\r\nOK\r\n");
    modem.Answer(WriteCommand(first, true), "\r\nOK\r\n");
    AtSession at(modem.Serial, modem.Clock, modem.Handle);
    std::string why;
    ASSERT_TRUE(at.Start(why)) << why;
    at.SetInterrupted([&] { return !modem.Commands.empty() && modem.Commands.back() == WriteCommand(first, true); });
    ImportPlan plan;
    plan.Writes.push_back(PlannedWrite{first, false, ""});
    plan.Writes.push_back(PlannedWrite{second, false, ""});
    const ImportOutcome outcome = ApplyImport(at, plan, Phone(), {});
    ASSERT_EQ(outcome.Failures.size(), 1u);
    EXPECT_EQ(outcome.Failures[0].find("did not select"), std::string::npos) << outcome.Failures[0];
    EXPECT_NE(outcome.Failures[0].find("interrupted"), std::string::npos) << outcome.Failures[0];
}

}  // namespace
}  // namespace korvane::phonedata
