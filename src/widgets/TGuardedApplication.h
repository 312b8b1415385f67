#pragma once

#include <QApplication>
#include <QLocale>

class QSocketNotifier;
class QTranslator;

// The application object: an exception that leaves any event handler is reported in the
// default error box and the program goes on running. A request to end from outside (SIGINT,
// SIGTERM, SIGHUP) closes the windows as the close box would, so the program ends normally.
// The toolkit's own texts (edit menus, standard buttons) are in the user's language.
class TGuardedApplication : public QApplication {
    Q_OBJECT
public:
    TGuardedApplication(int& argc, char** argv);
    ~TGuardedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // (Re)installs the handlers of the end signals. The database client library puts its own in
    // place when it attaches, so this runs again after every connection.
    static void InstallEndSignalHandlers();

    // Puts the toolkit's own texts into the language of the locale, from the toolkit's translation
    // catalogues (Debian: qt6-translations-l10n); a language without a catalogue keeps them in
    // English. Replaces the catalogue a call before installed. The program's own texts are not
    // translated, and the layout stays left to right whatever the language's writing direction.
    // Returns whether a catalogue was installed. The application object does this for QLocale()
    // when it is made.
    static bool LoadToolkitTranslations(const QLocale& locale);

    // Whether an end signal has arrived (also one handled before the event loop ran).
    bool EndRequested() const { return endRequested_; }

private:
    void OnEndSignal();
    QSocketNotifier* notifier_ = nullptr;
    bool endRequested_ = false;
};
