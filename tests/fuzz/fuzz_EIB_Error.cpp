// Fuzz target: the error message builder of the database layer (EIB_Error).
// Properties, for any error code, SQL code and server lines:
//  - the message is the one worked out here: "ISC ERROR CODE:<code>", an empty line,
//    "ISC ERROR MESSAGE:", then the lines trimmed, each ending in a line break, a line equal to
//    the one before left out; for a user-defined exception (SQL code -836) the exception's text
//    line alone; longer than 255 characters, the first 250 and "(...)";
//  - the message never exceeds 255 characters; what() is its UTF-8; the codes and lines are kept;
//  - a refusal of the layer keeps its text as it is;
//  - nothing throws.
//
// Input: line 1 "ERRORCODE SQLCODE" (or "own", for a refusal of the layer whose text is the rest
// of the input in UTF-8); the other lines are the server's lines, as the client library gives
// them (Latin-1 text of at most 1023 bytes, no NUL).

#include "FuzzInput.h"
#include "firebird/EIB_Error.h"

using namespace fuzz;

namespace {

QString UserException(const QStringList& lines) {
    // "exception <number>", "<NAME>", "<text>", then the position in the block.
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].trimmed().toLower().startsWith(QLatin1String("exception ")))
            return lines[i + 2].trimmed();
    }
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

QString Reference(qint64 code, int sqlCode, const QStringList& lines) {
    QString text;
    if (sqlCode == -836) {
        text = UserException(lines);
    } else {
        text = QStringLiteral("ISC ERROR CODE:") + QString::number(code) +
               QStringLiteral("\n\nISC ERROR MESSAGE:\n");
        QStringList kept;
        for (const QString& line : lines) {
            const QString trimmed = line.trimmed();
            if (kept.isEmpty() || kept.last() != trimmed)
                kept << trimmed;
        }
        for (const QString& line : kept)
            text += line + u'\n';
    }
    return text.size() > 255 ? text.left(250) + QStringLiteral("(...)") : text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Split(data, size, 2);
    const QByteArray rest = parts.size() > 1 ? parts[1] : QByteArray();
    try {
        if (parts[0].trimmed() == "own") {
            const QString text = QString::fromUtf8(rest);
            const EIB_Error e(text);
            FUZZ_CHECK(e.Message() == text && !e.FromServer(), text);
            if (!text.contains(QChar(0)))
                FUZZ_CHECK(QByteArray(e.what()) == text.toUtf8(), text);
            return 0;
        }
        const QList<QByteArray> words = Words(parts[0]);
        const qint64 code = words.size() > 0 ? Number(words[0]) : 0;
        const int sqlCode = words.size() > 1 ? int(Number(words[1], std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()))
                                             : 0;
        QStringList lines;
        if (!rest.isEmpty()) {
            for (QByteArray line : rest.split('\n')) {
                line.replace('\0', ' ');
                lines << QString::fromLatin1(line.left(1023));
            }
        }
        const EIB_Error e(code, sqlCode, lines);
        const QString expected = Reference(code, sqlCode, lines);
        FUZZ_CHECK(e.Message() == expected,
                   QStringLiteral("message:\n%1\nexpected:\n%2").arg(e.Message(), expected));
        FUZZ_CHECK(e.Message().size() <= 255, e.Message());
        FUZZ_CHECK(QByteArray(e.what()) == e.Message().toUtf8(), e.Message());
        FUZZ_CHECK(e.FromServer() && e.ErrorCode() == code && e.SqlCode() == sqlCode &&
                       e.Lines() == lines,
                   e.Message());
    } catch (...) {
        Fail("building an EIB_Error throws nothing");
    }
    return 0;
}
