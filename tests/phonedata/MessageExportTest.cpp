#include <gtest/gtest.h>

#include "phonedata/codec/MessageExport.h"

namespace korvane::phonedata {
namespace {

Message Msg(std::string memory, int index, MessageState state, std::string address, std::string text) {
    Message m;
    m.Memory = std::move(memory);
    m.Index = index;
    m.State = state;
    m.Direction = state == MessageState::ReceivedRead || state == MessageState::ReceivedUnread
                      ? MessageDirection::Received
                      : MessageDirection::Sent;
    m.Address = std::move(address);
    m.Text = std::move(text);
    return m;
}

struct Fixture {
    std::vector<Message> Messages;
    MessageExportOptions Options;
    Fixture() {
        Message received = Msg("IM", 3, MessageState::ReceivedUnread, "+79123456789", "Привет & <\"'>\nline 2");
        received.ServiceCentre = "+79037011111";
        received.Time = ZonedDateTime{{2012, 1, 4, 12, 34, 0}, -180};
        received.Parts = MessageParts{0xA7, 2, {2}, {1}, {3}};
        received.Notes = {"part 1 of 2 missing"};
        Messages = {received, Msg("OM", 1, MessageState::StoredSent, "+46708251358", "hellohello"),
                    Msg("DM", 2, MessageState::StoredUnsent, "555", "x")};
        ContactEntry ivan;
        ivan.Name = "Иван";
        ivan.Number = "89123456789";  // the same number written nationally
        Options.Phonebook = {ivan};
        Options.BackupTime = {{2027, 1, 4, 14, 25, 0}, 180};
    }
};

TEST(WriteMessagesXml, TheBackupAppsFormat) {
    const Fixture f;
    EXPECT_EQ(WriteMessagesXml(f.Messages, f.Options),
              "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
              "<smses count=\"3\">\n"
              "  <sms protocol=\"0\" address=\"+79123456789\" date=\"1325691240000\" type=\"1\" subject=\"null\" "
              "body=\"Привет &amp; &lt;&quot;&apos;&gt;&#10;line 2\" toa=\"null\" sc_toa=\"null\" "
              "service_center=\"+79037011111\" read=\"0\" status=\"-1\" locked=\"0\" "
              "readable_date=\"2012-01-04 12:34:00\" contact_name=\"Иван\" />\n"
              "  <sms protocol=\"0\" address=\"+46708251358\" date=\"1799061900000\" type=\"2\" subject=\"null\" "
              "body=\"hellohello\" toa=\"null\" sc_toa=\"null\" service_center=\"null\" read=\"1\" status=\"-1\" "
              "locked=\"0\" readable_date=\"2027-01-04 14:25:00\" contact_name=\"(Unknown)\" />\n"
              "  <sms protocol=\"0\" address=\"555\" date=\"1799061900000\" type=\"3\" subject=\"null\" body=\"x\" "
              "toa=\"null\" sc_toa=\"null\" service_center=\"null\" read=\"1\" status=\"-1\" locked=\"0\" "
              "readable_date=\"2027-01-04 14:25:00\" contact_name=\"(Unknown)\" />\n"
              "</smses>\n");
}

TEST(WriteMessagesText, ReadableWithUnstampedMessagesMarked) {
    const Fixture f;
    EXPECT_EQ(WriteMessagesText(f.Messages, f.Options),
              "--- IM 3, received, unread\n"
              "From: +79123456789 (Иван)\n"
              "Date: 2012-01-04 12:34:00 -03:00\n"
              "Service centre: +79037011111\n"
              "Joined from 1 of 2 parts\n"
              "Note: part 1 of 2 missing\n"
              "\n"
              "    Привет & <\"'>\n"
              "    line 2\n"
              "\n"
              "--- OM 1, sent\n"
              "To: +46708251358\n"
              "Date: none on the phone; dated at the backup, 2027-01-04 14:25:00 +03:00\n"
              "\n"
              "    hellohello\n"
              "\n"
              "--- DM 2, not sent\n"
              "To: 555\n"
              "Date: none on the phone; dated at the backup, 2027-01-04 14:25:00 +03:00\n"
              "\n"
              "    x\n"
              "\n");
}

TEST(WriteMessagesText, NothingFromThePhoneReachesTheFileRaw) {
    Message m = Msg("IM", 1, MessageState::ReceivedRead, "Bank\x1B[2J", "a\rb\x1B]0;x\x07");
    const std::string text = WriteMessagesText({m}, {});
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_NE(text.find("    a\n    b"), std::string::npos);  // a lone CR starts a line of its own
}

TEST(XmlAttribute, WhatXmlCannotHoldIsReplaced) {
    EXPECT_EQ(XmlAttribute("a\x01\x0C"
                           "b\t\r"),
              "a\uFFFD\uFFFDb&#9;&#13;");
    EXPECT_EQ(XmlAttribute("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(ContactNameFor, SameNumberInEitherFormButNotAnother) {
    ContactEntry anna;
    anna.Name = "Anna";
    anna.Number = "+7 912 345-67-89";
    ContactEntry mail;
    mail.Name = "Mail";
    mail.Kind = ContactKind::Email;
    mail.Number = "123456789";
    const std::vector<ContactEntry> book{mail, anna};
    EXPECT_EQ(ContactNameFor("+79123456789", book), "Anna");
    EXPECT_EQ(ContactNameFor("89123456789", book), "Anna");
    EXPECT_FALSE(ContactNameFor("+79123456780", book));
    EXPECT_FALSE(ContactNameFor("456789", book));
    EXPECT_FALSE(ContactNameFor("Info", book));
}

TEST(EpochMilliseconds, LocalTimeLessItsZone) {
    EXPECT_EQ(EpochMilliseconds({{2006, 3, 25, 11, 0, 0}, 60}), 1143280800000);
    EXPECT_EQ(EpochMilliseconds({{1970, 1, 1, 0, 0, 0}, -15}), 15 * 60 * 1000);
}

}  // namespace
}  // namespace korvane::phonedata
