#include <gtest/gtest.h>

#include "phonedata/codec/ContentLines.h"
#include "phonedata/codec/VCard.h"

namespace korvane::phonedata {
namespace {

ContactEntry Slot(int index, ContactKind kind, std::string number, bool primary = false) {
    ContactEntry e;
    e.Index = index;
    e.Kind = kind;
    e.RawKind = ContactKindToWire(kind);
    e.Number = std::move(number);
    e.NumberType = e.Number.starts_with('+') ? kNumberInternational : kNumberNational;
    e.Primary = primary;
    return e;
}

Contact Person(std::string name, std::vector<ContactEntry> entries, std::string memory = "ME") {
    Contact c;
    c.Name = name;
    c.Memory = memory;
    for (ContactEntry& e : entries) {
        e.Name = name;
        e.Memory = memory;
    }
    c.Entries = std::move(entries);
    return c;
}

TEST(FoldLine, SeventyFiveOctetsAndNeverInsideAUtf8Sequence) {
    EXPECT_EQ(FoldLine("FN:short"), "FN:short\r\n");
    const std::string ascii = "N:" + std::string(100, 'a');
    EXPECT_EQ(FoldLine(ascii), "N:" + std::string(73, 'a') + "\r\n " + std::string(27, 'a') + "\r\n");
    // "FN:" and 36 two-octet letters: the 37th letter would straddle octet 75.
    std::string cyrillic = "FN:";
    for (int i = 0; i < 40; ++i) cyrillic += "Ж";
    std::string expected = "FN:";
    for (int i = 0; i < 36; ++i) expected += "Ж";
    expected += "\r\n ";
    for (int i = 0; i < 4; ++i) expected += "Ж";
    EXPECT_EQ(FoldLine(cyrillic), expected + "\r\n");
    EXPECT_EQ(UnfoldLines(FoldLine(cyrillic))[0].Text, cyrillic);
}

TEST(EscapeText, BackslashCommaSemicolonAndLineEnds) {
    EXPECT_EQ(EscapeText("a\\b,c;d\r\ne\nf\rg"), "a\\\\b\\,c\\;d\\ne\\nf\\ng");
    EXPECT_EQ(UnescapeText("a\\\\b\\,c\\;d\\ne\\Nf"), "a\\b,c;d\ne\nf");
    EXPECT_EQ(EscapeText("bell\x07"), "bell\uFFFD");
}

TEST(WriteVCards, OneCardPerPersonWithTheKindsAsTypes) {
    Contact ivan =
        Person("Иван Петров",
               {Slot(3, ContactKind::Work, "4951234567"), Slot(1, ContactKind::Mobile, "+79001112233", true),
                Slot(9, ContactKind::Email, "ivan@example.ru"), Slot(5, ContactKind::SecondMobile, "+79005556677")});
    ivan.Category = 2;
    ivan.CategoryName = "Work";
    const Contact sim = Person("Smith; John, Jr", {Slot(1, ContactKind::General, "555")}, "SM");
    EXPECT_EQ(WriteVCards({ivan, sim}),
              "BEGIN:VCARD\r\n"
              "VERSION:3.0\r\n"
              "FN:Иван Петров\r\n"
              "N:;Иван Петров;;;\r\n"
              "TEL;TYPE=WORK,VOICE:4951234567\r\n"
              "TEL;TYPE=CELL,PREF:+79001112233\r\n"
              "TEL;TYPE=CELL:+79005556677\r\n"
              "EMAIL;TYPE=INTERNET:ivan@example.ru\r\n"
              "CATEGORIES:Work\r\n"
              "X-KORVANE-CATEGORY:2\r\n"
              "X-KORVANE-SLOT:ME;3;4951234567\r\n"
              "X-KORVANE-SLOT:ME;1;+79001112233\r\n"
              "X-KORVANE-SLOT:ME;5;+79005556677\r\n"
              "X-KORVANE-SLOT:ME;9;ivan@example.ru\r\n"
              "END:VCARD\r\n"
              "BEGIN:VCARD\r\n"
              "VERSION:3.0\r\n"
              "FN:Smith\\; John\\, Jr\r\n"
              "N:;Smith\\; John\\, Jr;;;\r\n"
              "TEL;TYPE=VOICE:555\r\n"
              "X-KORVANE-MEMORY:SM\r\n"
              "X-KORVANE-SLOT:SM;1;555\r\n"
              "END:VCARD\r\n");
}

TEST(ReadVCards, WhatWasWrittenComesBackWithItsKinds) {
    std::vector<Contact> people{
        Person("Иван",
               {Slot(11, ContactKind::Work, "1"), Slot(12, ContactKind::Home, "2"), Slot(13, ContactKind::Main, "3"),
                Slot(2, ContactKind::Mobile, "+4", true), Slot(15, ContactKind::SecondMobile, "5"),
                Slot(16, ContactKind::Fax, "6"), Slot(17, ContactKind::Pager, "7"), Slot(18, ContactKind::General, "8"),
                Slot(19, ContactKind::Email, "a@b.c"), Slot(20, ContactKind::SecondEmail, "d@e.f")}),
        Person("List", {Slot(30, ContactKind::MailingList, "2 11 19")}),
        Person(std::string(60, 'x') + ", with; marks\\", {Slot(7, ContactKind::General, "9")}, "SM"),
        Person("", {Slot(40, ContactKind::Mobile, "+10")}),  // a slot without a name stays without one
    };
    people[0].Category = 3;
    for (ContactEntry& e : people[0].Entries) e.Category = 3;
    const VCardFile file = ReadVCards(WriteVCards(people));
    ASSERT_TRUE(file.ok()) << file.Errors[0].What;
    ASSERT_EQ(file.Notes.size(), 1u);
    EXPECT_EQ(file.Notes[0].What, "a card without a name");
    EXPECT_EQ(file.Contacts, people);  // every slot, the speed-dial numbers and the list's members, kept
}

TEST(ReadVCards, ASlotFindsItsLineByValueAndOneThatFitsNoneIsNoted) {
    const VCardFile file = ReadVCards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\n"
        "X-KORVANE-SLOT:ME;7;+49 (30) 1234\r\n"  // before its line, and the number as a person wrote it
        "X-KORVANE-SLOT:ME;8;a@b.c\r\n"
        "X-KORVANE-SLOT:SM;9;555\r\n"   // not this card's memory
        "X-KORVANE-SLOT:ME;10;999\r\n"  // no such number on the card
        "X-KORVANE-SLOT:ME;x;555\r\n"
        "EMAIL:a@b.c\r\nTEL;TYPE=CELL:+49301234\r\nTEL:555\r\nEND:VCARD\r\n");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file.Contacts.size(), 1u);
    const auto& entries = file.Contacts[0].Entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Index, 8);
    EXPECT_EQ(entries[1].Index, 7);
    EXPECT_EQ(entries[2].Index, 0);  // no slot named for it: the import chooses one
    EXPECT_EQ(file.Notes.size(), 3u);
}

TEST(ReadVCards, OlderAndOtherWritersCards) {
    const std::string file =
        // 2.1: bare types, quoted-printable with a soft break, an unknown property.
        "BEGIN:VCARD\n"
        "VERSION:2.1\n"
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0=B5=D1=82=D1=80=D0=BE=D0=B2;=D0=98=D0=B2=\n"
        "=D0=B0=D0=BD;;;\n"
        "TEL;CELL;PREF:+7 (900) 111-22-33\n"
        "TEL;WORK;FAX:8495\n"
        "ADR;HOME:;;Street 1;Town;;;\n"
        "END:VCARD\n"
        // 3.0 from another writer: lower-case, repeated TYPE, a group, a fold.
        "begin:vcard\r\n"
        "version:3.0\r\n"
        "fn:Anna\r\n"
        " Maria\r\n"
        "item1.TEL;type=HOME;type=VOICE:123\r\n"
        "EMAIL;TYPE=\"INTERNET,HOME\":anna@example.org\r\n"
        "end:vcard\r\n";
    const VCardFile read = ReadVCards(file);
    ASSERT_TRUE(read.ok()) << read.Errors[0].What;
    ASSERT_EQ(read.Contacts.size(), 2u);
    const Contact& ivan = read.Contacts[0];
    EXPECT_EQ(ivan.Name, "Иван Петров");
    ASSERT_EQ(ivan.Entries.size(), 2u);
    EXPECT_EQ(ivan.Entries[0].Number, "+79001112233");
    EXPECT_EQ(ivan.Entries[0].NumberType, kNumberInternational);
    EXPECT_EQ(ivan.Entries[0].Kind, ContactKind::Mobile);
    EXPECT_TRUE(ivan.Entries[0].Primary);
    EXPECT_EQ(ivan.Entries[1].Kind, ContactKind::Fax);
    ASSERT_EQ(read.Notes.size(), 1u);  // the address has no place on the phone, and it is said
    EXPECT_NE(read.Notes[0].What.find("ADR"), std::string::npos);
    const Contact& anna = read.Contacts[1];
    EXPECT_EQ(anna.Name, "AnnaMaria");
    EXPECT_EQ(anna.Entries[0].Kind, ContactKind::Home);
    EXPECT_EQ(anna.Entries[1].Kind, ContactKind::Email);
    EXPECT_EQ(anna.Entries[1].Number, "anna@example.org");
}

TEST(ReadVCards, MalformedFilesGiveErrors) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n";
    const struct {
        const char* Name;
        std::string File;
    } cases[] = {
        {"empty", ""},
        {"no END", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL:1\r\n"},
        {"a card inside a card", "BEGIN:VCARD\r\nVERSION:3.0\r\n" + card + "END:VCARD\r\n"},
        {"a line outside any card", card + "TEL:2\r\n"},
        {"END without BEGIN", "END:VCARD\r\n"},
        {"a line without a colon", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN A\r\nEND:VCARD\r\n"},
        {"version 4.0", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n"},
        {"no version", "BEGIN:VCARD\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n"},
        {"not a vCard", "\x89PNG\r\n\x1A\n"},
        {"a name that is not UTF-8", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xC8\xE2\xE0\xED\r\nTEL:1\r\nEND:VCARD\r\n"},
        {"a character set not read",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=KOI8-R:\xE9\xD7\xC1\xCE\r\nTEL:1\r\n"
         "END:VCARD\r\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(ReadVCards(c.File).ok()) << c.Name;
    EXPECT_TRUE(ReadVCards(card).ok());
}

TEST(ReadVCards, CodePagesOfOlderCardsAndAByteOrderMark) {
    const VCardFile read = ReadVCards(
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1251:\xCF\xE5\xF2\xF0\xEE\xE2;\xA8\xE6\xE8\xEA\r\n"
        "TEL;HOME:1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg\r\n"
        "TEL;HOME:2\r\nEND:VCARD\r\n");
    ASSERT_TRUE(read.ok()) << read.Errors[0].What;
    ASSERT_EQ(read.Contacts.size(), 2u);
    EXPECT_EQ(read.Contacts[0].Name, "Ёжик Петров");
    EXPECT_EQ(read.Contacts[1].Name, "Jörg Müller");
}

TEST(CutToLimits, FieldsCutToThePhonesLengthsInItsCharactersWithANoteEach) {
    std::vector<Contact> people{Person("Александра Константиновна", {Slot(0, ContactKind::Mobile, "+790011122334455"),
                                                                     Slot(0, ContactKind::Email, "a@example.org"),
                                                                     Slot(0, ContactKind::MailingList, "1 2 3 4")})};
    const std::vector<DataNote> notes = CutToLimits(people, {1, 500, 12, 10, 6});
    EXPECT_EQ(people[0].Name, "Александра");
    for (const ContactEntry& e : people[0].Entries) EXPECT_EQ(e.Name, "Александра");
    EXPECT_EQ(people[0].Entries[0].Number, "+79001112233");
    EXPECT_EQ(people[0].Entries[1].Number, "a@exam");
    EXPECT_EQ(people[0].Entries[2].Number, "1 2 3 4");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].Raw, "Александра Константиновна");
    EXPECT_EQ(notes[1].Raw, "+790011122334455");
    EXPECT_TRUE(CutToLimits(people, {1, 500, 12, 10, 6}).empty());
}

}  // namespace
}  // namespace korvane::phonedata
