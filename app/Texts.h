#pragma once
// The program's user-facing texts, in UTF-8 as the window services take them.
// Paths that go into them are Windows-1251 and are converted where they are
// joined (see Unit1).

namespace korvane::texts {

inline constexpr const char* kTitle = "Korvane";
// Line feed first, then carriage return: the order the notice has always had.
inline constexpr const char* kPhoneFound = "Телефон найден!\n\rИдёт чтение файлов...";
inline constexpr const char* kFileSystemReady = "Файловая система готова!";
inline constexpr const char* kPhoneRemoved = "Телефон отключен!";
inline constexpr const char* kOneFileAtATime = "Можно копировать только один файл в одно время!";
inline constexpr const char* kCannotDelete = "Не могу удалить каталог: ";
inline constexpr const char* kNotCopied = "Файл не скопирован: ";
// Two numbers in kB, fixed notation, no decimals, at least two characters wide.
inline constexpr const char* kCopyProgress = "Копирование файла %2.f/%2.f kB";

}  // namespace korvane::texts
