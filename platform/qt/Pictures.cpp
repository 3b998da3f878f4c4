/*
 * Paints the phone icon and the copy animation from shapes in code, so no image files are loaded.
 * Each animation frame follows from its number and the given area alone: PaintCopyFrame places two
 * folders, then the sheet between them, and nothing is remembered from one frame to the next.
 */
#include "platform/qt/Pictures.h"

#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace korvane::qt {

QImage TrayPicture() {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Antenna stub, body, screen, keypad.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 44, 52));
    p.drawRoundedRect(QRectF(29, 1, 5, 9), 2, 2);
    QLinearGradient body(0, 6, 0, 47);
    body.setColorAt(0, QColor(86, 94, 110));
    body.setColorAt(1, QColor(34, 38, 46));
    p.setBrush(body);
    p.setPen(QPen(QColor(20, 22, 28), 1.5));
    p.drawRoundedRect(QRectF(11, 6, 26, 41), 6, 6);

    QLinearGradient screen(0, 10, 0, 26);
    screen.setColorAt(0, QColor(170, 230, 255));
    screen.setColorAt(1, QColor(60, 150, 220));
    p.setBrush(screen);
    p.setPen(QPen(QColor(15, 40, 70), 1));
    p.drawRoundedRect(QRectF(15, 10, 18, 15), 2, 2);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 220, 228));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) p.drawEllipse(QRectF(16.5 + col * 6, 29 + row * 5.5, 3.6, 3.6));
    return image;
}

namespace {

// The tab takes the top 30% of the height and the front starts at 18%, so the front has to be
// drawn second to cover the tab's lower edge.
void PaintFolder(QPainter& p, const QRectF& r) {
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 2, 2);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(235, 190, 70));
    p.drawPath(tab);
    p.setBrush(QColor(250, 210, 90));
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.82), 2, 2);
}

void PaintSheet(QPainter& p, const QPointF& centre, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    // Centred on the origin, so the rotation turns the sheet about its own middle.
    const QRectF sheet(-7, -9, 14, 18);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(120, 140, 200), 1));
    for (int line = 0; line < 4; ++line) p.drawLine(QPointF(-4.5, -5.5 + line * 3.5), QPointF(4.5, -5.5 + line * 3.5));
    p.restore();
}

}  // namespace

void PaintCopyFrame(QPainter& p, const QRect& area, int frame) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double h = area.height();
    const QRectF left(area.left() + 8, area.top() + h * 0.35, 44, h * 0.55);
    const QRectF right(area.right() - 52, area.top() + h * 0.35, 44, h * 0.55);
    PaintFolder(p, left);
    PaintFolder(p, right);

    // The sheet rises out of the left folder, arcs over and drops into the right one.
    const double t = static_cast<double>(frame % kCopyAnimationFrames) / (kCopyAnimationFrames - 1);
    const double x0 = left.center().x();
    const double x1 = right.center().x();
    const double base = left.top() + 8;
    // t is 0 at frame 0 and 1 at frame 31; frame 32 starts over at 0. The sine is 0 at both ends,
    // so the sheet starts and lands at base and rises at most 22% of the height above it.
    const QPointF centre(x0 + (x1 - x0) * t, base - std::sin(t * std::numbers::pi) * (h * 0.22));
    PaintSheet(p, centre, -20 + 40 * t);
    p.restore();
}

}  // namespace korvane::qt
