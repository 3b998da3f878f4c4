#include "platform/qt/QtWindows.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include "platform/qt/Pictures.h"

namespace korvane::qt {

namespace {
constexpr int kAnimationIntervalMs = 60;
constexpr int kStatusHeight = 20;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}
}  // namespace

QFont FormFont() {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans", "Sans Serif"});
    font.setPointSize(8);
    return font;
}

MainForm::MainForm() {
    setWindowTitle("Form1");
    setFont(FormFont());
    move(262, 116);
    resize(870, 639);
    FButton1 = new QPushButton("Button1", this);
    FButton1->setObjectName("Button1");
    FButton1->setGeometry(272, 32, 75, 25);
    FStatus = new QLabel(this);
    FStatus->setObjectName("StatusLine");
    FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatus->setFrameShape(QFrame::Panel);
    FStatus->setFrameShadow(QFrame::Sunken);
    FStatus->hide();
}

void MainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (OnClose) OnClose();
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FStatus->setGeometry(0, height() - kStatusHeight, width(), kStatusHeight);
}

CopyAnimation::CopyAnimation(QWidget* parent) : QWidget(parent) {
    FTimer.setInterval(kAnimationIntervalMs);
    FSinceStart.start();
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
}

void CopyAnimation::Play() {
    FPlayUntilMs = FSinceStart.elapsed() + kPlayOnMs;
    if (isVisible() && !window()->isMinimized() && !FTimer.isActive()) FTimer.start();
}

void CopyAnimation::Rest() {
    FTimer.stop();
}

void CopyAnimation::Step() {
    FFrame = (FFrame + 1) % kCopyAnimationFrames;
    update();
    // A round is finished before it rests, so it always rests on the first frame.
    if (FFrame == 0 && FSinceStart.elapsed() >= FPlayUntilMs) FTimer.stop();
}

void CopyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintCopyFrame(painter, rect(), FFrame);
}

void CopyAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Play();
}

void CopyAnimation::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FTimer.stop();
}

CopyForm::CopyForm() {
    setWindowTitle(QString::fromUtf8("Копирование"));
    setFont(FormFont());
    move(490, 259);
    resize(324, 133);
    FAnimate1 = new CopyAnimation(this);
    FAnimate1->setObjectName("Animate1");
    FAnimate1->setGeometry(16, 0, 272, 60);
    FProgressBar1 = new QProgressBar(this);
    FProgressBar1->setObjectName("ProgressBar1");
    FProgressBar1->setGeometry(8, 80, 297, 17);
    FProgressBar1->setRange(0, 100);
    FProgressBar1->setValue(0);
    FProgressBar1->setTextVisible(false);
    FLabel1 = new QLabel(QString::fromUtf8("Копирование файла: "), this);
    FLabel1->setObjectName("Label1");
    FLabel1->setGeometry(8, 64, 108, 13);
    FLabel2 = new QLabel("0%", this);
    FLabel2->setObjectName("Label2");
    FLabel2->setGeometry(120, 64, 14, 13);
    SetLabel1(FLabel1->text());
}

void CopyForm::SetLabel1(const QString& text) {
    FLabel1->setText(text);
    const int width = std::max(108, FLabel1->sizeHint().width());
    FLabel1->setGeometry(8, 64, width, std::max(13, FLabel1->sizeHint().height()));
    const int label2Width = std::max(14, FLabel2->sizeHint().width());
    FLabel2->setGeometry(std::max(120, 8 + width + 4), 64, label2Width, FLabel1->height());
}

void CopyForm::SetLabel2(const QString& text) {
    FLabel2->setText(text);
    SetLabel1(FLabel1->text());
}

void CopyForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized())
        FAnimate1->Rest();
    else
        FAnimate1->Play();
}

QtMainWindow::QtMainWindow() : FForm(std::make_unique<MainForm>()) {
    QObject::connect(FForm->Button1(), &QPushButton::clicked, FForm.get(), [this] {
        if (FOnClick) FOnClick();
    });
}

void QtMainWindow::SetOnButton1Click(std::function<void()> handler) {
    FOnClick = std::move(handler);
}

void QtMainWindow::Show() {
    FForm->show();
}

void QtMainWindow::SetStatusText(const std::string& text) {
    FForm->StatusLine()->setText(FromUtf8(text));
    FForm->StatusLine()->setVisible(!text.empty());
}

QtCopyWindow::QtCopyWindow() : FForm(std::make_unique<CopyForm>()) {}

bool QtCopyWindow::Visible() {
    return FForm->isVisible();
}

void QtCopyWindow::SetVisible(bool visible) {
    FForm->setVisible(visible);
    if (visible) FForm->raise();
}

void QtCopyWindow::SetProgressMax(int value) {
    // A bar whose minimum would exceed its maximum takes the maximum as both.
    FForm->ProgressBar1()->setMaximum(value);
}

void QtCopyWindow::SetProgressPosition(int value) {
    FForm->ProgressBar1()->setValue(value);
    FForm->Animate1()->Play();
}

int QtCopyWindow::ProgressMax() {
    return FForm->ProgressBar1()->maximum();
}

int QtCopyWindow::ProgressPosition() {
    return FForm->ProgressBar1()->value();
}

void QtCopyWindow::SetCaption(const std::string& text) {
    FForm->setWindowTitle(FromUtf8(text));
}

void QtCopyWindow::SetLabel1Caption(const std::string& text) {
    FForm->SetLabel1(FromUtf8(text));
}

std::string QtCopyWindow::Label1Caption() {
    return ToUtf8(FForm->Label1()->text());
}

void QtCopyWindow::SetLabel2Caption(const std::string& text) {
    FForm->SetLabel2(FromUtf8(text));
}

std::string QtCopyWindow::Label2Caption() {
    return ToUtf8(FForm->Label2()->text());
}

QtTimer::QtTimer() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        if (FHandler) FHandler();
    });
}

void QtTimer::SetInterval(std::uint32_t milliseconds) {
    FTimer.setInterval(static_cast<int>(milliseconds));
}

void QtTimer::SetEnabled(bool enabled) {
    if (enabled)
        FTimer.start();
    else
        FTimer.stop();
}

void QtTimer::SetOnTimer(std::function<void()> handler) {
    FHandler = std::move(handler);
}

QtDialogs::QtDialogs(std::function<void(const std::string&)> trace, int autoConfirmMs, std::function<bool()> quitting)
    : FTrace(std::move(trace)), FAutoConfirmMs(autoConfirmMs), FQuitting(std::move(quitting)) {}

void QtDialogs::ShowMessage(const std::string& text) {
    Show(QMessageBox::NoIcon, "box", text);
}

void QtDialogs::ShowError(const std::string& text) {
    Show(QMessageBox::Critical, "error box", text);
}

void QtDialogs::Show(int icon, const std::string& kind, const std::string& text) {
    if (FTrace) FTrace(kind + ": " + text);
    // A program that is to end waits for no one to read a box.
    if (FQuitting && FQuitting()) return;
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), kApplicationTitle, FromUtf8(text), QMessageBox::Ok,
                    FParent.data());
    box.setFont(FormFont());
    FitToScreen(box);
    if (FAutoConfirmMs >= 0) QTimer::singleShot(FAutoConfirmMs, &box, [&box] { box.accept(); });
    box.exec();
}

QSize BoxLimit(const QWidget* near) {
    const QScreen* screen = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return {std::max(320, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3)};
}

bool FitToScreen(QMessageBox& box) {
    const QSize limit = BoxLimit(box.parentWidget());
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label) return false;
    const QSize wanted = box.sizeHint();
    if (wanted.height() <= limit.height() && wanted.width() <= limit.width()) return false;
    // The text goes into a scrolled pane of its own, the OK button stays
    // below it: a folder list of any length can be read to its end.
    auto* layout = qobject_cast<QGridLayout*>(box.layout());
    if (!layout) return false;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(layout->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName("BoxScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->removeWidget(label);
    label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(label);
    layout->addWidget(scroll, row, column, rowSpan, columnSpan);
    const QSize text = label->sizeHint();
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    scroll->setMinimumSize(std::min(text.width() + bar, limit.width() - 40),
                           std::min(text.height() + bar, limit.height() - 80));
    box.setMaximumSize(limit);
    return true;
}

}  // namespace korvane::qt
