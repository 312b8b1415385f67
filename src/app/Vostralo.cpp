// The program: starts the application with its one window and ends when the window closes.
#include "app/AppIcon.h"
#include "app/UVostralo.h"
#include "firebird/TIB_Connection.h"
#include "widgets/TGuardedApplication.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // "Vostralo --version" answers without a display; the window reads no other argument.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("Vostralo " VOSTRALO_VERSION);
            return 0;
        }
    TGuardedApplication application(argc, argv);
    application.setWindowIcon(AppIcon::Icon());
    FrmVostralo = new TFrmVostralo;
    QObject::connect(FrmVostralo->IB_Quibrel, &TIB_Connection::AttemptFinished,
                     &TGuardedApplication::InstallEndSignalHandlers);
    FrmVostralo->show();
    // An end signal may have arrived while the window was being shown (a message box of the
    // connection sequence runs its own event loop); the main loop is not started then.
    if (!application.EndRequested())
        application.exec();
    delete FrmVostralo; // closes the connection, rolling back an unfinished merge
    return 0;           // in every case
}
