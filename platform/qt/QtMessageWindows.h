#pragma once
// Hidden windows on the Qt event loop: the queued window model of the other
// backends, drained by the loop whenever something is posted, and a
// ProcessMessages that lets every pending toolkit event run as well.
#include <QObject>

#include "platform/QueuedMessageWindows.h"

namespace korvane::qt {

class QtMessageWindows : public QueuedMessageWindows {
public:
    // A QCoreApplication must exist.
    QtMessageWindows();
    ~QtMessageWindows() override;
    QtMessageWindows(const QtMessageWindows&) = delete;
    QtMessageWindows& operator=(const QtMessageWindows&) = delete;

    // Application.ProcessMessages: toolkit events (repaints, timers, boxes'
    // input, file descriptors) and then every queued window message.
    void ProcessMessages() override;

private:
    void ScheduleDrain();
    // Queued calls die with this object, so a drain never outlives the windows.
    QObject FContext;
    bool FDrainScheduled = false;
};

}  // namespace korvane::qt
