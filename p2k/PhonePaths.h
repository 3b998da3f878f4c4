#pragma once
// Phone paths as users type them and as the phone takes them: "/a/mobile/sun.jpg",
// a volume (a slash and a letter: /a, /b, /c, /e ...) and levels separated by '/', in Windows-1251 on the
// phone. Every tool that turns a user's or a host's name into a phone path
// checks it here first, so a path the phone would refuse or misread never
// reaches it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The longest phone path the phone takes, in Windows-1251 bytes.
inline constexpr std::size_t kPhonePathMaxLength = 255;

enum class PhonePathProblem {
    None,
    Empty,               // nothing given
    NoVolume,            // not under a volume (a slash and one lowercase letter)
    EmptyLevel,          // "//" inside the path
    DotLevel,            // a level "." or ".."
    BadCharacter,        // a control character or one of \ : * ? " < > |
    TrailingBlankOrDot,  // a level ending in a blank or a dot, which the phone does not keep
    NotCp1251,           // a character Windows-1251 lacks
    TooLong,             // longer than kPhonePathMaxLength bytes on the phone
    VolumeOnly,          // a volume where a file or folder below it is needed
};

struct PhonePath {
    PhonePathProblem Problem = PhonePathProblem::None;
    std::string Path;  // Windows-1251, without a trailing '/', when Problem is None
};

// Checks a phone path typed in UTF-8 and gives its Windows-1251 form. One
// trailing '/' is allowed and dropped. A bare volume ("/a") passes only when
// allowVolume is true.
PhonePath CheckPhonePathUtf8(std::string_view utf8, bool allowVolume);
// The same for a path already in Windows-1251 (a name the phone listed, or
// one joined from checked parts).
PhonePath CheckPhonePath(std::string_view cp1251, bool allowVolume);
// Whether one level (a file or folder name, Windows-1251) may stand in a phone
// path: not empty, ".", "..", not ending in a blank or a dot, and without the
// characters refused above.
bool IsPhoneNameLevel(std::string_view name);

// An English sentence about the problem, naming the path as given.
std::string DescribePhonePathProblem(PhonePathProblem problem, std::string_view pathAsGiven);

// "/a/x/y" -> {"/a", "x", "y"}; the path must have passed the check.
std::vector<std::string> SplitPhonePath(std::string_view path);
// "/a/x" + "y" -> "/a/x/y".
std::string JoinPhonePath(std::string_view folder, std::string_view name);
// "/a/x/y" -> "/a/x"; a volume's parent is empty.
std::string PhoneParent(std::string_view path);
// "/a/x/y" -> "y"; a volume's name is itself ("/a").
std::string PhoneBaseName(std::string_view path);
// True when `path` lies inside `folder` (Windows-1251 letters compared
// without regard to case, as the phone does) and gives the part after
// "folder/" in `relative`.
bool PhonePathInside(std::string_view path, std::string_view folder, std::string* relative);

}  // namespace korvane
