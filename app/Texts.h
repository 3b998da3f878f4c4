#pragma once
// The program's user-facing texts, in UTF-8 as the window services take them.
// Paths that go into them are Windows-1251 and are converted where they are
// joined (see Unit1 and MirrorTeardown).

namespace korvane::texts {

inline constexpr const char* kTitle = "Korvane";
// Line feed first, then carriage return: the order the notice has always had.
inline constexpr const char* kPhoneFound = "Телефон найден!\n\rИдёт чтение файлов...";
inline constexpr const char* kFileSystemReady = "Файловая система готова!";
inline constexpr const char* kPhoneRemoved = "Телефон отключен!";
// A phone on the bus that stopped answering, and that resets did not bring
// back: its mirror goes as at an unplug.
inline constexpr const char* kPhoneSilent = "Телефон перестал отвечать! Отключите его и подключите снова.";
inline constexpr const char* kOneFileAtATime = "Можно копировать только один файл в одно время!";
inline constexpr const char* kCannotDelete = "Не могу удалить каталог: ";
inline constexpr const char* kNotCopied = "Файл не скопирован: ";
// A file the phone cannot hold under its name: the path follows, then one
// of the reasons (a character follows the first).
inline constexpr const char* kCannotBeStored = "Файл не может храниться на телефоне: ";
inline constexpr const char* kNameHas = " — в его имени есть знак ";
inline constexpr const char* kPathTooLong = " — его путь на телефоне длиннее 255 знаков";
inline constexpr const char* kNameRefused = " — такое имя телефон не принимает";
// After the not-copied notice of a file written through the served files:
// where its content is kept (a path follows), or where it could not be.
inline constexpr const char* kKeptAt = "; его содержимое сохранено: ";
inline constexpr const char* kNotKeptAt = "; его содержимое не удалось сохранить: ";
// After the not-copied notice: the phone said it has less room than the file needs.
inline constexpr const char* kNoRoom = " — на телефоне не хватает места";
// The build could not keep its promise: what went wrong, in place of the
// ready notice.
inline constexpr const char* kNoDrivesFolder =
    "Папки drives нет в рабочей папке программы: файлы телефона показать негде!";
inline constexpr const char* kMirrorNotWritten =
    "Не все файлы телефона удалось записать в папку drives (нет места, прав на запись или имя не годится)!";
inline constexpr const char* kNotWatching =
    "Система не даёт следить за папками телефона: новые файлы не попадут на телефон!";
// The phone did not give the whole list of a volume's files: the volumes
// follow the text (several joined by ", "). Or it did not say its volumes.
inline constexpr const char* kListingFailed = "Не удалось прочитать список файлов телефона: ";
inline constexpr const char* kVolumesNotRead = "Не удалось прочитать список томов телефона!";
// Files of the user that did not reach the phone, kept at a teardown: the
// folder in drives they go to, and the notice (count, then the folder).
inline constexpr const char* kKeptFolderName = "не-скопировано";
inline constexpr const char* kKeptFiles = "Не попали на телефон и сохранены файлы: ";
inline constexpr const char* kKeptWhere = ", в папке ";
// What uploads cut off by a kill or an unplug had left on the phone, removed
// at the next connection: the phone names follow (joined by ", ").
inline constexpr const char* kPartsRemoved = "С телефона удалены недокопированные части файлов: ";
// A phone on the bus that this user cannot open: why follows (no access to
// its device, another program holding it) with what to do.
inline constexpr const char* kPhoneWillNotOpen = "Телефон подключён, но открыть его не удалось: ";
// Two numbers in kB, fixed notation, no decimals, at least two characters wide.
inline constexpr const char* kCopyProgress = "Копирование файла %2.f/%2.f kB";
// The copy window: its caption, and its line before the first file.
inline constexpr const char* kCopyCaption = "Копирование";
inline constexpr const char* kCopyLabel = "Копирование файла: ";

// The desktop: the phone's volumes in the file manager's side bar ("Телефон /a"),
// and the notice of a second start.
inline constexpr const char* kPlacePrefix = "Телефон ";
inline constexpr const char* kAlreadyRunning = "Korvane уже запущен.";
// The tray menu of a run with the emulated phone.
inline constexpr const char* kUnplugEmulated = "Отключить эмулируемый телефон";
inline constexpr const char* kPlugEmulated = "Подключить эмулируемый телефон";

// Every text above, each shown in the user's language (app/Language.h, po/).
// Not among them: the title and the kept files' folder, names that stay the
// same in every language, so the folder is where the help and the manual
// pages say whichever language the notice was in.
inline constexpr const char* kTranslated[] = {
    kPhoneFound,     kFileSystemReady, kPhoneRemoved,   kPhoneSilent,      kOneFileAtATime,   kCannotDelete,
    kNotCopied,      kCannotBeStored,  kNameHas,        kPathTooLong,      kNameRefused,      kKeptAt,
    kNotKeptAt,      kNoRoom,          kNoDrivesFolder, kMirrorNotWritten, kNotWatching,      kListingFailed,
    kVolumesNotRead, kKeptFiles,       kKeptWhere,      kPartsRemoved,     kPhoneWillNotOpen, kCopyProgress,
    kCopyCaption,    kCopyLabel,       kPlacePrefix,    kAlreadyRunning,   kUnplugEmulated,   kPlugEmulated,
};

}  // namespace korvane::texts
