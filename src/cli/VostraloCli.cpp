// vostralo-cli: the day-end merge from the command line, with a check of the shop database and
// a view of a day's sessions. No display is needed.
#include "cli/CliProgram.h"

#include <QCoreApplication>
#include <clocale>
#include <cstring>
#include <langinfo.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The arguments are read as UTF-8 whatever the locale; the database client reads the
    // database's path in the locale's character set. Under a locale without UTF-8 (LC_ALL=C, as
    // under cron) a path with accents would then not reach the server as written.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    return CliProgram().Run(application.arguments().mid(1));
}
