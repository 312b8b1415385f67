#include "widgets/TGuardedApplication.h"

#include "widgets/TApplication.h"

#include <QLibraryInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// The toolkit catalogue in use, owned by the application object.
QPointer<QTranslator> toolkitTranslator;
} // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TGuardedApplication::OnEndSignal);
        InstallEndSignalHandlers();
    }
    LoadToolkitTranslations(QLocale());
}

TGuardedApplication::~TGuardedApplication() {
    delete notifier_;
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool TGuardedApplication::LoadToolkitTranslations(const QLocale& locale) {
    if (!qApp)
        return false;
    // The window is laid out left to right by design; a catalogue of a right-to-left language
    // would otherwise turn the whole layout around.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    if (toolkitTranslator) {
        QCoreApplication::removeTranslator(toolkitTranslator);
        delete toolkitTranslator;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(qApp);
    // qtbase_<language> holds the widgets' texts; a few languages have only the older catalogue
    // of the whole toolkit, qt_<language>.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        !translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    toolkitTranslator = translator;
    return true;
}

void TGuardedApplication::InstallEndSignalHandlers() {
    if (signalPipe[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void TGuardedApplication::OnEndSignal() {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    endRequested_ = true;
    // Closes open message boxes too, ending their own event loops.
    closeAllWindows();
    quit();
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowErrorText(QStringLiteral("Erro desconhecido"));
    }
    return false;
}
