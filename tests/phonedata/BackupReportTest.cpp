// backup.json: dates, and every text the phone gave escaped so the file stays JSON.
#include <gtest/gtest.h>

#include "phonedata/BackupReport.h"

namespace korvane::phonedata {
namespace {

TEST(BackupReport, DatesAreUtcOnTheCivilCalendar) {
    EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoUtc(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(IsoUtc(1798976523), "2027-01-03T11:42:03Z");
    EXPECT_EQ(IsoUtc(-1), "1969-12-31T23:59:59Z");
}

TEST(BackupReport, TheReportIsJsonWhateverThePhoneSent) {
    BackupReport report;
    report.Model = "V3 \"razr\"";
    report.Imei = "351234567890123";
    report.WhenSeconds = 0;
    report.Counts = {{"contacts", 13}};
    report.Failed = {{"calendar", "AT+MDBL=1: +CME ERROR: 3 (operation not allowed)"}};
    report.Notes.push_back(DataNote{DataArea::Contacts, "ME 4", "a name that does not read", "+MPBR: 4,\x1b[2J\\\xFF"});
    const std::string json = BackupJson(report);
    EXPECT_NE(json.find("\"model\": \"V3 \\\"razr\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"counts\": {\"contacts\": 13}"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"part\": \"calendar\", \"reason\": \"AT+MDBL=1: +CME ERROR: 3 (operation not allowed)\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"raw\": \"+MPBR: 4,\\u001b[2J\\\\\xEF\xBF\xBD\""), std::string::npos) << json;
}

}  // namespace
}  // namespace korvane::phonedata
