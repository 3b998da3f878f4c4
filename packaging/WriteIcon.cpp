// Writes the program's tray picture as the icon file the package installs, so
// the desktop entry and the tray show the same phone.
#include <QGuiApplication>
#include <QImage>

#include "platform/qt/Pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return korvane::qt::TrayPicture().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
