// The idle floor of bench_discovery: what any Qt program that does the service's idle work
// holds. A QCoreApplication, one bound QUdpSocket and the three timers of the service cycle
// (hide once after 500 ms, connect once after 10 s, update every 10 s), linked against Qt Core
// and Qt Network only, so that nothing of this tree's libraries is counted in the floor.
//
// Prints its UDP port on one line, then runs until its stdin reaches end of file (the driver
// closes it), or at the latest after a quarter of an hour.
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        std::fprintf(stderr, "%s\n", qPrintable(socket.errorString()));
        return 1;
    }
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket] {
        while (socket.hasPendingDatagrams())
            socket.readDatagram(nullptr, 0);
    });

    int ticks = 0;
    QTimer hide;
    QTimer connect;
    QTimer update;
    hide.setSingleShot(true);
    connect.setSingleShot(true);
    QObject::connect(&hide, &QTimer::timeout, &connect, qOverload<>(&QTimer::start));
    QObject::connect(&connect, &QTimer::timeout, &update, qOverload<>(&QTimer::start));
    QObject::connect(&update, &QTimer::timeout, &app, [&ticks] { ++ticks; });
    hide.start(500);
    connect.setInterval(10'000);
    update.setInterval(10'000);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    QTimer::singleShot(15 * 60 * 1000, &app, &QCoreApplication::quit);

    std::printf("%u\n", unsigned(socket.localPort()));
    std::fflush(stdout);
    return app.exec();
}
