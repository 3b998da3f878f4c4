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

// The Phone window (contacts, messages and calendar) and its tray menu entries.
// The tray menu's entry that opens the Phone window.
inline constexpr const char* kPhoneMenu = "Телефон…";
// The tray menu's entry for the whole-phone backup.
inline constexpr const char* kBackupMenu = "Резервная копия телефона…";
// The tray menu's entry that ends the program, with the teardown of an unplug.
inline constexpr const char* kQuitMenu = "Выход";
// The Phone window's caption.
inline constexpr const char* kPhoneCaption = "Телефон";
inline constexpr const char* kTabContacts = "Контакты";
inline constexpr const char* kTabMessages = "Сообщения";
inline constexpr const char* kTabCalendar = "Календарь";
// Column headers of the Phone window.
inline constexpr const char* kColName = "Имя";
inline constexpr const char* kColNumbers = "Номера";
inline constexpr const char* kColEmail = "Эл. почта";
inline constexpr const char* kColMemory = "Память";
inline constexpr const char* kColWith = "Собеседник";
inline constexpr const char* kColCount = "Сообщений";
inline constexpr const char* kColLast = "Последнее";
inline constexpr const char* kColPhoneTime = "Время на телефоне";
inline constexpr const char* kColComputerTime = "Время на компьютере";
inline constexpr const char* kColState = "Состояние";
inline constexpr const char* kColText = "Текст";
inline constexpr const char* kColStart = "Начало";
inline constexpr const char* kColEvent = "Событие";
inline constexpr const char* kColDuration = "Длительность";
inline constexpr const char* kColRepeat = "Повтор";
inline constexpr const char* kColAlarm = "Будильник";
inline constexpr const char* kColNext = "Следующее";
inline constexpr const char* kSearchHint = "Поиск (Ctrl+F)";
// Buttons of the Phone window.
inline constexpr const char* kRefresh = "Обновить";
inline constexpr const char* kCancel = "Отмена";
inline constexpr const char* kExportSelection = "Экспорт выбранного…";
inline constexpr const char* kExportAll = "Экспорт всего…";
inline constexpr const char* kBackupButton = "Резервная копия…";
inline constexpr const char* kRestoreContacts = "Восстановить контакты…";
inline constexpr const char* kCopy = "Копировать";
inline constexpr const char* kClose = "Закрыть";
// The memory a contact is in.
inline constexpr const char* kMemoryPhone = "телефон";
inline constexpr const char* kMemorySim = "SIM";
// The kinds of a contact's number.
inline constexpr const char* kKindWork = "рабочий";
inline constexpr const char* kKindHome = "домашний";
inline constexpr const char* kKindMain = "основной";
inline constexpr const char* kKindMobile = "мобильный";
inline constexpr const char* kKindFax = "факс";
inline constexpr const char* kKindPager = "пейджер";
inline constexpr const char* kKindMailingList = "список рассылки";
inline constexpr const char* kKindGeneral = "общий";
// The state of a message.
inline constexpr const char* kStateUnread = "не прочитано";
inline constexpr const char* kStateRead = "прочитано";
inline constexpr const char* kStateUnsent = "не отправлено";
inline constexpr const char* kStateSent = "отправлено";
inline constexpr const char* kReceived = "входящее";
inline constexpr const char* kSentDirection = "исходящее";
// A long message some of whose parts never arrived: their numbers follow.
inline constexpr const char* kPartsMissing = "нет частей: ";
// The repeats of a calendar event.
inline constexpr const char* kRepeatNone = "нет";
inline constexpr const char* kRepeatDaily = "каждый день";
inline constexpr const char* kRepeatWeekly = "каждую неделю";
inline constexpr const char* kRepeatMonthlyDate = "ежемесячно, в это число";
inline constexpr const char* kRepeatMonthlyWeekday = "ежемесячно, в этот день недели";
inline constexpr const char* kRepeatYearly = "каждый год";
inline constexpr const char* kAllDay = "весь день";
// Follows a duration in minutes.
inline constexpr const char* kMinutes = " мин";
// The Phone window's status line.
inline constexpr const char* kReading = "Чтение телефона…";
// After a read: the counts follow, in this order.
inline constexpr const char* kReadDone = "Прочитано. Контактов: ";
inline constexpr const char* kReadMessages = ", сообщений: ";
inline constexpr const char* kReadEvents = ", событий: ";
// What was odd in what the phone sent: the count follows.
inline constexpr const char* kReadNotes = ". Замечаний: ";
inline constexpr const char* kReadStopped = "Чтение отменено; показано прочитанное ранее.";
inline constexpr const char* kReadStoppedEmpty = "Чтение отменено.";
// A restore answered No or stopped, and a stopped backup.
inline constexpr const char* kRestoreStopped =
    "Запись контактов отменена; в телефоне записано только то, что уже было записано.";
inline constexpr const char* kBackupStopped = "Резервная копия отменена; записанное ранее сохранено.";
// Why follows.
inline constexpr const char* kReadFailed = "Не удалось прочитать телефон: ";
inline constexpr const char* kNoPhone = "Телефон не подключён.";
inline constexpr const char* kPhoneBusy = "Телефон занят копированием файлов; повторите, когда копирование закончится.";
// A file's name follows.
inline constexpr const char* kExported = "Сохранено в ";
// Why follows.
inline constexpr const char* kNotWritten = "Файл не записан: ";
inline constexpr const char* kNothingSelected = "Ничего не выбрано.";
inline constexpr const char* kCopied = "Скопировано в буфер обмена.";
// File choosers' titles.
inline constexpr const char* kExportContactsTitle = "Сохранить контакты";
inline constexpr const char* kExportMessagesTitle = "Сохранить сообщения";
inline constexpr const char* kExportCalendarTitle = "Сохранить календарь";
inline constexpr const char* kRestoreTitle = "Контакты для записи в телефон";
inline constexpr const char* kBackupTitle = "Папка для резервной копии";
// File kinds offered by the choosers.
inline constexpr const char* kFilterVcard = "Визитные карточки vCard (*.vcf)";
inline constexpr const char* kFilterMessagesXml = "Сообщения в XML (*.xml)";
inline constexpr const char* kFilterText = "Текст (*.txt)";
inline constexpr const char* kFilterIcs = "Календарь iCalendar (*.ics)";
// Followed by one line per change.
inline constexpr const char* kRestorePlan = "В телефон будет записано:";
inline constexpr const char* kRestoreNothing = "Записывать нечего: все карточки уже есть в телефоне.";
inline constexpr const char* kRestoreReplace = "Заменять существующие записи";
inline constexpr const char* kRestoreDone = "Контакты записаны в телефон. Нажмите «Обновить», чтобы увидеть их.";
// Why follows.
inline constexpr const char* kRestoreFailed = "Контакты не записаны: ";
// The copy window's caption during a backup.
inline constexpr const char* kBackupCaption = "Резервная копия";
// The folder follows.
inline constexpr const char* kBackupDone = "Резервная копия готова: ";
// Why follows.
inline constexpr const char* kBackupFailed = "Резервная копия не удалась: ";
// The phone's mode, said in the status line.
inline constexpr const char* kToModem = "Телефон переводится в режим модема для чтения данных…";
inline constexpr const char* kToP2K = "Телефон возвращается в режим P2K…";
inline constexpr const char* kBackInP2K = "Телефон снова в режиме P2K.";
inline constexpr const char* kNotBack = "Телефон не вернулся в режим P2K: отключите его и подключите снова.";
inline constexpr const char* kReadingContacts = "Чтение контактов";
inline constexpr const char* kReadingMessages = "Чтение сообщений";
inline constexpr const char* kReadingCalendar = "Чтение календаря";
// The files part of a backup: the volume and the files done of all follow.
inline constexpr const char* kBackingUpFiles = "Копирование файлов телефона";
inline constexpr const char* kFilesNeedMirror =
    "файлы телефона не скопированы: телефон не в режиме P2K или его файлы ещё не прочитаны; повторите, когда "
    "файловая система будет готова";
// After the backup's status: what it holds.
inline constexpr const char* kBackupCounts = " Скопировано файлов: %d, контактов: %d, сообщений: %d, событий: %d.";

inline constexpr const char* kPhoneTranslated[] = {
    kPhoneMenu,
    kBackupMenu,
    kQuitMenu,
    kRestoreStopped,
    kBackupStopped,
    kPhoneCaption,
    kTabContacts,
    kTabMessages,
    kTabCalendar,
    kColName,
    kColNumbers,
    kColEmail,
    kColMemory,
    kColWith,
    kColCount,
    kColLast,
    kColPhoneTime,
    kColComputerTime,
    kColState,
    kColText,
    kColStart,
    kColEvent,
    kColDuration,
    kColRepeat,
    kColAlarm,
    kColNext,
    kSearchHint,
    kRefresh,
    kCancel,
    kExportSelection,
    kExportAll,
    kBackupButton,
    kRestoreContacts,
    kCopy,
    kClose,
    kMemoryPhone,
    kMemorySim,
    kKindWork,
    kKindHome,
    kKindMain,
    kKindMobile,
    kKindFax,
    kKindPager,
    kKindMailingList,
    kKindGeneral,
    kStateUnread,
    kStateRead,
    kStateUnsent,
    kStateSent,
    kReceived,
    kSentDirection,
    kPartsMissing,
    kRepeatNone,
    kRepeatDaily,
    kRepeatWeekly,
    kRepeatMonthlyDate,
    kRepeatMonthlyWeekday,
    kRepeatYearly,
    kAllDay,
    kMinutes,
    kReading,
    kReadDone,
    kReadMessages,
    kReadEvents,
    kReadNotes,
    kReadStopped,
    kReadStoppedEmpty,
    kReadFailed,
    kNoPhone,
    kPhoneBusy,
    kExported,
    kNotWritten,
    kNothingSelected,
    kCopied,
    kExportContactsTitle,
    kExportMessagesTitle,
    kExportCalendarTitle,
    kRestoreTitle,
    kBackupTitle,
    kFilterVcard,
    kFilterMessagesXml,
    kFilterText,
    kFilterIcs,
    kRestorePlan,
    kRestoreNothing,
    kRestoreReplace,
    kRestoreDone,
    kRestoreFailed,
    kBackupCaption,
    kBackupDone,
    kBackupFailed,
    kToModem,
    kToP2K,
    kBackInP2K,
    kNotBack,
    kReadingContacts,
    kReadingMessages,
    kReadingCalendar,
    kBackingUpFiles,
    kFilesNeedMirror,
    kBackupCounts,
};

}  // namespace korvane::texts
