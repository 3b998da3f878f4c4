#pragma once
// The program's own pictures, painted at start: the tray picture and the
// frames of the copy animation.
#include <QImage>
#include <QPainter>
#include <QRect>

namespace korvane::qt {

inline constexpr int kCopyAnimationFrames = 32;  // frames 0..31

// A 48x48 picture with 32 bits per pixel: a phone with a lit screen.
QImage TrayPicture();

// One frame of the copy animation inside `area`: a sheet flies from the left
// folder to the right one.
void PaintCopyFrame(QPainter& painter, const QRect& area, int frame);

}  // namespace korvane::qt
