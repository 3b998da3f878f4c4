/*
 * Gives each test its own folder under the temp directory: the constructor clears and creates it,
 * the destructor deletes it with its contents, and the path is kept in Windows-1251 in between.
 */
#include "Win32TestSupport.h"

#include <windows.h>

#include <atomic>

#include "platform/Cp1251.h"
#include "platform/win32/Win32Text.h"

namespace korvane::test {

namespace {

// Empties the folder first, subfolders included, because RemoveDirectoryW accepts only an empty
// one.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            // The attributes were reset just before because DeleteFileW refuses read-only files.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                ::DeleteFileW(full.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::string Ansi(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

ScratchFolder::ScratchFolder(bool cyrillic) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = temp;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // The process id separates parallel runs, the counter separates folders within one run.
    folder += (cyrillic ? L"\\korvane-проба-" : L"\\korvane-scratch-") + std::to_wstring(::GetCurrentProcessId()) +
              L"-" + std::to_wstring(counter++);
    RemoveTree(folder);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    FPath = WideToAnsi(folder);
}

ScratchFolder::~ScratchFolder() {
    RemoveTree(AnsiToWide(FPath));
}

}  // namespace korvane::test
