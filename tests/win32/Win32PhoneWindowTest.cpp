// The Phone window and the tray menu as Win32 windows under Wine: the
// window's logic over a phone-data source answering from memory fills its
// lists, a search typed filters them, its tabs switch pages, its keys go
// where they are meant to through the program's message loop, and the
// tray's menu runs the handler of the entry chosen; a second start in the
// same folder reaches the first.
// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Language.h"
#include "app/PhoneWindow.h"
#include "app/Texts.h"
#include "platform/win32/Win32Application.h"
#include "platform/win32/Win32MessageWindows.h"
#include "platform/win32/Win32OnlyInstance.h"
#include "platform/win32/Win32PhoneWindow.h"
#include "platform/win32/Win32Text.h"
#include "tests/win32/Win32TestSupport.h"

namespace korvane {
namespace {

using namespace phonedata;

ContactEntry Slot(const std::string& memory, int index, const std::string& name, const std::string& number) {
    ContactEntry e;
    e.Memory = memory;
    e.Index = index;
    e.Name = name;
    e.Number = number;
    e.Kind = ContactKind::Mobile;
    e.NumberType = number.starts_with('+') ? kNumberInternational : kNumberNational;
    return e;
}

PhoneData Sample() {
    PhoneData data;
    data.Entries = {Slot("ME", 1, "Иван Петров", "+79123456789"), Slot("ME", 2, "Anna", "+441632960001"),
                    Slot("SM", 1, "Ольга", "89030001122")};
    phonedata::Message m;
    m.Memory = "IM";
    m.Index = 1;
    m.Address = "+79123456789";
    m.AddressType = kNumberInternational;
    m.Text = "Встречаемся\nв восемь";
    m.Time = ZonedDateTime{{2026, 12, 30, 19, 5, 0}, 180};
    data.Messages.push_back(m);
    CalendarEvent e;
    e.Title = "День рождения";
    e.Timed = false;
    e.Start = {1990, 3, 8, 0, 0, 0};
    e.Repeat = RepeatKind::Yearly;
    data.Events.push_back(e);
    return data;
}

class MemorySource : public IPhoneDataSource {
public:
    bool PhonePresent() override { return true; }
    DataOutcome Read(PhoneData& into, const DataProgressHandler&) override {
        into = Sample();
        DataOutcome outcome;
        outcome.Ok = true;
        return outcome;
    }
    DataOutcome RestoreContacts(const std::string&, const RestoreQuestion&, const DataProgressHandler&) override {
        return {};
    }
    DataOutcome BackUpFiles(const std::string&, const DataProgressHandler&) override { return {}; }
};

int ItemCount(HWND list) {
    return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring Cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

std::wstring Text(HWND hwnd) {
    wchar_t text[512] = {};
    ::GetWindowTextW(hwnd, text, 512);
    return text;
}

// What a click on a row does to its state: focused and selected.
void ClickRow(HWND list, int row) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// A key pressed on a control, run through the program's message loop.
void PressKey(Win32MessageWindows& loop, HWND control, WPARAM key) {
    ::PostMessageW(control, WM_KEYDOWN, key, 1);
    ::PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    loop.ProcessMessages();
}

void HoldControl(bool held) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = held ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

class Win32PhoneWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto window = std::make_unique<Win32PhoneWindow>();
        view = window.get();
        PhoneWindowServices services{app, source};
        services.Window = std::move(window);
        services.LetMessagesRun = [this] { loop.ProcessMessages(); };
        services.Now = [] { return LocalDateTime{2027, 1, 4, 12, 0, 0}; };
        logic = std::make_unique<PhoneWindow>(std::move(services));
        logic->Open();
    }

    Win32MessageWindows loop;
    Win32Application app;
    MemorySource source;
    Win32PhoneWindow* view = nullptr;
    std::unique_ptr<PhoneWindow> logic;
};

TEST_F(Win32PhoneWindowTest, TheReadFillsTheListsAndASearchTypedFiltersThem) {
    ASSERT_TRUE(view->Visible());
    EXPECT_EQ(Text(view->Hwnd()), Utf8ToWide(Tr(texts::kPhoneCaption)));
    HWND contacts = view->List(PhoneTab::Contacts);
    ASSERT_EQ(ItemCount(contacts), 3);
    std::vector<std::wstring> names;
    for (int row = 0; row < 3; ++row) names.push_back(Cell(contacts, row, 0));
    EXPECT_NE(std::find(names.begin(), names.end(), L"Иван Петров"), names.end()) << "Cyrillic shown as it is";
    EXPECT_EQ(ItemCount(view->List(PhoneTab::Calendar)), 1);
    // A cell a column cuts shows whole in its row's tip, with the column's name.
    wchar_t tip[512] = {};
    NMLVGETINFOTIPW ask{};
    ask.hdr = {contacts, static_cast<UINT_PTR>(::GetDlgCtrlID(contacts)), static_cast<UINT>(LVN_GETINFOTIPW)};
    ask.pszText = tip;
    ask.cchTextMax = 512;
    ask.iItem = static_cast<int>(std::find(names.begin(), names.end(), L"Иван Петров") - names.begin());
    ::SendMessageW(view->Hwnd(), WM_NOTIFY, ask.hdr.idFrom, reinterpret_cast<LPARAM>(&ask));
    EXPECT_NE(std::wstring(tip).find(L"Иван Петров\r\n"), std::wstring::npos) << tip;
    EXPECT_NE(std::wstring(tip).find(L"+79123456789"), std::wstring::npos) << tip;

    ::SetWindowTextW(view->Search(PhoneTab::Contacts), L"ольга");
    ASSERT_EQ(ItemCount(contacts), 1) << "filtered as typed, whatever the case";
    EXPECT_EQ(Cell(contacts, 0, 0), L"Ольга");
    ::SetWindowTextW(view->Search(PhoneTab::Contacts), L"nobody");
    EXPECT_EQ(ItemCount(contacts), 0);
    ::SetWindowTextW(view->Search(PhoneTab::Contacts), L"");
    EXPECT_EQ(ItemCount(contacts), 3);

    // A row chosen stays chosen while a search keeps it listed.
    ClickRow(contacts, 2);
    const std::vector<int> chosen = view->Selected(PhoneTab::Contacts);
    ASSERT_EQ(chosen.size(), 1u);
    const std::wstring name = Cell(contacts, 2, 0);
    ::SetWindowTextW(view->Search(PhoneTab::Contacts), name.substr(0, 3).c_str());
    EXPECT_EQ(view->Selected(PhoneTab::Contacts), chosen);
}

TEST_F(Win32PhoneWindowTest, TabsShowTheirPageAndAConversationChosenShowsItsMessages) {
    EXPECT_EQ(view->CurrentTab(), PhoneTab::Contacts);
    // As a click on the tab does: the selection changes, the parent is told.
    ::SendMessageW(view->Tabs(), TCM_SETCURSEL, 1, 0);
    NMHDR header{view->Tabs(), static_cast<UINT_PTR>(::GetDlgCtrlID(view->Tabs())), static_cast<UINT>(TCN_SELCHANGE)};
    ::SendMessageW(view->Hwnd(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(view->CurrentTab(), PhoneTab::Messages);
    EXPECT_TRUE(::IsWindowVisible(view->List(PhoneTab::Messages)));
    EXPECT_TRUE(::IsWindowVisible(view->Messages()));
    EXPECT_FALSE(::IsWindowVisible(view->List(PhoneTab::Contacts)));
    EXPECT_FALSE(::IsWindowVisible(view->Search(PhoneTab::Calendar)));

    HWND conversations = view->List(PhoneTab::Messages);
    ASSERT_EQ(ItemCount(conversations), 1);
    ClickRow(conversations, 0);
    ASSERT_EQ(ItemCount(view->Messages()), 1);
    EXPECT_EQ(Cell(view->Messages(), 0, 3), L"Встречаемся в восемь");
    EXPECT_EQ(Text(view->MessageText()), L"Встречаемся в восемь") << "the chosen message in the pane below";

    view->ChooseTab(PhoneTab::Calendar);
    EXPECT_TRUE(::IsWindowVisible(view->List(PhoneTab::Calendar)));
    EXPECT_FALSE(::IsWindowVisible(view->Messages()));
}

TEST_F(Win32PhoneWindowTest, KeysGoThroughTheProgramsLoop) {
    std::vector<int> opened;
    int cancels = 0, closes = 0;
    // The logic's own events, with the window's Enter, Cancel and close seen on the way.
    PhoneWindowEvents events;
    events.OnOpen = [&](PhoneTab, int id) { opened.push_back(id); };
    events.OnCancel = [&] { ++cancels; };
    events.OnClosed = [&] { ++closes; };
    view->SetEvents(events);
    ::SetForegroundWindow(view->Hwnd());

    // Tab order: the search, its list, then past the hidden pages to the actions and the tabs.
    HWND search = view->Search(PhoneTab::Contacts);
    HWND list = view->List(PhoneTab::Contacts);
    EXPECT_EQ(::GetNextDlgTabItem(view->Hwnd(), search, FALSE), list);
    EXPECT_EQ(::GetNextDlgTabItem(view->Hwnd(), list, FALSE), view->ButtonWindow(Win32PhoneWindow::RefreshButton));
    HWND close = view->ButtonWindow(Win32PhoneWindow::CloseButton);
    EXPECT_EQ(::GetNextDlgTabItem(view->Hwnd(), close, FALSE), view->Tabs()) << "the tabs under their pages, last";
    EXPECT_EQ(::GetNextDlgTabItem(view->Hwnd(), view->Tabs(), FALSE), search);
    ::SetFocus(search);
    PressKey(loop, search, VK_TAB);
    EXPECT_EQ(::GetFocus(), list);

    HoldControl(true);
    PressKey(loop, list, 'F');
    HoldControl(false);
    EXPECT_EQ(::GetFocus(), search) << "Ctrl+F";

    PressKey(loop, search, VK_RETURN);
    EXPECT_EQ(::GetFocus(), list) << "Enter in the search goes to its list";
    EXPECT_EQ(view->Selected(PhoneTab::Contacts).size(), 1u) << "its first row current";
    PressKey(loop, list, VK_RETURN);
    EXPECT_EQ(opened, view->Selected(PhoneTab::Contacts)) << "Enter opens the row";
    HoldControl(true);
    PressKey(loop, list, 'A');
    HoldControl(false);
    EXPECT_EQ(view->Selected(PhoneTab::Contacts).size(), 3u) << "Ctrl+A";

    view->SetBusy(true);
    EXPECT_TRUE(::IsWindowVisible(view->ButtonWindow(Win32PhoneWindow::CancelButton)));
    EXPECT_FALSE(::IsWindowEnabled(view->ButtonWindow(Win32PhoneWindow::RefreshButton)));
    PressKey(loop, view->ButtonWindow(Win32PhoneWindow::CancelButton), VK_ESCAPE);
    EXPECT_EQ(cancels, 1) << "Escape cancels a read under way";
    EXPECT_TRUE(view->Visible());
    view->SetBusy(false);
    EXPECT_FALSE(::IsWindowVisible(view->ButtonWindow(Win32PhoneWindow::CancelButton)));
    EXPECT_TRUE(::IsWindowEnabled(view->ButtonWindow(Win32PhoneWindow::RefreshButton)));
    PressKey(loop, list, VK_ESCAPE);
    EXPECT_EQ(closes, 1) << "and closes the window otherwise";
    EXPECT_FALSE(view->Visible());
    EXPECT_TRUE(::IsWindow(view->Hwnd())) << "closing only hides";
}

// What needs no screen runs on a window never shown: Wine takes seconds to
// take a shown one down.
TEST(Win32PhoneWindow, TheGeometryRoundTripsAndAPlaceOffTheScreenComesBack) {
    Win32PhoneWindow window;
    Win32PhoneWindow* view = &window;
    view->SetGeometry("40,30,500,320,0");
    EXPECT_EQ(view->Geometry(), "40,30,500,320,0");
    for (const char* unusable : {"AdnQywADAAAAAAH/", "40,30,500", "40,30,500,320,0,7", "40,30,-5,320,0", ""}) {
        view->SetGeometry(unusable);
        EXPECT_EQ(view->Geometry(), "40,30,500,320,0") << unusable;
    }
    view->SetGeometry("-9000,-9000,500,320,0");
    RECT r{};
    ::GetWindowRect(view->Hwnd(), &r);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_NE(::MonitorFromPoint(centre, MONITOR_DEFAULTTONULL), nullptr) << "on a screen again";
}

TEST(Win32PhoneWindow, FilesAreWrittenWholeOrNotAtAll) {
    Win32PhoneWindow window;
    Win32PhoneWindow* view = &window;
    test::ScratchFolder scratch;
    const std::filesystem::path folder = std::filesystem::path(AnsiToWide(scratch.Path())) / L"Экспорт";
    std::filesystem::create_directories(folder);
    const std::string file = WideToUtf8((folder / L"контакты.vcf").wstring());
    std::string why, bytes;
    ASSERT_TRUE(view->WriteWholeFile(file, "BEGIN:VCARD\r\n", why)) << why;
    ASSERT_TRUE(view->ReadWholeFile(file, bytes, why)) << why;
    EXPECT_EQ(bytes, "BEGIN:VCARD\r\n");

    // A target that cannot be replaced (a folder of that name) stays as it
    // was, and no temporary is left beside it.
    std::filesystem::create_directory(folder / L"занято.vcf");
    const std::string taken = WideToUtf8((folder / L"занято.vcf").wstring());
    EXPECT_FALSE(view->WriteWholeFile(taken, "new", why));
    EXPECT_NE(why.find(taken), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::is_directory(folder / L"занято.vcf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    ASSERT_TRUE(view->WriteWholeFile(file, "BEGIN:VCARD\r\nEND:VCARD\r\n", why)) << "an old file is replaced";
    ASSERT_TRUE(view->ReadWholeFile(file, bytes, why));
    EXPECT_EQ(bytes, "BEGIN:VCARD\r\nEND:VCARD\r\n");

    EXPECT_FALSE(view->WriteWholeFile(WideToUtf8((folder / L"нет" / L"x.vcf").wstring()), "x", why));
    EXPECT_FALSE(view->ReadWholeFile(WideToUtf8((folder / L"нет.vcf").wstring()), bytes, why));
    {
        std::ofstream large(folder / L"large.vcf", std::ios::binary);
        large.seekp(kLargestRestoreFile);
        large.put('x');
    }
    EXPECT_FALSE(view->ReadWholeFile(WideToUtf8((folder / L"large.vcf").wstring()), bytes, why));
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

TEST(Win32PhoneWindow, TheClipboardGetsTheTextWithWindowsLineBreaks) {
    Win32PhoneWindow window;
    Win32PhoneWindow* view = &window;
    view->CopyToClipboard("Иван Петров\t+79123456789\nAnna");
    ASSERT_TRUE(::OpenClipboard(nullptr));
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    const std::wstring text = static_cast<const wchar_t*>(::GlobalLock(data));
    ::GlobalUnlock(data);
    ::CloseClipboard();
    EXPECT_EQ(text, L"Иван Петров\t+79123456789\r\nAnna");
}

// The question box, answered as a user would: the box ticked, then Yes.
BOOL CALLBACK TickAndSayYes(HWND hwnd, LPARAM seen) {
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    if (std::wstring_view(cls) != L"#32770") return TRUE;
    wchar_t text[256] = {};
    ::GetDlgItemTextW(hwnd, 0x300, text, 256);
    *reinterpret_cast<std::wstring*>(seen) = text;
    ::SendMessageW(::GetDlgItem(hwnd, 0x301), BM_CLICK, 0, 0);
    ::PostMessageW(hwnd, WM_COMMAND, IDYES, 0);
    return FALSE;
}

std::wstring gQuestionSeen;

void CALLBACK AnswerQuestion(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EnumThreadWindows(::GetCurrentThreadId(), &TickAndSayYes, reinterpret_cast<LPARAM>(&gQuestionSeen));
}

TEST(Win32PhoneWindow, TheQuestionGivesBackTheAnswerAndTheTick) {
    Win32PhoneWindow window;
    Win32PhoneWindow* view = &window;
    bool ticked = false;
    gQuestionSeen.clear();
    ::SetTimer(nullptr, 0, 50, &AnswerQuestion);
    EXPECT_TRUE(view->Confirm("В телефон будет записано:\nME 4: Ольга", "Заменять существующие записи", ticked));
    EXPECT_TRUE(ticked);
    EXPECT_EQ(gQuestionSeen, L"В телефон будет записано:\r\nME 4: Ольга");
}

// The file and folder choosers, given up by the user once they show; what
// the file chooser starts from is read first.
std::wstring gChooserName;
bool gChooserSeen = false;

BOOL CALLBACK GiveUpChooser(HWND hwnd, LPARAM) {
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    if (std::wstring_view(cls) != L"#32770" || !::IsWindowVisible(hwnd)) return TRUE;
    wchar_t name[MAX_PATH] = {};
    for (int id : {0x47c, 0x480})  // the name's box: the newer chooser's, the older one's
        if (name[0] == L'\0') ::GetDlgItemTextW(hwnd, id, name, MAX_PATH);
    gChooserName = name;
    gChooserSeen = true;
    ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return FALSE;
}

void CALLBACK LookForChooser(HWND, UINT, UINT_PTR id, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &GiveUpChooser, 0);
    if (gChooserSeen) ::KillTimer(nullptr, id);
}

TEST(Win32PhoneWindow, TheChoosersOpenWhereAskedAndGivingUpGivesNone) {
    Win32PhoneWindow view;
    test::ScratchFolder scratch;
    FileQuestion question;
    question.Title = "Экспорт контактов";
    question.Filters = {"Визитные карточки vCard (*.vcf)", "Текст (*.txt)"};
    question.Start = WideToUtf8(AnsiToWide(scratch.Path())) + "/контакты.vcf";
    gChooserSeen = false;
    gChooserName.clear();
    ::SetTimer(nullptr, 0, 50, &LookForChooser);
    EXPECT_EQ(view.AskSaveFile(question), std::nullopt);
    EXPECT_TRUE(gChooserSeen);
    EXPECT_EQ(gChooserName, L"контакты.vcf") << "the name given, apart from its folder";

    question.Start = WideToUtf8(AnsiToWide(scratch.Path()));
    gChooserSeen = false;
    ::SetTimer(nullptr, 0, 50, &LookForChooser);
    EXPECT_EQ(view.AskFolder(question), std::nullopt);
    EXPECT_TRUE(gChooserSeen);
}

TEST(Win32TrayMenu, TheMenuListsTheEntriesAndAChosenOneRunsItsHandler) {
    Win32TrayIcon tray({}, [](DWORD, NOTIFYICONDATAW&) { return TRUE; });
    EXPECT_EQ(tray.MakeMenu(), nullptr) << "no menu without entries";
    std::vector<int> ran;
    tray.AddMenuEntry("Телефон…", [&] { ran.push_back(0); });
    tray.AddMenuEntry("Backup & restore", [&] { ran.push_back(1); });
    tray.AddMenuEntry("Выход", [&] { ran.push_back(2); });
    tray.Start({});

    HMENU menu = tray.MakeMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(::GetMenuItemCount(menu), 3);
    const wchar_t* expected[] = {L"Телефон…", L"Backup && restore", L"Выход"};
    for (int i = 0; i < 3; ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(text), expected[i]);
        EXPECT_EQ(::GetMenuItemID(menu, i), Win32TrayIcon::MenuCommand(static_cast<std::size_t>(i)));
    }
    ::DestroyMenu(menu);

    // The command a choice in the menu sends to the icon's window.
    ::SendMessageW(tray.Hwnd(), WM_COMMAND, Win32TrayIcon::MenuCommand(1), 0);
    ::SendMessageW(tray.Hwnd(), WM_COMMAND, Win32TrayIcon::MenuCommand(2), 0);
    ::SendMessageW(tray.Hwnd(), WM_COMMAND, Win32TrayIcon::MenuCommand(3), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2})) << "each its own handler; an id past the entries none";
}

bool gMenuSeen = false;

void CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    HWND popup = ::FindWindowW(L"#32768", nullptr);
    gMenuSeen = popup != nullptr && ::IsWindowVisible(popup);
    ::EndMenu();
}

TEST(Win32TrayMenu, ARightClickOnTheIconOpensTheMenu) {
    Win32TrayIcon tray({}, [](DWORD, NOTIFYICONDATAW&) { return TRUE; });
    int ran = 0;
    tray.AddMenuEntry("Телефон…", [&] { ++ran; });
    tray.Start({});
    gMenuSeen = false;
    ::SetTimer(nullptr, 0, 50, &CloseMenu);
    // The menu runs its own loop until it closes.
    ::SendMessageW(tray.Hwnd(), Win32TrayIcon::kIconMessage, 1, WM_RBUTTONUP);
    EXPECT_TRUE(gMenuSeen);
    EXPECT_EQ(ran, 0) << "closed without a choice";
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(Win32OnlyInstance, ASecondStartInTheFolderAsksTheFirstToOpenItsPhoneWindow) {
    test::ScratchFolder scratch;
    const std::wstring folder = AnsiToWide(scratch.Path());
    const std::wstring key = Win32OnlyInstance::FolderKey(folder);
    EXPECT_EQ(Win32OnlyInstance::FolderKey(folder + L"\\"), key) << "a trailing backslash";
    std::wstring upper = folder;
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_EQ(Win32OnlyInstance::FolderKey(upper), key) << "the folder's name in another case";

    EXPECT_FALSE(Win32OnlyInstance::AskToOpen(key)) << "no one to ask yet";
    auto first = Win32OnlyInstance::Take(key);
    ASSERT_NE(first, nullptr);
    int opened = 0;
    first->SetOnOpenAsked([&] { ++opened; });
    EXPECT_EQ(Win32OnlyInstance::Take(key), nullptr) << "the second start finds it held";
    EXPECT_NE(Win32OnlyInstance::Take(Win32OnlyInstance::FolderKey(folder + L"\\другая")), nullptr)
        << "another folder is another start's";
    ASSERT_TRUE(Win32OnlyInstance::AskToOpen(key));
    Win32MessageWindows loop;
    loop.ProcessMessages();
    EXPECT_EQ(opened, 1);

    first.reset();
    EXPECT_NE(Win32OnlyInstance::Take(key), nullptr) << "free again once the first has ended";
}

}  // namespace
}  // namespace korvane
