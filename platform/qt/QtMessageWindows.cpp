#include "platform/qt/QtMessageWindows.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace korvane::qt {

QtMessageWindows::QtMessageWindows() {
    SetWakeup([this] { ScheduleDrain(); });
}

QtMessageWindows::~QtMessageWindows() {
    SetWakeup({});
}

void QtMessageWindows::ScheduleDrain() {
    // One drain per burst of posts; a drain picks up whatever was posted
    // while it ran, and a handler that opens a box gets a nested drain.
    if (FDrainScheduled) return;
    FDrainScheduled = true;
    QMetaObject::invokeMethod(
        &FContext,
        [this] {
            FDrainScheduled = false;
            QueuedMessageWindows::ProcessMessages();
        },
        Qt::QueuedConnection);
}

void QtMessageWindows::ProcessMessages() {
    QCoreApplication::processEvents();
    QueuedMessageWindows::ProcessMessages();
}

}  // namespace korvane::qt
