// The Phone window as plain Win32 windows and common controls.
#include "platform/win32/Win32PhoneWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace {

constexpr const wchar_t* kPhoneClass = L"KorvanePhoneWindow";
constexpr int kTabsId = 0x200;
constexpr int kFirstSearchId = 0x210;
constexpr int kFirstListId = 0x220;
constexpr int kMessageTextId = 0x230;
constexpr int kStatusId = 0x231;
constexpr int kProgressId = 0x232;
constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kButtonHeight = 25;
constexpr int kProgressWidth = 220;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 300;
// The widest a column is made to fit its texts; the last one takes the rest.
constexpr int kWidestColumn = 360;
// Rows measured for the columns' widths: enough to see what the list holds.
constexpr std::size_t kMeasuredRows = 300;

HWND Child(const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent, int id, HFONT font) {
    HWND child =
        ::CreateWindowExW(exStyle, cls, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

int TextWidth(HWND hwnd, HFONT font, const std::wstring& text) {
    return win32::TextExtent(hwnd, font, text).cx;
}

// A cell on one line: line breaks and tabs become spaces.
std::wstring OneLine(const std::string& utf8) {
    std::wstring text = Utf8ToWide(utf8);
    for (wchar_t& c : text)
        if (c == L'\n' || c == L'\r' || c == L'\t') c = L' ';
    return text;
}

// An edit control breaks lines only at CR LF.
std::wstring WithCrLf(const std::string& utf8) {
    const std::wstring text = Utf8ToWide(utf8);
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

// The program's paths are UTF-8 with '/' between names, the form the
// window's logic joins and splits; the system's calls get backslashes.
std::wstring SystemPath(const std::string& path) {
    std::wstring wide = Utf8ToWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

std::string ProgramPath(const std::wstring& path) {
    std::string utf8 = WideToUtf8(path);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return utf8;
}

// "vCard (*.vcf)" as a chooser's filter: the text, then its patterns.
std::wstring FilterList(const std::vector<std::string>& filters, std::wstring& firstExtension) {
    std::wstring list;
    for (const auto& filter : filters) {
        const std::wstring text = Utf8ToWide(filter);
        std::wstring patterns = L"*.*";
        const auto open = text.rfind(L'(');
        const auto close = text.rfind(L')');
        if (open != std::wstring::npos && close != std::wstring::npos && close > open + 1) {
            patterns = text.substr(open + 1, close - open - 1);
            std::replace(patterns.begin(), patterns.end(), L' ', L';');
        }
        if (firstExtension.empty() && patterns.starts_with(L"*.") && patterns != L"*.*")
            firstExtension = patterns.substr(
                2, patterns.find(L';') == std::wstring::npos ? std::wstring::npos : patterns.find(L';') - 2);
        list += text;
        list += L'\0';
        list += patterns;
        list += L'\0';
    }
    if (list.empty()) list = std::wstring(L"*.*") + L'\0' + L"*.*" + L'\0';
    return list + L'\0';
}

// A chooser's start: a folder that exists, or a file name with or without its folder.
void SplitStart(const std::string& start, std::wstring& folder, std::wstring& file) {
    const std::wstring path = SystemPath(start);
    if (path.empty()) return;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folder = path;
        return;
    }
    const auto slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) {
        file = path;
        return;
    }
    folder = path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
    file = path.substr(slash + 1);
}

std::optional<std::string> AskFile(HWND owner, const FileQuestion& question, bool save) {
    std::wstring extension;
    const std::wstring filters = FilterList(question.Filters, extension);
    std::wstring folder, file;
    SplitStart(question.Start, folder, file);
    std::vector<wchar_t> buffer(32768, L'\0');
    std::copy_n(file.begin(), std::min(file.size(), buffer.size() - 1), buffer.begin());
    const std::wstring title = Utf8ToWide(question.Title);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // A name typed without its ending gets the chosen kind's.
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags |= save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (!chosen || buffer[0] == L'\0') return std::nullopt;
    return ProgramPath(buffer.data());
}

int CALLBACK StartFolder(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data != 0) ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

std::optional<std::string> AskFolderOf(HWND owner, const FileQuestion& question) {
    const std::wstring title = Utf8ToWide(question.Title);
    const std::wstring start = SystemPath(question.Start);
    std::optional<std::string> chosen;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IFileOpenDialog* dialog = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
        if (!title.empty()) dialog->SetTitle(title.c_str());
        IShellItem* folder = nullptr;
        if (!start.empty() && SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            dialog->SetFolder(folder);
            folder->Release();
        }
        IShellItem* result = nullptr;
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&result))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
                chosen = ProgramPath(path);
                ::CoTaskMemFree(path);
            }
            result->Release();
        }
        dialog->Release();
    } else {
        // Systems without the newer chooser.
        wchar_t display[MAX_PATH] = {};
        BROWSEINFOW info{};
        info.hwndOwner = owner;
        info.pszDisplayName = display;
        info.lpszTitle = title.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        info.lpfn = &StartFolder;
        info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
        if (PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&info)) {
            wchar_t path[MAX_PATH] = {};
            if (::SHGetPathFromIDListW(list, path)) chosen = ProgramPath(path);
            ::CoTaskMemFree(list);
        }
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return chosen;
}

// ---- the question with a box to tick ----

struct Question {
    std::wstring Text;
    std::wstring Tick;
    bool Ticked = false;
    HFONT Font = nullptr;
    HWND TickBox = nullptr;
};

constexpr int kQuestionTextId = 0x300;
constexpr int kQuestionTickId = 0x301;

INT_PTR CALLBACK QuestionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* q = reinterpret_cast<Question*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            q = reinterpret_cast<Question*>(lParam);
            ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            ::SetWindowTextW(hwnd, kApplicationTitle);
            RECT work{};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // The text as wide as it needs up to a comfortable line, as tall
            // as it needs up to half the screen (then it scrolls: a plan may
            // hold many lines).
            const int widest = std::clamp<int>((work.right - work.left) / 2, 240, 560);
            RECT measured{0, 0, widest, 0};
            HDC dc = ::GetDC(hwnd);
            HGDIOBJ old = ::SelectObject(dc, q->Font);
            ::DrawTextW(dc, q->Text.c_str(), static_cast<int>(q->Text.size()), &measured,
                        DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
            const int tickWidth =
                q->Tick.empty() ? 0 : TextWidth(hwnd, q->Font, q->Tick) + ::GetSystemMetrics(SM_CXMENUCHECK) + 12;
            ::SelectObject(dc, old);
            ::ReleaseDC(hwnd, dc);
            const int scrollbar = ::GetSystemMetrics(SM_CXVSCROLL);
            const int textWidth = std::max<int>({measured.right + scrollbar + 8, tickWidth, 240});
            const int textHeight = std::min<int>(measured.bottom + 8, (work.bottom - work.top) / 2);
            const int buttonWidth = 88;
            const int width = kMargin * 2 + textWidth;
            int y = kMargin;
            HWND text = Child(L"EDIT", WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, hwnd,
                              kQuestionTextId, q->Font);
            ::SetWindowTextW(text, q->Text.c_str());
            ::MoveWindow(text, kMargin, y, textWidth, textHeight, FALSE);
            y += textHeight + kGap;
            if (!q->Tick.empty()) {
                q->TickBox =
                    Child(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, hwnd, kQuestionTickId, q->Font);
                ::SetWindowTextW(q->TickBox, q->Tick.c_str());
                ::SendMessageW(q->TickBox, BM_SETCHECK, q->Ticked ? BST_CHECKED : BST_UNCHECKED, 0);
                ::MoveWindow(q->TickBox, kMargin, y, textWidth, 20, FALSE);
                y += 20 + kGap;
            }
            HWND yes = Child(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, hwnd, IDYES, q->Font);
            HWND no = Child(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, hwnd, IDNO, q->Font);
            // The system's own words for the two answers, in the user's language.
            wchar_t word[64] = {};
            HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
            ::SetWindowTextW(yes, ::LoadStringW(user32, 805, word, 64) > 0 ? word : L"&Yes");
            ::SetWindowTextW(no, ::LoadStringW(user32, 806, word, 64) > 0 ? word : L"&No");
            ::MoveWindow(yes, width - kMargin - 2 * buttonWidth - kGap, y, buttonWidth, kButtonHeight, FALSE);
            ::MoveWindow(no, width - kMargin - buttonWidth, y, buttonWidth, kButtonHeight, FALSE);
            y += kButtonHeight + kMargin;
            RECT frame{0, 0, width, y};
            ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
            const int w = frame.right - frame.left, h = frame.bottom - frame.top;
            RECT around = work;
            HWND owner = ::GetWindow(hwnd, GW_OWNER);
            if (owner != nullptr && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &around);
            int x = around.left + (around.right - around.left - w) / 2;
            int top = around.top + (around.bottom - around.top - h) / 2;
            x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - w));
            top = std::clamp<int>(top, work.top, std::max<int>(work.top, work.bottom - h));
            ::SetWindowPos(hwnd, nullptr, x, top, w, h, SWP_NOZORDER);
            // No: the answer that writes nothing, as Enter's.
            ::SetFocus(no);
            return FALSE;
        }
        case WM_COMMAND:
            if (q != nullptr && (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO || LOWORD(wParam) == IDCANCEL)) {
                if (q->TickBox != nullptr) q->Ticked = ::SendMessageW(q->TickBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
                ::EndDialog(hwnd, LOWORD(wParam) == IDYES ? IDYES : IDNO);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

INT_PTR AskQuestion(HWND owner, Question& question) {
    // An empty template: the controls are made and placed when it opens.
    struct alignas(4) Template {
        DLGTEMPLATE Header;
        WORD Menu, Class, Title;
    } templ{};
    templ.Header.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    templ.Header.cx = 200;
    templ.Header.cy = 80;
    return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &templ.Header, owner, &QuestionProc,
                                     reinterpret_cast<LPARAM>(&question));
}

// The search boxes draw their hint themselves while empty: the system's own
// hint needs a newer common-controls library than the program asks for.
constexpr const wchar_t* kHintProperty = L"KorvaneSearchHint";
constexpr const wchar_t* kBaseProcProperty = L"KorvaneSearchProc";

LRESULT CALLBACK SearchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto base = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kBaseProcProperty));
    if (base == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
        ::RemovePropW(hwnd, kBaseProcProperty);
        ::RemovePropW(hwnd, kHintProperty);
        return ::CallWindowProcW(base, hwnd, msg, wParam, lParam);
    }
    const LRESULT result = ::CallWindowProcW(base, hwnd, msg, wParam, lParam);
    if (msg == WM_PAINT && ::GetWindowTextLengthW(hwnd) == 0) {
        const auto* hint = static_cast<const wchar_t*>(::GetPropW(hwnd, kHintProperty));
        if (hint != nullptr && *hint != L'\0') {
            RECT area{};
            ::SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
            HDC dc = ::GetDC(hwnd);
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
            ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
            ::SetBkMode(dc, TRANSPARENT);
            ::DrawTextW(dc, hint, -1, &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            ::SelectObject(dc, old);
            ::ReleaseDC(hwnd, dc);
        }
    } else if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
        ::InvalidateRect(hwnd, nullptr, TRUE);
    }
    return result;
}

HFONT MessageFont() {
    static HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return win32::FormFont();
        HFONT made = ::CreateFontIndirectW(&metrics.lfMessageFont);
        return made != nullptr ? made : win32::FormFont();
    }();
    return font;
}

}  // namespace

namespace win32 {

void RegisterPhoneWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpfnWndProc = &Win32PhoneWindow::Proc;
    wc.lpszClassName = kPhoneClass;
    ::RegisterClassExW(&wc);
}

}  // namespace win32

Win32PhoneWindow::Win32PhoneWindow() : FFont(MessageFont()) {
    win32::InitGui();
    // A sensible first size, never more than the screen can show.
    RECT work{0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = std::max(kMinWidth, std::min<int>(820, (work.right - work.left) * 9 / 10));
    const int height = std::max(kMinHeight, std::min<int>(520, (work.bottom - work.top) * 9 / 10));
    FHwnd =
        ::CreateWindowExW(WS_EX_CONTROLPARENT, kPhoneClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                          CW_USEDEFAULT, width, height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    // Made in the keyboard's order: each page's search, then its list (the
    // messages after the conversations), then the actions, then the tabs.
    FTabs = Child(WC_TABCONTROLW, WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, FHwnd, kTabsId, FFont);
    for (int tab = 0; tab < 3; ++tab) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(FTabs, TCM_INSERTITEMW, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
        FSearch[tab] =
            Child(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, FHwnd, kFirstSearchId + tab, FFont);
        ::SetPropW(FSearch[tab], kBaseProcProperty,
                   reinterpret_cast<HANDLE>(::GetWindowLongPtrW(FSearch[tab], GWLP_WNDPROC)));
        ::SetWindowLongPtrW(FSearch[tab], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SearchProc));
        DWORD style = WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS;
        if (tab == static_cast<int>(PhoneTab::Messages)) style |= LVS_SINGLESEL;
        FLists[tab].Hwnd = Child(WC_LISTVIEWW, style, WS_EX_CLIENTEDGE, FHwnd, kFirstListId + tab, FFont);
        if (tab == static_cast<int>(PhoneTab::Messages)) {
            FLists[kMessagesList].Hwnd =
                Child(WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                      FHwnd, kFirstListId + kMessagesList, FFont);
            // The chosen message whole, on as many lines as it takes.
            FMessageText = Child(L"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                                 WS_EX_CLIENTEDGE, FHwnd, kMessageTextId, FFont);
        }
    }
    for (ListRows& list : FLists) {
        // The row whole in a tip, for the cells a column's width cuts.
        const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER;
        ::SendMessageW(list.Hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    }
    // The status line is read-only text the user can select and copy.
    FStatus = Child(L"EDIT", WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, 0, FHwnd, kStatusId, FFont);
    FProgress = Child(PROGRESS_CLASSW, 0, 0, FHwnd, kProgressId, FFont);
    Child(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, FHwnd, CancelButton, FFont);
    for (int id :
         {RefreshButton, CopyButton, ExportSelectionButton, ExportAllButton, RestoreButton, BackupButton, CloseButton})
        Child(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, FHwnd, id, FFont);
    // The tab control lies under its pages' controls, or its face would
    // paint over them; so it comes last in the keyboard's order (Ctrl+Tab
    // switches the tabs from anywhere).
    ::SetWindowPos(FTabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    win32::AddKeyboardWindow(FHwnd, [this](MSG& msg) { return TakeKey(msg); });
    ShowPage();
    Layout();
}

Win32PhoneWindow::~Win32PhoneWindow() {
    win32::RemoveKeyboardWindow(FHwnd);
    if (FHwnd != nullptr && ::IsWindow(FHwnd)) {
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        // Hidden first: Wine otherwise waits for the display to take the
        // focus away from a shown window it destroys.
        ::ShowWindow(FHwnd, SW_HIDE);
        ::DestroyWindow(FHwnd);
    }
}

void Win32PhoneWindow::SetEvents(PhoneWindowEvents events) {
    FEvents = std::move(events);
}

void Win32PhoneWindow::SetTexts(const PhoneWindowTexts& texts) {
    ::SetWindowTextW(FHwnd, Utf8ToWide(texts.Caption).c_str());
    FHint = Utf8ToWide(texts.SearchHint);
    for (int tab = 0; tab < 3; ++tab) {
        std::wstring name = Utf8ToWide(texts.Tabs[tab]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = name.data();
        ::SendMessageW(FTabs, TCM_SETITEMW, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
        ::SetPropW(FSearch[tab], kHintProperty, FHint.data());
        ::InvalidateRect(FSearch[tab], nullptr, TRUE);
        SetColumns(FLists[tab], texts.Columns[tab]);
    }
    SetColumns(FLists[kMessagesList], texts.MessageColumns);
    const std::pair<Button, const std::string*> words[] = {{RefreshButton, &texts.Refresh},
                                                           {CancelButton, &texts.Cancel},
                                                           {ExportSelectionButton, &texts.ExportSelection},
                                                           {ExportAllButton, &texts.ExportAll},
                                                           {BackupButton, &texts.Backup},
                                                           {RestoreButton, &texts.Restore},
                                                           {CopyButton, &texts.Copy},
                                                           {CloseButton, &texts.Close}};
    for (const auto& [button, text] : words) ::SetWindowTextW(ButtonWindow(button), Utf8ToWide(*text).c_str());
    Layout();
}

void Win32PhoneWindow::Show() {
    if (!FShown && FShowMaximized)
        ::ShowWindow(FHwnd, SW_SHOWMAXIMIZED);
    else if (::IsIconic(FHwnd))
        ::ShowWindow(FHwnd, SW_RESTORE);
    else
        ::ShowWindow(FHwnd, SW_SHOW);
    if (!FShown) ::SetFocus(FSearch[static_cast<int>(CurrentTab())]);
    FShown = true;
    ::SetForegroundWindow(FHwnd);
    ::BringWindowToTop(FHwnd);
}

bool Win32PhoneWindow::Visible() {
    return ::IsWindowVisible(FHwnd) != FALSE;
}

PhoneTab Win32PhoneWindow::CurrentTab() {
    const auto index = static_cast<int>(::SendMessageW(FTabs, TCM_GETCURSEL, 0, 0));
    return static_cast<PhoneTab>(std::clamp(index, 0, 2));
}

void Win32PhoneWindow::ChooseTab(PhoneTab tab) {
    ::SendMessageW(FTabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    ShowPage();
}

void Win32PhoneWindow::ShowPage() {
    const int current = static_cast<int>(CurrentTab());
    for (int tab = 0; tab < 3; ++tab) {
        const int show = tab == current ? SW_SHOW : SW_HIDE;
        ::ShowWindow(FSearch[tab], show);
        ::ShowWindow(FLists[tab].Hwnd, show);
    }
    const int messages = current == static_cast<int>(PhoneTab::Messages) ? SW_SHOW : SW_HIDE;
    ::ShowWindow(FLists[kMessagesList].Hwnd, messages);
    ::ShowWindow(FMessageText, messages);
    // Focus left on a page now hidden goes to the new page's search.
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(FHwnd, focus) && !::IsWindowVisible(focus)) ::SetFocus(FSearch[current]);
}

void Win32PhoneWindow::Layout() {
    if (FStatus == nullptr) return;  // a size while the window is being made
    RECT client{};
    ::GetClientRect(FHwnd, &client);
    const int width = client.right, height = client.bottom;
    const int editHeight = 22;
    const int second = height - kMargin - kButtonHeight;
    const int first = second - kGap - kButtonHeight;
    const int statusTop = first - kGap - kButtonHeight;

    // Two rows of actions, so the window fits a small screen in any language.
    auto buttonWidth = [this](Button b) {
        return std::max(80, TextWidth(ButtonWindow(b), FFont, win32::WindowText(ButtonWindow(b))) + 24);
    };
    int x = kMargin;
    for (Button b : {RefreshButton, CopyButton, ExportSelectionButton, ExportAllButton}) {
        const int w = buttonWidth(b);
        ::MoveWindow(ButtonWindow(b), x, first, w, kButtonHeight, TRUE);
        x += w + kGap;
    }
    x = kMargin;
    for (Button b : {RestoreButton, BackupButton}) {
        const int w = buttonWidth(b);
        ::MoveWindow(ButtonWindow(b), x, second, w, kButtonHeight, TRUE);
        x += w + kGap;
    }
    const int closeWidth = buttonWidth(CloseButton);
    ::MoveWindow(ButtonWindow(CloseButton), width - kMargin - closeWidth, second, closeWidth, kButtonHeight, TRUE);

    // The status line, with the progress and its Cancel at its end while busy.
    int statusRight = width - kMargin;
    if (FBusy) {
        const int cancelWidth = buttonWidth(CancelButton);
        ::MoveWindow(ButtonWindow(CancelButton), statusRight - cancelWidth, statusTop, cancelWidth, kButtonHeight,
                     TRUE);
        statusRight -= cancelWidth + kGap;
        const int progressWidth = std::min(kProgressWidth, std::max(0, (statusRight - kMargin) / 2));
        ::MoveWindow(FProgress, statusRight - progressWidth, statusTop + 4, progressWidth, kButtonHeight - 8, TRUE);
        statusRight -= progressWidth + kGap;
    }
    ::MoveWindow(FStatus, kMargin, statusTop + 4, std::max(0, statusRight - kMargin), kButtonHeight - 8, TRUE);

    RECT tabs{kMargin, kMargin, width - kMargin, std::max<int>(kMargin + 1, statusTop - kGap)};
    ::MoveWindow(FTabs, tabs.left, tabs.top, tabs.right - tabs.left, tabs.bottom - tabs.top, TRUE);
    RECT page = tabs;
    ::SendMessageW(FTabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    ::InflateRect(&page, -2, -2);
    const int pageWidth = std::max<int>(0, page.right - page.left);
    const int listTop = page.top + editHeight + kGap;
    const int listHeight = std::max<int>(0, page.bottom - listTop);
    for (int tab = 0; tab < 3; ++tab) {
        ::MoveWindow(FSearch[tab], page.left, page.top, pageWidth, editHeight, TRUE);
        if (tab != static_cast<int>(PhoneTab::Messages)) {
            ::MoveWindow(FLists[tab].Hwnd, page.left, listTop, pageWidth, listHeight, TRUE);
            continue;
        }
        // The conversations, the chosen one's messages and the message whole: 2 : 3 : 1.
        const int shared = std::max(0, listHeight - 2 * kGap);
        const int conversations = shared * 2 / 6, messages = shared * 3 / 6;
        ::MoveWindow(FLists[tab].Hwnd, page.left, listTop, pageWidth, conversations, TRUE);
        ::MoveWindow(FLists[kMessagesList].Hwnd, page.left, listTop + conversations + kGap, pageWidth, messages, TRUE);
        const int textTop = listTop + conversations + messages + 2 * kGap;
        ::MoveWindow(FMessageText, page.left, textTop, pageWidth, std::max<int>(0, page.bottom - textTop), TRUE);
    }
    // The last column takes what is left of the list's width.
    for (ListRows& list : FLists)
        if (!list.Headers.empty())
            ::SendMessageW(list.Hwnd, LVM_SETCOLUMNWIDTH, list.Headers.size() - 1, LVSCW_AUTOSIZE_USEHEADER);
}

void Win32PhoneWindow::SetColumns(ListRows& list, const std::vector<std::string>& headers) {
    while (::SendMessageW(list.Hwnd, LVM_DELETECOLUMN, 0, 0)) {
    }
    list.Headers.clear();
    for (const auto& header : headers) list.Headers.push_back(OneLine(header));
    for (std::size_t c = 0; c < list.Headers.size(); ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = list.Headers[c].data();
        column.cx = std::max(60, TextWidth(list.Hwnd, FFont, list.Headers[c]) + 16);
        column.iSubItem = static_cast<int>(c);
        ::SendMessageW(list.Hwnd, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    FitColumns(list);
}

void Win32PhoneWindow::FitColumns(ListRows& list) {
    if (list.Headers.empty()) return;
    HDC dc = ::GetDC(list.Hwnd);
    HGDIOBJ old = ::SelectObject(dc, FFont);
    auto width = [dc](const std::wstring& text) {
        SIZE size{0, 0};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    for (std::size_t c = 0; c + 1 < list.Headers.size(); ++c) {
        int widest = width(list.Headers[c]);
        for (std::size_t r = 0; r < std::min(list.Cells.size(), kMeasuredRows); ++r)
            if (c < list.Cells[r].size()) widest = std::max(widest, width(list.Cells[r][c]));
        ::SendMessageW(list.Hwnd, LVM_SETCOLUMNWIDTH, c, std::clamp(widest + 16, 48, kWidestColumn));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(list.Hwnd, dc);
    ::SendMessageW(list.Hwnd, LVM_SETCOLUMNWIDTH, list.Headers.size() - 1, LVSCW_AUTOSIZE_USEHEADER);
}

int Win32PhoneWindow::FocusedRow(const ListRows& list) const {
    const auto row =
        static_cast<int>(::SendMessageW(list.Hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    return row >= 0 && static_cast<std::size_t>(row) < list.Ids.size() ? row : -1;
}

void Win32PhoneWindow::FillList(ListRows& list, const std::vector<PhoneRow>& rows) {
    // The row chosen before stays chosen where it is still listed.
    const int before = FocusedRow(list);
    const int currentId = before >= 0 ? list.Ids[static_cast<std::size_t>(before)] : -1;
    FFilling = true;
    ::SendMessageW(list.Hwnd, WM_SETREDRAW, FALSE, 0);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (before >= 0) ::SendMessageW(list.Hwnd, LVM_SETITEMSTATE, before, reinterpret_cast<LPARAM>(&state));
    ::SendMessageW(list.Hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    list.Ids.clear();
    list.Cells.clear();
    list.LastCellWhole.clear();
    int keep = -1;
    for (const auto& row : rows) {
        if (row.Id == currentId) keep = static_cast<int>(list.Ids.size());
        list.Ids.push_back(row.Id);
        std::vector<std::wstring> cells;
        cells.reserve(row.Cells.size());
        for (const auto& cell : row.Cells) cells.push_back(OneLine(cell));
        list.Cells.push_back(std::move(cells));
        list.LastCellWhole.push_back(row.Cells.empty() ? std::wstring() : WithCrLf(row.Cells.back()));
    }
    ::SendMessageW(list.Hwnd, LVM_SETITEMCOUNT, list.Ids.size(), 0);
    if (keep >= 0) {
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list.Hwnd, LVM_SETITEMSTATE, keep, reinterpret_cast<LPARAM>(&state));
        ::SendMessageW(list.Hwnd, LVM_SETSELECTIONMARK, 0, keep);
        ::SendMessageW(list.Hwnd, LVM_ENSUREVISIBLE, keep, FALSE);
    }
    list.Current = keep;
    ::SendMessageW(list.Hwnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list.Hwnd, nullptr, TRUE);
    FFilling = false;
}

void Win32PhoneWindow::SetRows(PhoneTab tab, const std::vector<PhoneRow>& rows) {
    ListRows& list = FLists[static_cast<int>(tab)];
    const bool first = list.Ids.empty();
    FillList(list, rows);
    if (first && !rows.empty()) FitColumns(list);
}

void Win32PhoneWindow::SetMessages(const std::vector<PhoneRow>& rows) {
    ListRows& list = FLists[kMessagesList];
    FillList(list, rows);
    FitColumns(list);
    if (list.Current < 0 && !list.Ids.empty()) {
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        FFilling = true;
        ::SendMessageW(list.Hwnd, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        ::SendMessageW(list.Hwnd, LVM_SETSELECTIONMARK, 0, 0);
        FFilling = false;
        list.Current = 0;
    }
    ShowMessageText();
}

void Win32PhoneWindow::ShowMessageText() {
    const ListRows& list = FLists[kMessagesList];
    const int row = FocusedRow(list);
    ::SetWindowTextW(FMessageText, row >= 0 ? list.LastCellWhole[static_cast<std::size_t>(row)].c_str() : L"");
}

void Win32PhoneWindow::CurrentChanged(ListRows& list) {
    if (FFilling) return;
    const int row = FocusedRow(list);
    if (row == list.Current) return;
    list.Current = row;
    if (&list == &FLists[kMessagesList]) {
        ShowMessageText();
    } else if (&list == &FLists[static_cast<int>(PhoneTab::Messages)] && FEvents.OnConversationChosen) {
        FEvents.OnConversationChosen(row >= 0 ? list.Ids[static_cast<std::size_t>(row)] : -1);
    }
}

std::vector<int> Win32PhoneWindow::Selected(PhoneTab tab) {
    const ListRows& list = FLists[static_cast<int>(tab)];
    std::vector<int> ids;
    for (int row = -1;;) {
        row = static_cast<int>(::SendMessageW(list.Hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
        if (row < 0 || static_cast<std::size_t>(row) >= list.Ids.size()) break;
        ids.push_back(list.Ids[static_cast<std::size_t>(row)]);
    }
    const int focused = FocusedRow(list);
    if (ids.empty() && focused >= 0) ids.push_back(list.Ids[static_cast<std::size_t>(focused)]);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> Win32PhoneWindow::SelectedMessages() {
    const ListRows& list = FLists[kMessagesList];
    std::vector<int> ids;
    for (int row = -1;;) {
        row = static_cast<int>(::SendMessageW(list.Hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
        if (row < 0 || static_cast<std::size_t>(row) >= list.Ids.size()) break;
        ids.push_back(list.Ids[static_cast<std::size_t>(row)]);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void Win32PhoneWindow::SetStatus(const std::string& text) {
    ::SetWindowTextW(FStatus, OneLine(text).c_str());
}

void Win32PhoneWindow::SetBusy(bool busy) {
    FBusy = busy;
    HWND cancel = ButtonWindow(CancelButton);
    ::ShowWindow(FProgress, busy ? SW_SHOW : SW_HIDE);
    ::ShowWindow(cancel, busy ? SW_SHOW : SW_HIDE);
    for (Button b : {RefreshButton, BackupButton, RestoreButton}) ::EnableWindow(ButtonWindow(b), !busy);
    if (busy) {
        SetProgress(0, 0, {});
        ::SetFocus(cancel);
    } else {
        HWND focus = ::GetFocus();
        if (focus == nullptr || focus == cancel || !::IsWindowVisible(focus) || !::IsWindowEnabled(focus))
            if (Visible()) ::SetFocus(List(CurrentTab()));
    }
    Layout();
}

void Win32PhoneWindow::SetProgress(int position, int max, const std::string& /*label*/) {
    // Without an end, the bar runs to and fro where the system draws it so.
    const LONG_PTR style = ::GetWindowLongPtrW(FProgress, GWL_STYLE);
    const LONG_PTR wanted = max > 0 ? style & ~static_cast<LONG_PTR>(PBS_MARQUEE) : style | PBS_MARQUEE;
    if (wanted != style) ::SetWindowLongPtrW(FProgress, GWL_STYLE, wanted);
    ::SendMessageW(FProgress, PBM_SETMARQUEE, max > 0 ? FALSE : TRUE, 0);
    ::SendMessageW(FProgress, PBM_SETRANGE32, 0, std::max(max, 0));
    if (max > 0) ::SendMessageW(FProgress, PBM_SETPOS, std::clamp(position, 0, max), 0);
}

std::string Win32PhoneWindow::Geometry() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(FHwnd, &placement)) return {};
    const RECT& r = placement.rcNormalPosition;
    const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                           (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
    char text[96];
    std::snprintf(text, sizeof(text), "%ld,%ld,%ld,%ld,%d", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), maximized ? 1 : 0);
    return text;
}

void Win32PhoneWindow::SetGeometry(const std::string& saved) {
    long left = 0, top = 0, width = 0, height = 0;
    int maximized = 0, end = 0;
    if (std::sscanf(saved.c_str(), "%ld,%ld,%ld,%ld,%d%n", &left, &top, &width, &height, &maximized, &end) != 5 ||
        static_cast<std::size_t>(end) != saved.size() || width <= 0 || height <= 0 || width > 100000 ||
        height > 100000 || left < -100000 || left > 100000 || top < -100000 || top > 100000)
        return;
    RECT placed{left, top, left + std::max<long>(width, kMinWidth), top + std::max<long>(height, kMinHeight)};
    // A place remembered on a screen that is gone, or larger than this one, is brought back onto it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (::GetMonitorInfoW(::MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& area = monitor.rcWork;
        const LONG w = std::min(placed.right - placed.left, area.right - area.left);
        const LONG h = std::min(placed.bottom - placed.top, area.bottom - area.top);
        LONG x = placed.left, y = placed.top;
        const POINT centre{x + w / 2, y + h / 2};
        if (!::PtInRect(&area, centre)) {
            x = area.left + (area.right - area.left - w) / 2;
            y = area.top + (area.bottom - area.top - h) / 2;
        }
        placed = {x, y, x + w, y + h};
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ::GetWindowPlacement(FHwnd, &placement);
    placement.flags = 0;
    placement.rcNormalPosition = placed;
    placement.showCmd = Visible() ? (maximized != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL) : SW_HIDE;
    ::SetWindowPlacement(FHwnd, &placement);
    FShowMaximized = maximized != 0;
}

HWND Win32PhoneWindow::DialogOwner() const {
    return ::IsWindowVisible(FHwnd) ? FHwnd : nullptr;
}

std::optional<std::string> Win32PhoneWindow::AskSaveFile(const FileQuestion& question) {
    if (FAnswers.SaveFile) return FAnswers.SaveFile(question);
    return AskFile(DialogOwner(), question, true);
}

std::optional<std::string> Win32PhoneWindow::AskOpenFile(const FileQuestion& question) {
    if (FAnswers.OpenFile) return FAnswers.OpenFile(question);
    return AskFile(DialogOwner(), question, false);
}

std::optional<std::string> Win32PhoneWindow::AskFolder(const FileQuestion& question) {
    if (FAnswers.Folder) return FAnswers.Folder(question);
    return AskFolderOf(DialogOwner(), question);
}

bool Win32PhoneWindow::Confirm(const std::string& text, const std::string& tickText, bool& ticked) {
    if (FAnswers.Confirm) return FAnswers.Confirm(text, tickText, ticked);
    Question question;
    question.Text = WithCrLf(text);
    question.Tick = Utf8ToWide(tickText);
    question.Ticked = ticked;
    question.Font = FFont;
    const bool yes = AskQuestion(DialogOwner(), question) == IDYES;
    if (!tickText.empty()) ticked = question.Ticked;
    return yes;
}

void Win32PhoneWindow::Tell(const std::string& text) {
    if (FAnswers.Tell) return FAnswers.Tell(text);
    HWND owner = DialogOwner();
    ::MessageBoxW(owner, WithCrLf(text).c_str(), kApplicationTitle,
                  MB_OK | MB_ICONINFORMATION | (owner == nullptr ? MB_TASKMODAL : 0));
}

bool Win32PhoneWindow::WriteWholeFile(const std::string& path, const std::string& bytes, std::string& why) {
    // Written beside the target and put in its place when whole: a full disk
    // or a kill leaves the old file, never half a new one.
    const std::wstring target = SystemPath(path);
    const auto slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash + 1);
    wchar_t temporary[MAX_PATH + 16] = {};
    auto fail = [&](DWORD error) {
        why = SystemErrorTextUtf8(error) + " (" + path + ")";
        if (temporary[0] != L'\0') ::DeleteFileW(temporary);
        return false;
    };
    if (::GetTempFileNameW(folder.c_str(), L"kor", 0, temporary) == 0) {
        temporary[0] = L'\0';
        return fail(::GetLastError());
    }
    HANDLE file =
        ::CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    std::size_t done = 0;
    DWORD error = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            error = ::GetLastError();
            break;
        }
        done += written;
    }
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    ::CloseHandle(file);
    if (error != 0) return fail(error);
    if (!::MoveFileExW(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return true;
}

bool Win32PhoneWindow::ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = SystemErrorTextUtf8(::GetLastError()) + " (" + path + ")";
        return false;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        why = SystemErrorTextUtf8(::GetLastError()) + " (" + path + ")";
        ::CloseHandle(file);
        return false;
    }
    if (size.QuadPart >= kLargestRestoreFile) {
        why = "too large (" + path + ")";
        ::CloseHandle(file);
        return false;
    }
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD read = 0;
        if (!::ReadFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &read, nullptr)) {
            why = SystemErrorTextUtf8(::GetLastError()) + " (" + path + ")";
            ::CloseHandle(file);
            return false;
        }
        if (read == 0) break;
        done += read;
    }
    ::CloseHandle(file);
    content.resize(done);
    bytes = std::move(content);
    return true;
}

void Win32PhoneWindow::CopyToClipboard(const std::string& text) {
    const std::wstring wide = WithCrLf(text);
    if (!::OpenClipboard(FHwnd)) return;
    ::EmptyClipboard();
    const std::size_t size = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size)) {
        if (void* to = ::GlobalLock(memory)) {
            std::memcpy(to, wide.c_str(), size);
            ::GlobalUnlock(memory);
            // The clipboard owns it from here; not taken, it is ours to free.
            if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

Win32PhoneWindow::ListRows* Win32PhoneWindow::ListOf(HWND hwnd) {
    for (ListRows& list : FLists)
        if (list.Hwnd == hwnd) return &list;
    return nullptr;
}

void Win32PhoneWindow::OpenCurrent(PhoneTab tab) {
    const ListRows& list = FLists[static_cast<int>(tab)];
    const int row = FocusedRow(list);
    if (row < 0) return;
    if (FEvents.OnOpen) FEvents.OnOpen(tab, list.Ids[static_cast<std::size_t>(row)]);
    if (tab == PhoneTab::Messages) ::SetFocus(Messages());
}

void Win32PhoneWindow::Close() {
    ::ShowWindow(FHwnd, SW_HIDE);
    if (FEvents.OnClosed) FEvents.OnClosed();
}

bool Win32PhoneWindow::TakeKey(MSG& msg) {
    if (msg.message == WM_KEYDOWN) {
        const bool control = ::GetKeyState(VK_CONTROL) < 0;
        const bool shift = ::GetKeyState(VK_SHIFT) < 0;
        HWND focus = ::GetFocus();
        switch (msg.wParam) {
            case VK_RETURN: {
                for (int tab = 0; tab < 3; ++tab) {
                    if (focus != FSearch[tab]) continue;
                    // Enter in the search goes to what it found.
                    ListRows& list = FLists[tab];
                    ::SetFocus(list.Hwnd);
                    if (FocusedRow(list) < 0 && !list.Ids.empty()) {
                        LVITEMW state{};
                        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
                        ::SendMessageW(list.Hwnd, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
                    }
                    return true;
                }
                for (int tab = 0; tab < 3; ++tab) {
                    if (focus != FLists[tab].Hwnd) continue;
                    OpenCurrent(static_cast<PhoneTab>(tab));
                    return true;
                }
                const int id = ::GetDlgCtrlID(focus);
                if (::GetParent(focus) == FHwnd && id >= RefreshButton && id <= CancelButton) {
                    if (::IsWindowEnabled(focus)) ::SendMessageW(focus, BM_CLICK, 0, 0);
                    return true;
                }
                return focus == Messages() || focus == FMessageText;
            }
            case VK_ESCAPE:
                if (FBusy) {
                    if (FEvents.OnCancel) FEvents.OnCancel();
                } else {
                    Close();
                }
                return true;
            case 'F':
                if (!control) break;
                {
                    HWND search = FSearch[static_cast<int>(CurrentTab())];
                    ::SetFocus(search);
                    ::SendMessageW(search, EM_SETSEL, 0, -1);
                }
                return true;
            case 'A': {
                if (!control) break;
                // All of the search's text, or every row of a list that takes more than one.
                if (std::find(std::begin(FSearch), std::end(FSearch), focus) != std::end(FSearch)) {
                    ::SendMessageW(focus, EM_SETSEL, 0, -1);
                    return true;
                }
                const ListRows* list = ListOf(focus);
                if (list == nullptr || list == &FLists[static_cast<int>(PhoneTab::Messages)]) break;
                LVITEMW state{};
                state.stateMask = state.state = LVIS_SELECTED;
                ::SendMessageW(focus, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
                return true;
            }
            case VK_TAB:
                if (control) {
                    ChooseTab(static_cast<PhoneTab>((static_cast<int>(CurrentTab()) + (shift ? 2 : 1)) % 3));
                    return true;
                }
                // The message's text takes every key as a many-line box does; Tab still moves on.
                if (focus == FMessageText) {
                    ::SetFocus(::GetNextDlgTabItem(FHwnd, focus, shift));
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return ::IsDialogMessageW(FHwnd, &msg) != FALSE;
}

void Win32PhoneWindow::Command(int id, int code, HWND control) {
    if (code == EN_CHANGE && id >= kFirstSearchId && id < kFirstSearchId + 3) {
        if (FEvents.OnSearch)
            FEvents.OnSearch(static_cast<PhoneTab>(id - kFirstSearchId), WideToUtf8(win32::WindowText(control)));
        return;
    }
    if (code != BN_CLICKED) return;
    // Copied: a handler may set new events.
    const PhoneWindowEvents events = FEvents;
    switch (id) {
        case RefreshButton:
            if (events.OnRefresh) events.OnRefresh();
            break;
        case CancelButton:
            if (events.OnCancel) events.OnCancel();
            break;
        case ExportSelectionButton:
            if (events.OnExport) events.OnExport(true);
            break;
        case ExportAllButton:
            if (events.OnExport) events.OnExport(false);
            break;
        case BackupButton:
            if (events.OnBackup) events.OnBackup();
            break;
        case RestoreButton:
            if (events.OnRestore) events.OnRestore();
            break;
        case CopyButton:
            if (events.OnCopy) events.OnCopy();
            break;
        case CloseButton:
        case IDCANCEL:
            Close();
            break;
        default:
            break;
    }
}

LRESULT Win32PhoneWindow::Notify(const NMHDR& header) {
    if (header.hwndFrom == FTabs) {
        if (header.code == TCN_SELCHANGE) ShowPage();
        return 0;
    }
    ListRows* list = ListOf(header.hwndFrom);
    if (list == nullptr) return 0;
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
            if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) break;
            item.pszText[0] = L'\0';
            if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= list->Cells.size()) break;
            const auto& cells = list->Cells[static_cast<std::size_t>(item.iItem)];
            if (item.iSubItem >= 0 && static_cast<std::size_t>(item.iSubItem) < cells.size())
                ::lstrcpynW(item.pszText, cells[static_cast<std::size_t>(item.iSubItem)].c_str(), item.cchTextMax);
            break;
        }
        case LVN_GETINFOTIPW: {
            auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(&header));
            if (tip.pszText == nullptr || tip.cchTextMax <= 0 || tip.iItem < 0 ||
                static_cast<std::size_t>(tip.iItem) >= list->Cells.size())
                break;
            std::wstring text;
            const auto& cells = list->Cells[static_cast<std::size_t>(tip.iItem)];
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c].empty()) continue;
                if (!text.empty()) text += L"\r\n";
                if (c < list->Headers.size() && !list->Headers[c].empty()) text += list->Headers[c] + L": ";
                text += cells[c];
            }
            ::lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
            break;
        }
        case LVN_ITEMCHANGED:
        case LVN_ODSTATECHANGED:
            CurrentChanged(*list);
            break;
        case NM_DBLCLK:
            if (list != &FLists[kMessagesList] && reinterpret_cast<const NMITEMACTIVATE*>(&header)->iItem >= 0)
                OpenCurrent(static_cast<PhoneTab>(list - FLists));
            break;
        case NM_RETURN:
            if (list != &FLists[kMessagesList]) OpenCurrent(static_cast<PhoneTab>(list - FLists));
            break;
        default:
            break;
    }
    return 0;
}

LRESULT Win32PhoneWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY:
            return Notify(*reinterpret_cast<const NMHDR*>(lParam));
        case WM_SIZE:
            // Minimized, there is nothing to place; the restore sizes it again.
            if (wParam != SIZE_MINIMIZED) Layout();
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = {kMinWidth, kMinHeight};
            return 0;
        }
        case WM_ACTIVATE:
            // The focus comes back where it was when the user left the window.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus != nullptr && ::IsChild(FHwnd, focus)) FFocusBeforeDeactivation = focus;
            } else if (FFocusBeforeDeactivation != nullptr && ::IsWindowVisible(FFocusBeforeDeactivation) &&
                       ::IsWindowEnabled(FFocusBeforeDeactivation)) {
                ::SetFocus(FFocusBeforeDeactivation);
                return 0;
            }
            break;
        case WM_CLOSE:
            Close();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(FHwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Win32PhoneWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<Win32PhoneWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->FHwnd = hwnd;
    }
    auto* self = reinterpret_cast<Win32PhoneWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FHwnd = nullptr;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->Handle(msg, wParam, lParam);
}

}  // namespace korvane
