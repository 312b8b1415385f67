// Prints the bash completion script of vostralo-cli, made from the program's table of options.
// The package build installs its output; it is not installed itself.
#include "cli/CliOptions.h"

#include <cstdio>

int main() {
    const QByteArray text = CliOptions::BashCompletion().toUtf8();
    return std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout) ==
                   static_cast<size_t>(text.size())
               ? 0
               : 1;
}
