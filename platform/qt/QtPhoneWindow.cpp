#include "platform/qt/QtPhoneWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/QtWindows.h"

namespace korvane::qt {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

constexpr int kIdRole = Qt::UserRole;

QTreeWidget* MakeList(QWidget* parent, const char* name) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    return list;
}

QLineEdit* MakeSearch(QWidget* parent, const char* name) {
    auto* search = new QLineEdit(parent);
    search->setObjectName(name);
    search->setClearButtonEnabled(true);
    return search;
}

QString Filters(const std::vector<std::string>& filters) {
    QStringList list;
    for (const auto& f : filters) list << FromUtf8(f);
    return list.join(";;");
}

QWidget* DialogParent(PhoneForm* form) {
    return form->isVisible() ? form : nullptr;
}

}  // namespace

PhoneForm::PhoneForm() {
    setObjectName("PhoneWindow");
    auto* layout = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName("PhoneTabs");
    layout->addWidget(FTabs, 1);

    const char* searchNames[] = {"ContactsSearch", "MessagesSearch", "CalendarSearch"};
    const char* listNames[] = {"ContactsList", "ConversationsList", "CalendarList"};
    for (int tab = 0; tab < 3; ++tab) {
        auto* page = new QWidget(FTabs);
        auto* pageLayout = new QVBoxLayout(page);
        FSearch[tab] = MakeSearch(page, searchNames[tab]);
        FList[tab] = MakeList(page, listNames[tab]);
        pageLayout->addWidget(FSearch[tab]);
        if (tab == static_cast<int>(PhoneTab::Messages)) {
            // The conversations above the chosen one's messages, which get the window's whole width.
            auto* split = new QSplitter(Qt::Vertical, page);
            split->setObjectName("MessagesSplit");
            FList[tab]->setParent(split);
            FList[tab]->setSelectionMode(QAbstractItemView::SingleSelection);
            FMessages = MakeList(split, "MessagesList");
            // The chosen message whole, on as many lines as it takes.
            FMessageText = new QPlainTextEdit(split);
            FMessageText->setObjectName("MessageText");
            FMessageText->setReadOnly(true);
            split->addWidget(FList[tab]);
            split->addWidget(FMessages);
            split->addWidget(FMessageText);
            split->setStretchFactor(0, 2);
            split->setStretchFactor(1, 3);
            split->setStretchFactor(2, 1);
            pageLayout->addWidget(split, 1);
        } else {
            pageLayout->addWidget(FList[tab], 1);
        }
        FTabs->addTab(page, QString());
    }

    auto* statusRow = new QHBoxLayout;
    FStatus = new QLabel(this);
    FStatus->setObjectName("PhoneStatus");
    FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatus->setMinimumWidth(120);
    FStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName("PhoneProgress");
    FProgress->setMaximumWidth(220);
    FProgress->hide();
    FCancel = new QPushButton(this);
    FCancel->setObjectName("PhoneCancel");
    FCancel->hide();
    statusRow->addWidget(FStatus, 1);
    statusRow->addWidget(FProgress);
    statusRow->addWidget(FCancel);
    layout->addLayout(statusRow);

    // Two rows of actions, so the window fits a small screen in any language.
    auto* actions = new QHBoxLayout;
    auto* more = new QHBoxLayout;
    auto button = [this](const char* name, QHBoxLayout* row) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    FRefresh = button("PhoneRefresh", actions);
    FCopy = button("PhoneCopy", actions);
    FExportSelection = button("PhoneExportSelection", actions);
    FExportAll = button("PhoneExportAll", actions);
    actions->addStretch(1);
    FRestore = button("PhoneRestore", more);
    FBackup = button("PhoneBackup", more);
    more->addStretch(1);
    FClose = button("PhoneClose", more);
    layout->addLayout(actions);
    layout->addLayout(more);

    // Keyboard order: the search, its list (the messages after the
    // conversations), then the actions.
    QWidget* order[] = {FSearch[0], FList[0], FSearch[1],       FList[1],   FMessages, FSearch[2], FList[2],
                        FRefresh,   FCopy,    FExportSelection, FExportAll, FRestore,  FBackup,    FClose};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    setMinimumSize(420, 300);
    // A sensible first size, never more than the screen can show.
    QSize size(820, 520);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size.expandedTo(minimumSize()));
}

void PhoneForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    if (OnClose) OnClose();
}

QtPhoneWindow::QtPhoneWindow() : FForm(std::make_unique<PhoneForm>()) {
    PhoneForm* form = FForm.get();
    for (int t = 0; t < 3; ++t) {
        const auto tab = static_cast<PhoneTab>(t);
        QLineEdit* search = form->Search(tab);
        QObject::connect(search, &QLineEdit::textChanged, form, [this, tab](const QString& text) {
            if (FEvents.OnSearch) FEvents.OnSearch(tab, ToUtf8(text));
        });
        // Enter in the search goes to what it found.
        QObject::connect(search, &QLineEdit::returnPressed, form, [form, tab] {
            QTreeWidget* list = form->List(tab);
            list->setFocus();
            if (!list->currentItem() && list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
        });
        QObject::connect(form->List(tab), &QTreeWidget::itemActivated, form, [this, tab](QTreeWidgetItem* item, int) {
            if (FEvents.OnOpen) FEvents.OnOpen(tab, item->data(0, kIdRole).toInt());
            if (tab == PhoneTab::Messages) FForm->Messages()->setFocus();
        });
    }
    QObject::connect(form->List(PhoneTab::Messages), &QTreeWidget::currentItemChanged, form,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         if (FFilling || !FEvents.OnConversationChosen) return;
                         FEvents.OnConversationChosen(item ? item->data(0, kIdRole).toInt() : -1);
                     });
    QObject::connect(form->Messages(), &QTreeWidget::currentItemChanged, form,
                     [form](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         const int text = form->Messages()->columnCount() - 1;
                         form->MessageText()->setPlainText(item && text >= 0 ? item->text(text) : QString());
                     });
    auto* find = new QShortcut(QKeySequence::Find, form);
    QObject::connect(find, &QShortcut::activated, form, [form] {
        QLineEdit* search = form->Search(static_cast<PhoneTab>(form->Tabs()->currentIndex()));
        search->setFocus();
        search->selectAll();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    QObject::connect(escape, &QShortcut::activated, form, [form] {
        if (form->CancelButton()->isVisible())
            form->CancelButton()->click();
        else
            form->close();
    });
    auto click = [form](QPushButton* button, std::function<void()> action) {
        QObject::connect(button, &QPushButton::clicked, form, [action = std::move(action)] { action(); });
    };
    click(form->RefreshButton(), [this] {
        if (FEvents.OnRefresh) FEvents.OnRefresh();
    });
    click(form->CancelButton(), [this] {
        if (FEvents.OnCancel) FEvents.OnCancel();
    });
    click(form->ExportSelectionButton(), [this] {
        if (FEvents.OnExport) FEvents.OnExport(true);
    });
    click(form->ExportAllButton(), [this] {
        if (FEvents.OnExport) FEvents.OnExport(false);
    });
    click(form->BackupButton(), [this] {
        if (FEvents.OnBackup) FEvents.OnBackup();
    });
    click(form->RestoreButton(), [this] {
        if (FEvents.OnRestore) FEvents.OnRestore();
    });
    click(form->CopyButton(), [this] {
        if (FEvents.OnCopy) FEvents.OnCopy();
    });
    click(form->CloseButton(), [form] { form->close(); });
    form->OnClose = [this] {
        if (FEvents.OnClosed) FEvents.OnClosed();
    };
}

QtPhoneWindow::~QtPhoneWindow() = default;

void QtPhoneWindow::SetEvents(PhoneWindowEvents events) {
    FEvents = std::move(events);
}

void QtPhoneWindow::SetTexts(const PhoneWindowTexts& texts) {
    PhoneForm* form = FForm.get();
    form->setWindowTitle(FromUtf8(texts.Caption));
    for (int tab = 0; tab < 3; ++tab) {
        form->Tabs()->setTabText(tab, FromUtf8(texts.Tabs[tab]));
        form->Search(static_cast<PhoneTab>(tab))->setPlaceholderText(FromUtf8(texts.SearchHint));
        QStringList headers;
        for (const auto& column : texts.Columns[tab]) headers << FromUtf8(column);
        form->List(static_cast<PhoneTab>(tab))->setHeaderLabels(headers);
    }
    QStringList messageHeaders;
    for (const auto& column : texts.MessageColumns) messageHeaders << FromUtf8(column);
    form->Messages()->setHeaderLabels(messageHeaders);
    form->RefreshButton()->setText(FromUtf8(texts.Refresh));
    form->CancelButton()->setText(FromUtf8(texts.Cancel));
    form->ExportSelectionButton()->setText(FromUtf8(texts.ExportSelection));
    form->ExportAllButton()->setText(FromUtf8(texts.ExportAll));
    form->BackupButton()->setText(FromUtf8(texts.Backup));
    form->RestoreButton()->setText(FromUtf8(texts.Restore));
    form->CopyButton()->setText(FromUtf8(texts.Copy));
    form->CloseButton()->setText(FromUtf8(texts.Close));
}

void QtPhoneWindow::Show() {
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
}

bool QtPhoneWindow::Visible() {
    return FForm->isVisible();
}

PhoneTab QtPhoneWindow::CurrentTab() {
    return static_cast<PhoneTab>(FForm->Tabs()->currentIndex());
}

void QtPhoneWindow::FillList(QTreeWidget* list, const std::vector<PhoneRow>& rows) {
    // The row chosen before stays chosen where it is still listed.
    const QTreeWidgetItem* current = list->currentItem();
    const int currentId = current ? current->data(0, kIdRole).toInt() : -1;
    FFilling = true;
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    QTreeWidgetItem* keep = nullptr;
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem;
        for (std::size_t c = 0; c < row.Cells.size(); ++c) {
            item->setText(static_cast<int>(c), FromUtf8(row.Cells[c]));
            item->setToolTip(static_cast<int>(c), FromUtf8(row.Cells[c]));
        }
        item->setData(0, kIdRole, row.Id);
        if (row.Id == currentId) keep = item;
        items.push_back(item);
    }
    list->addTopLevelItems(items);
    if (keep) list->setCurrentItem(keep);
    list->setUpdatesEnabled(true);
    FFilling = false;
}

void QtPhoneWindow::SetRows(PhoneTab tab, const std::vector<PhoneRow>& rows) {
    QTreeWidget* list = FForm->List(tab);
    const bool first = list->topLevelItemCount() == 0;
    FillList(list, rows);
    if (first && !rows.empty())
        for (int c = 0; c + 1 < list->columnCount(); ++c) list->resizeColumnToContents(c);
}

void QtPhoneWindow::SetMessages(const std::vector<PhoneRow>& rows) {
    QTreeWidget* list = FForm->Messages();
    FillList(list, rows);
    for (int c = 0; c + 1 < list->columnCount(); ++c) list->resizeColumnToContents(c);
    if (!list->currentItem() && list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
    if (!list->currentItem()) FForm->MessageText()->clear();
}

std::vector<int> QtPhoneWindow::Selected(PhoneTab tab) {
    std::vector<int> ids;
    QTreeWidget* list = FForm->List(tab);
    for (const QTreeWidgetItem* item : list->selectedItems()) ids.push_back(item->data(0, kIdRole).toInt());
    if (ids.empty() && list->currentItem()) ids.push_back(list->currentItem()->data(0, kIdRole).toInt());
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> QtPhoneWindow::SelectedMessages() {
    std::vector<int> ids;
    for (const QTreeWidgetItem* item : FForm->Messages()->selectedItems())
        ids.push_back(item->data(0, kIdRole).toInt());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void QtPhoneWindow::SetStatus(const std::string& text) {
    FForm->Status()->setText(FromUtf8(text));
    FForm->Status()->setToolTip(FromUtf8(text));
}

void QtPhoneWindow::SetBusy(bool busy) {
    PhoneForm* form = FForm.get();
    form->Progress()->setVisible(busy);
    form->CancelButton()->setVisible(busy);
    if (busy) {
        form->Progress()->setRange(0, 0);
        form->CancelButton()->setFocus();
    }
    for (QPushButton* b : {form->RefreshButton(), form->BackupButton(), form->RestoreButton()}) b->setEnabled(!busy);
}

void QtPhoneWindow::SetProgress(int position, int max, const std::string& label) {
    QProgressBar* bar = FForm->Progress();
    bar->setRange(0, std::max(max, 0));
    if (max > 0) bar->setValue(std::clamp(position, 0, max));
    bar->setToolTip(FromUtf8(label));
}

std::string QtPhoneWindow::Geometry() {
    return FForm->saveGeometry().toBase64().toStdString();
}

void QtPhoneWindow::SetGeometry(const std::string& saved) {
    const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(saved));
    if (geometry.isEmpty() || !FForm->restoreGeometry(geometry)) return;
    // A place remembered on a screen that is gone, or larger than this one, is brought back onto it.
    if (const QScreen* screen = QGuiApplication::screenAt(FForm->geometry().center())
                                    ? QGuiApplication::screenAt(FForm->geometry().center())
                                    : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect placed = FForm->geometry();
        placed.setSize(placed.size().boundedTo(area.size()));
        if (!area.contains(placed.center())) placed.moveCenter(area.center());
        FForm->setGeometry(placed);
    }
}

std::optional<std::string> QtPhoneWindow::AskSaveFile(const FileQuestion& question) {
    if (FAnswers.SaveFile) return FAnswers.SaveFile(question);
    const QString path = QFileDialog::getSaveFileName(DialogParent(FForm.get()), FromUtf8(question.Title),
                                                      FromUtf8(question.Start), Filters(question.Filters));
    if (path.isEmpty()) return std::nullopt;
    return ToUtf8(path);
}

std::optional<std::string> QtPhoneWindow::AskOpenFile(const FileQuestion& question) {
    if (FAnswers.OpenFile) return FAnswers.OpenFile(question);
    const QString path = QFileDialog::getOpenFileName(DialogParent(FForm.get()), FromUtf8(question.Title),
                                                      FromUtf8(question.Start), Filters(question.Filters));
    if (path.isEmpty()) return std::nullopt;
    return ToUtf8(path);
}

std::optional<std::string> QtPhoneWindow::AskFolder(const FileQuestion& question) {
    if (FAnswers.Folder) return FAnswers.Folder(question);
    const QString path = QFileDialog::getExistingDirectory(DialogParent(FForm.get()), FromUtf8(question.Title),
                                                           FromUtf8(question.Start));
    if (path.isEmpty()) return std::nullopt;
    return ToUtf8(path);
}

bool QtPhoneWindow::Confirm(const std::string& text, const std::string& tickText, bool& ticked) {
    if (FAnswers.Confirm) return FAnswers.Confirm(text, tickText, ticked);
    QMessageBox box(QMessageBox::Question, kApplicationTitle, FromUtf8(text), QMessageBox::Yes | QMessageBox::No,
                    DialogParent(FForm.get()));
    box.setDefaultButton(QMessageBox::No);
    QCheckBox* tick = nullptr;
    if (!tickText.empty()) {
        tick = new QCheckBox(FromUtf8(tickText), &box);
        tick->setChecked(ticked);
        box.setCheckBox(tick);
    }
    FitToScreen(box);
    const bool yes = box.exec() == QMessageBox::Yes;
    if (tick) ticked = tick->isChecked();
    return yes;
}

void QtPhoneWindow::Tell(const std::string& text) {
    if (FAnswers.Tell) return FAnswers.Tell(text);
    QMessageBox box(QMessageBox::Information, kApplicationTitle, FromUtf8(text), QMessageBox::Ok,
                    DialogParent(FForm.get()));
    FitToScreen(box);
    box.exec();
}

bool QtPhoneWindow::WriteWholeFile(const std::string& path, const std::string& bytes, std::string& why) {
    // Written beside the target and put in its place when whole: a full disk
    // or a kill leaves the old file, never half a new one.
    QSaveFile file(FromUtf8(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        why = ToUtf8(file.errorString()) + " (" + path + ")";
        file.cancelWriting();
        return false;
    }
    return true;
}

bool QtPhoneWindow::ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    QFile file(FromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        why = ToUtf8(file.errorString()) + " (" + path + ")";
        return false;
    }
    if (file.size() >= kLargestRestoreFile) {
        why = "too large (" + path + ")";
        return false;
    }
    const QByteArray content = file.readAll();
    bytes.assign(content.constData(), static_cast<std::size_t>(content.size()));
    return true;
}

void QtPhoneWindow::CopyToClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(FromUtf8(text));
}

}  // namespace korvane::qt
