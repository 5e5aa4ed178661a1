// mivora-service: serves one data folder on its own, for several Mivora programs on this
// computer or, with --listen, on a school's network.
//
//   mivora-service [--data DIR] [--listen ADDR:PORT] [--config FILE]
//
// Programs started on the same data folder find it by the address it writes there; others
// reach it with the setting siteOrigin=http://ADDR:PORT.

#include "localservice/embedded_default.h"
#include "localservice/local_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/system/settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Ends the event loop on SIGINT and SIGTERM, so the service removes its address from the
// data folder on the way out.
void quitOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};

// "ADDR:PORT" or "[v6]:PORT"; throws std::runtime_error with what is wrong.
ListenAddress parseListen(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? text.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    if (!portOk || port > 65535 || address.isNull())
        throw std::runtime_error("--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 or 192.168.1.10:8080");
    // Room and download addresses name the host the service listens on, so it must be
    // one the other computers can reach.
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any)
        throw std::runtime_error("--listen needs this computer's own address, not a wildcard such as 0.0.0.0");
    return {address, quint16(port)};
}

QString argumentAfter(const QStringList& arguments, const QString& flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    for (const QString& argument : arguments) {
        if (argument.startsWith(flag + QLatin1Char('=')))
            return argument.mid(flag.size() + 1);
    }
    return {};
}

QCoro::Task<int> serve(QStringList arguments)
{
    try {
        platform::Settings& settings = platform::Settings::instance();
        settings.load(arguments);
        const QString listen = argumentAfter(arguments, QStringLiteral("--listen"));
        const ListenAddress address =
            listen.isEmpty() ? ListenAddress{QHostAddress(QHostAddress::LocalHost),
                                             quint16(settings.integer(QStringLiteral("localServicePort")))}
                             : parseListen(listen);

        cloud::CloudOptions options = cloud::CloudOptions::fromSettings(settings);
        options.backend = QStringLiteral("embedded");
        options.serviceOrigin = QUrl();
        options.joinWaitMs = 0;
        cloud::CloudApp* app = co_await cloud::CloudApp::initializeDefault(options);
        if (app->joinedService()) {
            std::fprintf(stderr, "mivora-service: the data folder %s is already served at %s.\n",
                         qPrintable(options.dataFolder), qPrintable(app->joinedService()->http.toString()));
            co_return 1;
        }
        localservice::LocalService* service =
            co_await localservice::serveDataFolder(*app, address.host, address.port);
        std::printf("mivora-service: serving %s at %s\n", qPrintable(options.dataFolder),
                    qPrintable(service->baseUrl().toString()));
        std::fflush(stdout);
        co_return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mivora-service: %s\n", error.what());
        co_return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mivora"));
    quitOnSignals();
    [](QStringList arguments) -> QCoro::Task<void> {
        const int code = co_await serve(arguments);
        // Queued: a failure found before the event loop runs must still end it.
        if (code != 0)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
                                      Qt::QueuedConnection);
    }(application.arguments());
    return application.exec();
}
