#include "platform/qt/QtWindows.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>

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
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % kCopyAnimationFrames;
        update();
    });
}

void CopyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintCopyFrame(painter, rect(), FFrame);
}

void CopyAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FTimer.start();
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
}

int QtCopyWindow::ProgressMax() {
    return FForm->ProgressBar1()->maximum();
}

int QtCopyWindow::ProgressPosition() {
    return FForm->ProgressBar1()->value();
}

void QtCopyWindow::SetLabel1Caption(const std::string& text) {
    FForm->SetLabel1(FromUtf8(text));
}

std::string QtCopyWindow::Label1Caption() {
    return ToUtf8(FForm->Label1()->text());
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

QtDialogs::QtDialogs(std::function<void(const std::string&)> trace, int autoConfirmMs)
    : FTrace(std::move(trace)), FAutoConfirmMs(autoConfirmMs) {}

void QtDialogs::ShowMessage(const std::string& text) {
    Show(QMessageBox::NoIcon, "box", text);
}

void QtDialogs::ShowError(const std::string& text) {
    Show(QMessageBox::Critical, "error box", text);
}

void QtDialogs::Show(int icon, const std::string& kind, const std::string& text) {
    if (FTrace) FTrace(kind + ": " + text);
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), kApplicationTitle, FromUtf8(text), QMessageBox::Ok,
                    FParent.data());
    box.setFont(FormFont());
    if (FAutoConfirmMs >= 0) QTimer::singleShot(FAutoConfirmMs, &box, [&box] { box.accept(); });
    box.exec();
}

}  // namespace korvane::qt
