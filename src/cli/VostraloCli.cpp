// vostralo-cli: the day-end merge from the command line, with a check of the shop database and
// a view of a day's sessions. No display is needed.
#include "cli/CliProgram.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return CliProgram().Run(application.arguments().mid(1));
}
