// kestrune-cli: the relay board from scripts, without the window.
#include "cli.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#ifndef KESTRUNE_VERSION
// Used when the build defines no version; --version and the application version both show it.
#define KESTRUNE_VERSION "1.0"
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the window, so that the per-user settings folder is the same.
    QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // With SIGPIPE ignored, writing to a pipe whose reader has gone, as when the output is piped
    // into head, fails the write instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    cli::Options options;
    QString error;
    // A bad command line exits with Usage (2) before any port is opened.
    if (!cli::parseArguments(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "kestrune-cli: %s\n", qPrintable(error));
        std::fprintf(stderr, "kestrune-cli: try kestrune-cli --help\n");
        return cli::Usage;
    }
    // These three print their text and exit 0 without running a command.
    switch (options.show) {
    case cli::Options::Show::Help:
        std::fputs(cli::helpText().toUtf8().constData(), stdout);
        return cli::Done;
    case cli::Options::Show::Version:
        std::printf("kestrune-cli %s\n", KESTRUNE_VERSION);
        return cli::Done;
    case cli::Options::Show::Completion:
        std::fputs(cli::bashCompletion().toUtf8().constData(), stdout);
        return cli::Done;
    case cli::Options::Show::Nothing:
        break;
    }
    cli::Runner runner(options);
    return runner.run();
}
