/*
 * Holds the fixed table of known Firebird releases and maps a server's version onto one entry with
 * its basis and user note. Releases is built once and must stay in order from oldest to newest.
 * For reads its first entry as the minimum and its last major as the ceiling, and it walks the
 * list so that the last entry passed wins. BasisText turns a basis into the words shown to the
 * user.
 */
#include "merge/ServerSupport.h"

const QList<ServerSupport::Release>& ServerSupport::Releases() {
    static const QList<Release> releases{
        {2, 1, Basis::Documented,
         QStringLiteral("o mais antigo aceito: as instruções do programa não usam nada mais novo")},
        {2, 5, Basis::Documented, QStringLiteral("como o 2.1")},
        {3, 0, Basis::Tested,
         QStringLiteral("testado com o servidor do Debian 12; colunas de identidade "
                        "reconhecidas pelo verificar")},
        {4, 0, Basis::Tested,
         QStringLiteral("testado com o servidor do Debian 13; INT128, DECFLOAT e horas com "
                        "fuso chegam como texto, exatos")},
        {5, 0, Basis::Documented, QStringLiteral("como o 4.0")},
    };
    return releases;
}

QStringList ServerSupport::Commands() {
    return {QStringLiteral("janela"), QStringLiteral("verificar"), QStringLiteral("sessoes"),
            QStringLiteral("unificar")};
}

ServerSupport::Release ServerSupport::For(const ServerVersion& version) {
    const QList<Release>& known = Releases();
    const Release& oldest = known.constFirst();
    // Below the first entry (2.1) the server's own version is returned with basis Older, so 2.0 is
    // reported as 2.0.
    if (!version.AtLeast(oldest.major, oldest.minor))
        return {version.major, version.minor, Basis::Older,
                QStringLiteral("anterior ao %1.%2: o programa precisa do Firebird %1.%2 ou mais "
                               "novo")
                    .arg(oldest.major)
                    .arg(oldest.minor)};
    // Only the major number is compared here, so 6.0 is Newer while 5.9 falls through and maps to
    // 5.0.
    if (version.major > known.constLast().major)
        return {version.major, version.minor, Basis::Newer,
                QStringLiteral("mais novo que o %1.%2, o último conhecido")
                    .arg(known.constLast().major)
                    .arg(known.constLast().minor)};
    Release found = oldest;
    // Keeps the last entry the version reaches. For 3.5 it passes 2.1, 2.5 and 3.0 but not 4.0, so
    // the result is 3.0.
    for (const Release& r : known)
        if (version.AtLeast(r.major, r.minor))
            found = r;
    return found;
}

QString ServerSupport::BasisText(Basis basis) {
    switch (basis) {
    case Basis::Tested:
        return QStringLiteral("testado");
    case Basis::Documented:
        return QStringLiteral("pela documentação do servidor (não testado)");
    case Basis::Newer:
        return QStringLiteral("esperado, nunca testado");
    case Basis::Older:
        break;
    }
    return QStringLiteral("não suportado");
}
