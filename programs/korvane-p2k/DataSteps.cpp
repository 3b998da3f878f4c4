#include "programs/korvane-p2k/DataSteps.h"

#include <chrono>

#include "phonedata/BackupReport.h"
#include "phonedata/MessageFiles.h"
#include "phonedata/codec/ICalendar.h"
#include "phonedata/codec/Text.h"
#include "phonedata/codec/VCard.h"
#include "platform/Cp1251.h"
#include "programs/korvane-p2k/LocalPaths.h"

namespace korvane::tool {

std::string PhoneTextToTerminal(const std::string& utf8) {
    // Control characters are ASCII, the same bytes in Windows-1251: the
    // escape the phone's file names get serves here too; the rest is
    // cleaned UTF-8.
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= utf8.size(); ++i) {
        const bool end = i == utf8.size();
        const auto b = end ? 0 : static_cast<unsigned char>(utf8[i]);
        if (!end && b >= 0x20 && b != 0x7F && b != '\\') continue;
        out += phonedata::CleanText(std::string_view(utf8).substr(start, i - start));
        if (!end) out += Cp1251ToTerminal(std::string(1, utf8[i]));
        start = i + 1;
    }
    return out;
}

void DataProgress::operator()(const std::string& what, int done, int total) {
    if (!FTool.System.ProgressBar) return;
    FTool.Err << "\r" << what << ": " << done;
    if (total > 0) FTool.Err << "/" << total;
    FTool.Err << "   " << std::flush;
    FDrawn = true;
}

void DataProgress::End() {
    if (!FDrawn) return;
    FTool.Err << "\n";
    FDrawn = false;
}

DataExport ExportContacts(phonedata::PhoneReader& reader, std::vector<phonedata::ContactEntry>* entries) {
    DataExport out;
    const auto read = reader.ReadContacts();
    out.Notes = read.Notes;
    if (!read.Ok) {
        out.Error = read.Error;
        return out;
    }
    const auto contacts = phonedata::GroupContacts(read.Items);
    out.Bytes = phonedata::WriteVCards(contacts);
    out.Count = static_cast<int>(read.Items.size());
    out.Ok = true;
    if (entries) *entries = read.Items;
    return out;
}

MessageExports ExportMessages(phonedata::PhoneReader& reader, std::int64_t nowSeconds,
                              const std::vector<phonedata::ContactEntry>& phonebook) {
    MessageExports out;
    const auto listed = reader.ListMessages();
    out.Xml.Notes = listed.Notes;
    if (!listed.Ok) {
        out.Xml.Error = listed.Error;
        return out;
    }
    const auto messages = phonedata::MessagesFromListing(listed.Items, out.Xml.Notes);
    phonedata::MessageFiles files = phonedata::WriteMessageFiles(messages, phonebook, nowSeconds);
    out.Xml.Bytes = std::move(files.Xml);
    out.Text = std::move(files.Text);
    out.Xml.Count = static_cast<int>(messages.size());
    out.Xml.Ok = true;
    return out;
}

DataExport ExportCalendar(phonedata::PhoneReader& reader, std::int64_t nowSeconds) {
    DataExport out;
    const auto read = reader.ReadCalendar();
    out.Notes = read.Notes;
    if (!read.Ok) {
        out.Error = read.Error;
        return out;
    }
    phonedata::ICalendarOptions options;
    options.StampUtc = phonedata::UtcFromSeconds(nowSeconds);
    out.Bytes = phonedata::WriteICalendar(read.Items, options);
    out.Count = static_cast<int>(read.Items.size());
    out.Ok = true;
    return out;
}

void TellNotes(Tool& tool, const std::vector<phonedata::DataNote>& notes) {
    for (const auto& note : notes) {
        tool.Err << kProgram << ": note: ";
        if (!note.Entry.empty()) tool.Err << PhoneTextToTerminal(note.Entry) << ": ";
        tool.Err << PhoneTextToTerminal(note.What);
        if (!note.Raw.empty()) tool.Err << " [" << PhoneTextToTerminal(note.Raw) << "]";
        tool.Err << "\n";
    }
}

bool WriteLocalFile(Tool& tool, const std::string& path, const std::string& bytes, bool throughLinks,
                    std::string& why) {
    const auto attributes = tool.System.Files.GetFileAttributesA(path);
    if (attributes && (*attributes & kFileAttributeDirectory) != 0) {
        why = "it is a folder";
        return false;
    }
    try {
        auto file = tool.System.Files.CreateDestination(path, /*replace=*/true, throughLinks);
        file->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        file->Commit();
    } catch (const FileError& error) {
        why = LocalReason(error);
        return false;
    }
    return true;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace korvane::tool
