#include "platform/win32/Win32FileSystem.h"

// clang-format off
#include <windows.h>
#include <winioctl.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/Win32DosDevices.h"
#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace {

std::string LastErrorText() {
    return SystemErrorText(::GetLastError());
}

class Win32OutputFile : public IOutputFile {
public:
    Win32OutputFile(HANDLE file, std::string path) : FFile(file), FPath(std::move(path)) {
        // A placeholder's filler is a hole where the file system allows it.
        DWORD returned = 0;
        FSparse = ::DeviceIoControl(FFile.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
    }

    void Write(std::span<const std::uint8_t> data) override {
        while (!data.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
            DWORD written = 0;
            if (!FFile.Valid() || !::WriteFile(FFile.Get(), data.data(), chunk, &written, nullptr) || written == 0)
                throw FileError("Write error on \"" + FPath + "\". " + LastErrorText());
            data = data.subspan(written);
        }
    }

    void WriteZeros(std::uint64_t n) override {
        if (n == 0) return;
        if (FSparse) {
            LARGE_INTEGER distance;
            distance.QuadPart = static_cast<LONGLONG>(n);
            if (::SetFilePointerEx(FFile.Get(), distance, nullptr, FILE_CURRENT) && ::SetEndOfFile(FFile.Get())) return;
            throw FileError("Write error on \"" + FPath + "\". " + LastErrorText());
        }
        static const std::vector<std::uint8_t> zeros(64 * 1024, 0);
        while (n > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, zeros.size()));
            Write(std::span(zeros.data(), chunk));
            n -= chunk;
        }
    }

    void Close() override {
        if (!FFile.Valid()) return;
        if (!::CloseHandle(FFile.Release())) throw FileError("Write error on \"" + FPath + "\". " + LastErrorText());
    }

private:
    win32::OwnedHandle FFile;
    std::string FPath;
    bool FSparse = false;
};

class Win32FileSearch : public IFileSearch {
public:
    Win32FileSearch(HANDLE find, std::uint32_t excluded) : FFind(find), FExcluded(excluded) {}
    ~Win32FileSearch() override { ::FindClose(FFind); }
    Win32FileSearch(const Win32FileSearch&) = delete;
    Win32FileSearch& operator=(const Win32FileSearch&) = delete;

    bool FindNextFileA(FindEntry& entry) override {
        WIN32_FIND_DATAW data;
        while (::FindNextFileW(FFind, &data)) {
            if (Accept(data, entry)) return true;
        }
        return false;
    }

    bool Accept(const WIN32_FIND_DATAW& data, FindEntry& entry) const {
        if ((data.dwFileAttributes & FExcluded) != 0) return false;
        entry.Name = WideToPath(data.cFileName);
        entry.Attributes = data.dwFileAttributes;
        return true;
    }

private:
    HANDLE FFind;
    std::uint32_t FExcluded;
};

class Win32InputStream : public IInputStream {
public:
    explicit Win32InputStream(HANDLE file) : FFile(file) {}
    std::int64_t Size() override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(FFile.Get(), &size)) return 0;
        return size.QuadPart;
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        if (!::ReadFile(FFile.Get(), buffer.data(), want, &read, nullptr)) return 0;
        return read;
    }

private:
    win32::OwnedHandle FFile;
};

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file under a temporary name beside its target, moved into place by Commit.
class Win32PendingFile : public IPendingFile {
public:
    Win32PendingFile(HANDLE file, std::wstring targetPath, std::string path, bool replace)
        : FFile(file), FTargetPath(std::move(targetPath)), FPath(std::move(path)), FReplace(replace) {}
    ~Win32PendingFile() override {
        if (FCommitted || !FFile.Valid()) return;
        // Deleted through the handle: by name, once closed, it could already
        // be another run's new temporary.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(FFile.Get(), FileDispositionInfo, &disposition, sizeof disposition);
        ::CloseHandle(FFile.Release());
    }
    Win32PendingFile(const Win32PendingFile&) = delete;
    Win32PendingFile& operator=(const Win32PendingFile&) = delete;

    void Write(std::span<const std::uint8_t> data) override {
        while (!data.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
            DWORD written = 0;
            if (!FFile.Valid() || !::WriteFile(FFile.Get(), data.data(), chunk, &written, nullptr) || written == 0)
                throw FileError("Write error on \"" + FPath + "\". " + LastErrorText());
            data = data.subspan(written);
        }
    }

    void Commit() override {
        if (!FFile.Valid()) throw FileError("Write error on \"" + FPath + "\". Not open");
        // The bytes reach the disk before the name does.
        if (!::FlushFileBuffers(FFile.Get())) throw FileError("Write error on \"" + FPath + "\". " + LastErrorText());
        // The hidden mark is for the temporary name only.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(FFile.Get(), FileBasicInfo, &basic, sizeof basic);
        // Renamed through the still unshared handle: closed first, it could
        // be taken for a leftover and replaced by another run's temporary.
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + FTargetPath.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FReplace ? TRUE : FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(FTargetPath.size() * sizeof(wchar_t));
        std::copy(FTargetPath.begin(), FTargetPath.end(), rename->FileName);
        if (!::SetFileInformationByHandle(FFile.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
            throw FileError("Cannot create file \"" + FPath + "\". " + LastErrorText());
        FCommitted = true;
        ::CloseHandle(FFile.Release());
    }

private:
    win32::OwnedHandle FFile;
    std::wstring FTargetPath;
    std::string FPath;
    bool FReplace;
    bool FCommitted = false;
};

// The temporary's name follows from the target's name alone, so the next
// download of the same target knows what a killed run left. A name too long
// to take the marks keeps its head and gets a hash of the whole in place of
// its tail, never cut inside a surrogate pair.
std::wstring PendingName(const std::wstring& name) {
    constexpr std::size_t kLongest = 200;
    if (name.size() <= kLongest) return L"~" + name + L".korvane-part";
    std::size_t cut = kLongest;
    if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the UTF-16 units
    for (const wchar_t c : name) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t hex[17];
    std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"~" + name.substr(0, cut) + L"~" + hex + L".korvane-part";
}

// Removes what a killed download left under the temporary name: a plain file
// that no one has open (a live download holds its temporary unshared). The
// file is deleted through the handle that was checked. Anything else stays;
// false then, with the system's reason.
bool RemoveLeftover(const std::wstring& temp, std::string& why) {
    HANDLE h = ::CreateFileW(temp.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        why = SystemErrorText(error);
        return false;
    }
    win32::OwnedHandle file(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file.Get(), &info)) {
        why = LastErrorText();
        return false;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        why = SystemErrorText(ERROR_FILE_EXISTS);
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition)) {
        why = LastErrorText();
        return false;
    }
    return true;
}

}  // namespace

std::string Win32FileSystem::GetCurrentDirectoryA() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buffer(n, L'\0');
    const DWORD m = ::GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(m);
    // A drive root comes with its backslash ("C:\"); every other folder without.
    if (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
    if (buffer.size() == 3 && buffer.back() == L'\\') buffer.pop_back();
    return WideToPath(buffer);
}

bool Win32FileSystem::CreateDirectoryA(const std::string& path) {
    return ::CreateDirectoryW(PathToWide(HostPath(path)).c_str(), nullptr) != 0;
}

bool Win32FileSystem::ForceDirectories(const std::string& path) {
    const std::string host = HostPath(path);
    if (host != path) {
        // Through a drive letter only the folders inside its target are made:
        // a letter whose folder is missing leads nowhere.
        const auto target = FDosDevices->DefinedTarget(path.substr(0, 2));
        if (!IsFolder(PathToWide(*target))) return false;
    }
    std::wstring dir = PathToWide(host);
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    if (dir.empty()) return false;
    if (dir.size() < 3 || IsFolder(dir)) return true;
    const auto slash = dir.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0) {
        const std::wstring parent = dir.substr(0, slash + 1);
        // "x:\" is a root, not a folder to create.
        if (!(parent.size() == 3 && parent[1] == L':') && !ForceDirectories(WideToPath(parent))) return false;
    }
    return ::CreateDirectoryW(dir.c_str(), nullptr) != 0 || IsFolder(dir);
}

std::unique_ptr<IOutputFile> Win32FileSystem::CreateForWrite(const std::string& path) {
    HANDLE h = ::CreateFileW(PathToWide(HostPath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError("Cannot create file \"" + path + "\". " + LastErrorText());
    return std::make_unique<Win32OutputFile>(h, path);
}

std::unique_ptr<IPendingFile> Win32FileSystem::CreatePendingFile(const std::string& path, bool replace) {
    const std::wstring target = PathToWide(HostPath(path));
    const auto fail = [&path](const std::string& why) {
        return FileError("Cannot create file \"" + path + "\". " + why);
    };
    const auto slash = target.find_last_of(L"\\/");
    if (target.empty() || slash == target.size() - 1) throw fail("No file name");
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
        if (!replace) throw fail("The file exists");
        if (existing & FILE_ATTRIBUTE_DIRECTORY) throw fail("It is a folder");
    }
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : target.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    if (!IsFolder(folder)) throw fail("The folder does not exist");
    // A hidden name beside the target, so the move never crosses volumes.
    const std::wstring temp = (slash == std::wstring::npos ? std::wstring() : folder) + PendingName(name);
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Unshared while the download lives: that tells it from a leftover.
        HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32PendingFile>(h, target, path, replace);
        if (::GetLastError() != ERROR_FILE_EXISTS) throw fail(LastErrorText());
        std::string why;
        if (!RemoveLeftover(temp, why)) throw fail(why);
    }
    throw fail(SystemErrorText(ERROR_SHARING_VIOLATION));
}

namespace {

// A device or a pipe as a destination: the bytes go straight into it; there
// is nothing to put in place.
class Win32DeviceDestination : public IPendingFile {
public:
    Win32DeviceDestination(HANDLE device, std::string path) : FDevice(device, path) {}
    void Write(std::span<const std::uint8_t> data) override { FDevice.Write(data); }
    void Commit() override { FDevice.Close(); }

private:
    Win32OutputFile FDevice;
};

}  // namespace

std::unique_ptr<IPendingFile> Win32FileSystem::CreateDestination(const std::string& path, bool replace,
                                                                 bool throughLinks) {
    const std::wstring target = PathToWide(HostPath(path));
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    const bool maybeDevice = existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (maybeDevice && (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
        // Opening an existing name changes nothing in it; only its type is asked.
        HANDLE h = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const DWORD type = ::GetFileType(h);
            if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
                if (!replace) {
                    ::CloseHandle(h);
                    throw FileError("Cannot create file \"" + path + "\". The file exists", "The file exists");
                }
                return std::make_unique<Win32DeviceDestination>(h, path);
            }
            ::CloseHandle(h);
        }
    }
    return IFileSystem::CreateDestination(path, replace, throughLinks);
}

std::unique_ptr<IFileSearch> Win32FileSystem::FindFirstFileA(const std::string& pattern, std::uint32_t attributeMask,
                                                             FindEntry& first) {
    // As the toolkit's search does: hidden, system, volume-label and folder
    // entries are reported only when the mask asks for them.
    const std::uint32_t excluded = ~attributeMask & (kFileAttributeHidden | kFileAttributeSystem |
                                                     kFileAttributeVolumeLabel | kFileAttributeDirectory);
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(PathToWide(HostPath(pattern)).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    auto search = std::make_unique<Win32FileSearch>(find, excluded);
    if (search->Accept(data, first) || search->FindNextFileA(first)) return search;
    return nullptr;
}

std::optional<std::uint32_t> Win32FileSystem::GetFileAttributesA(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(PathToWide(HostPath(path)).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return a;
}

bool Win32FileSystem::SetFileAttributesA(const std::string& path, std::uint32_t attributes) {
    return ::SetFileAttributesW(PathToWide(HostPath(path)).c_str(), attributes) != 0;
}

bool Win32FileSystem::DeleteFileA(const std::string& path) {
    return ::DeleteFileW(PathToWide(HostPath(path)).c_str()) != 0;
}

bool Win32FileSystem::RemoveDirectoryA(const std::string& path) {
    return ::RemoveDirectoryW(PathToWide(HostPath(path)).c_str()) != 0;
}

std::unique_ptr<IInputStream> Win32FileSystem::OpenReadUnshared(const std::string& path) {
    HANDLE h = ::CreateFileW(PathToWide(HostPath(path)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError("Cannot open file \"" + path + "\". " + LastErrorText());
    return std::make_unique<Win32InputStream>(h);
}

std::string Win32FileSystem::HostPath(const std::string& path) const {
    // The program's mirror paths carry lower-case letters (x:\mobile\sun.jpg);
    // the system reports real paths with upper-case ones (Z:\work under Wine,
    // whose z: is the host's root), and those stay as they are.
    if (FDosDevices == nullptr || path.size() < 2 || path[1] != ':' || path[0] < 'a' || path[0] > 'z') return path;
    const auto target = FDosDevices->DefinedTarget(path.substr(0, 2));
    if (!target || target->empty()) return path;
    std::string rest = path.substr(2);
    if (!rest.empty() && rest.front() == '\\' && target->back() == '\\') rest.erase(0, 1);
    return *target + rest;
}

std::string Win32FileSystem::ResolvePath(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return path;
    const std::string mapped = HostPath(path);
    if (mapped != path) return mapped;
    const std::string letter = path.substr(0, 2);
    for (const auto& definition : Win32DosDevices::QueryDosDeviceA(letter)) {
        // "\??\C:\...\drives\a\" made by the mirror, or its raw form "C:\...\drives\a\".
        std::string target = definition;
        if (target.rfind("\\??\\", 0) == 0) target.erase(0, 4);
        if (target.size() < 3 || target[1] != ':' || target[2] != '\\') break;
        std::string rest = path.substr(2);
        if (!rest.empty() && rest.front() == '\\' && target.back() == '\\') rest.erase(0, 1);
        return target + rest;
    }
    return path;
}

namespace {

// The entry itself (a link or junction is not followed), opened for its
// information only, sharing everything so no other program is disturbed.
bool EntryInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    win32::OwnedHandle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    if (!h.Valid()) return false;
    return ::GetFileInformationByHandle(h.Get(), &info) != 0;
}

}  // namespace

std::optional<FileIdentity> Win32FileSystem::GetFileIdentity(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!EntryInformation(PathToWide(HostPath(path)), info)) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    FileIdentity id;
    id.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.Volume = info.dwVolumeSerialNumber;
    id.Index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.Modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
    return id;
}

std::optional<std::uint64_t> Win32FileSystem::GetMountId(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!EntryInformation(PathToWide(HostPath(path)), info)) return std::nullopt;
    return info.dwVolumeSerialNumber;
}

bool Win32FileSystem::HasEntry(const std::string& folder, const std::string& name) {
    // A Windows name never holds a separator, so such a name is no entry.
    if (name.empty() || name.find_first_of("\\/") != std::string::npos || name == "." || name == "..") return false;
    std::string full = HostPath(folder);
    if (!full.empty() && full.back() != '\\') full += '\\';
    return ::GetFileAttributesW(PathToWide(full + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::MoveFileA(const std::string& from, const std::string& to) {
    const std::wstring source = PathToWide(HostPath(from));
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    // Without MOVEFILE_COPY_ALLOWED: the file stays on its volume, and an
    // existing target is never replaced.
    return ::MoveFileExW(source.c_str(), PathToWide(HostPath(to)).c_str(), 0) != 0;
}

}  // namespace korvane
