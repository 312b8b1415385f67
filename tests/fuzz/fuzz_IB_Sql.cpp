// Fuzz target: the named-placeholder parser (IB_ParseSql) on any statement text.
// Properties:
//  - the names are those that a separate scan here finds: ":NAME" (a letter or '_', then
//    letters, digits, '_' or '$'; upper-cased) or ':"NAME"' (doubled quotes kept once), outside
//    string literals, quoted names and comments; in an EXECUTE BLOCK only within its input list;
//  - the server text never has more markers than names: its '?' outside literals and comments
//    are exactly the names plus the '?' that the statement already had;
//  - the text outside the placeholders reaches the server unchanged;
//  - nothing throws.
//
// Input: the statement text in UTF-8.

#include "FuzzInput.h"
#include "firebird/IB_Sql.h"

using namespace fuzz;

namespace {

bool NameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool NameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The end of a literal, quoted name or comment starting at i; i when none starts there.
qsizetype Skip(const QString& s, qsizetype i) {
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        for (qsizetype j = i + 1; j < s.size(); ++j) {
            if (s[j] != c)
                continue;
            if (j + 1 < s.size() && s[j + 1] == c) {
                ++j;
                continue;
            }
            return j + 1;
        }
        return s.size();
    }
    if (QStringView(s).mid(i, 2) == u"--") {
        const qsizetype end = s.indexOf(u'\n', i);
        return end < 0 ? s.size() : end + 1;
    }
    if (QStringView(s).mid(i, 2) == u"/*") {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? s.size() : end + 2;
    }
    return i;
}

// Where the client's placeholders end: past an EXECUTE BLOCK's input list, or 0 for a block
// without one; the whole text for any other statement.
qsizetype PlaceholderLimit(const QString& s) {
    qsizetype i = 0;
    QStringList words;
    while (words.size() < 3) {
        while (i < s.size()) {
            if (s[i].isSpace()) {
                ++i;
            } else if (s[i] != u'\'' && s[i] != u'"' && Skip(s, i) != i) {
                i = Skip(s, i);
            } else {
                break;
            }
        }
        if (words.size() == 2)
            break;
        qsizetype end = i;
        while (end < s.size() && NameChar(s[end]))
            ++end;
        words << s.mid(i, end - i).toUpper();
        i = end;
    }
    if (words[0] != QLatin1String("EXECUTE") || words[1] != QLatin1String("BLOCK"))
        return s.size();
    if (i >= s.size() || s[i] != u'(')
        return 0;
    int depth = 0;
    while (i < s.size()) {
        const qsizetype skipped = Skip(s, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (s[i] == u'(')
            ++depth;
        if (s[i] == u')' && --depth == 0)
            return i + 1;
        ++i;
    }
    return s.size();
}

struct Scan {
    QStringList names;
    int markers = 0;  // '?' outside literals and comments
    QString skeleton; // the text with every placeholder taken out
};

Scan ScanText(const QString& s, qsizetype limit) {
    Scan scan;
    scan.skeleton.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype skipped = Skip(s, i);
        if (skipped != i) {
            scan.skeleton += QStringView(s).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        if (s[i] == u'?')
            ++scan.markers;
        if (s[i] == u':' && i + 1 < limit && NameStart(s[i + 1])) {
            qsizetype j = i + 1;
            while (j < limit && NameChar(s[j]))
                ++j;
            scan.names << s.mid(i + 1, j - i - 1).toUpper();
            i = j;
            continue;
        }
        if (s[i] == u':' && i + 1 < limit && s[i + 1] == u'"') {
            // A quoted name runs to its closing quote, or to the end of the text.
            QString name;
            qsizetype j = i + 2;
            while (j < s.size()) {
                if (s[j] == u'"') {
                    if (j + 1 < s.size() && s[j + 1] == u'"') {
                        name += u'"';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                name += s[j++];
            }
            scan.names << name;
            i = j;
            continue;
        }
        scan.skeleton += s[i];
        ++i;
    }
    return scan;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    IB_ParsedSql parsed;
    try {
        parsed = IB_ParseSql(sql);
    } catch (...) {
        Fail("IB_ParseSql throws nothing", sql);
    }
    const Scan input = ScanText(sql, PlaceholderLimit(sql));
    FUZZ_CHECK(parsed.paramNames == input.names,
               QStringLiteral("statement:\n%1\nnames: %2\nexpected: %3")
                   .arg(sql, parsed.paramNames.join(u','), input.names.join(u',')));
    const Scan server = ScanText(parsed.serverSql, 0);
    FUZZ_CHECK(
        server.markers == input.markers + parsed.paramNames.size(),
        QStringLiteral("statement:\n%1\nserver text:\n%2\n%3 markers for %4 names and %5 '?'")
            .arg(sql, parsed.serverSql)
            .arg(server.markers)
            .arg(parsed.paramNames.size())
            .arg(input.markers));
    QString withoutMarkers = server.skeleton;
    FUZZ_CHECK(withoutMarkers.remove(u'?') == QString(input.skeleton).remove(u'?'),
               QStringLiteral("statement:\n%1\nserver text:\n%2").arg(sql, parsed.serverSql));
    return 0;
}
