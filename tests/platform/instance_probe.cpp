// A program for the two-process single-instance tests. Opens the instance slot named by the
// first argument and prints "first" or "second". A second instance ends at once with exit code 0;
// the first prints "restore" for each restore request and runs until the file named by the second
// argument appears. A third argument names a file to wait for before opening the slot, so that a
// test can release several starts at the same moment.
#include "host/instance_slot.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: instance_probe <slot name> <quit file> [go file]\n", stderr);
        return 2;
    }
    if (argc > 3) {
        const QString goFile = QString::fromLocal8Bit(argv[3]);
        while (!QFile::exists(goFile))
            QThread::msleep(1);
    }

    bathsrv::InstanceSlot slot(QString::fromLocal8Bit(argv[1]));
    slot.OpenInstanceSlot();
    if (slot.IsSecondInstance()) {
        say("second");
        return 0;
    }
    say("first");
    QObject::connect(&slot, &bathsrv::InstanceSlot::restoreRequested, [] { say("restore"); });

    const QString quitFile = QString::fromLocal8Bit(argv[2]);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (QFile::exists(quitFile))
            app.quit();
    });
    watch.start(50);
    return app.exec();
}
