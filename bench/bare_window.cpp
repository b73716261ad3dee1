// The yardstick for the panel's start-up: a bare Qt window that creates the file named by its
// argument as soon as it is shown, then ends.

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    QWidget window;
    window.setFixedSize(630, 449);
    window.show();
    QTimer::singleShot(0, &app, [&] {
        QFile ready(QString::fromLocal8Bit(argv[1]));
        ready.open(QIODevice::WriteOnly);
        ready.close();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
