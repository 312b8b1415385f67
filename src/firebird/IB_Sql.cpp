/*
 * Turns SQL with named parameters into server text: each :name or :"name" becomes '?' and its name
 * is added to paramNames in order of appearance. String literals, quoted identifiers and comments
 * are copied unchanged through IB_SkipLiteral, so a colon inside them is never taken as a
 * parameter. For an EXECUTE BLOCK, which a small tokenizer recognizes, only its input list is
 * rewritten and the body follows as it stands.
 */
#include "firebird/IB_Sql.h"

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Next word (letters, digits, '_', '$') at or after i, skipping blanks, literals and comments.
// Returns its start, or -1 when something else comes first; 'end' is set past it.
qsizetype nextToken(const QString& s, qsizetype i, qsizetype& end) {
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype skipped = IB_SkipLiteral(s, i);
        // A quote also moves skipped past i, but a literal is no word, so the loop stops at it and
        // the caller gets a word with end equal to start.
        if (skipped != i && s[i] != QLatin1Char('\'') && s[i] != QLatin1Char('"')) {
            i = skipped; // a comment
            continue;
        }
        break;
    }
    end = i;
    while (end < n && isNameChar(s[end]))
        ++end;
    return i;
}

// For an EXECUTE BLOCK with an input list, the index just past the list's closing parenthesis;
// -1 for any other statement. 0 when the block has no input list.
qsizetype executeBlockHeaderEnd(const QString& s) {
    qsizetype end = 0;
    qsizetype start = nextToken(s, 0, end);
    if (s.mid(start, end - start).compare(QLatin1String("EXECUTE"), Qt::CaseInsensitive) != 0)
        return -1;
    start = nextToken(s, end, end);
    if (s.mid(start, end - start).compare(QLatin1String("BLOCK"), Qt::CaseInsensitive) != 0)
        return -1;
    start = nextToken(s, end, end);
    // nextToken stops at '(' with an empty word, so the parenthesis is tested by its character
    // rather than by text.
    if (start >= s.size() || s[start] != QLatin1Char('('))
        return 0;
    int depth = 0;
    // Depth counts nested parentheses such as NUMERIC(15,2): in "EXECUTE BLOCK (a NUMERIC(15,2) =
    // :p) AS ..." it goes 1, 2, 1, 0 and the index after the last ')' is returned; an unclosed
    // list runs to the end of the text.
    for (qsizetype i = start; i < s.size();) {
        const qsizetype skipped = IB_SkipLiteral(s, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (s[i] == QLatin1Char('('))
            ++depth;
        else if (s[i] == QLatin1Char(')') && --depth == 0)
            return i + 1;
        ++i;
    }
    return s.size();
}

} // namespace

IB_ParsedSql IB_ParseSql(const QString& sql) {
    IB_ParsedSql parsed;
    const qsizetype headerEnd = executeBlockHeaderEnd(sql);
    // Inside a block body a :name refers to a local variable, so rewriting stops at the end of the
    // input list; any other statement is rewritten whole.
    const qsizetype limit = headerEnd < 0 ? sql.size() : headerEnd;
    QString& out = parsed.serverSql;
    out.reserve(sql.size());
    qsizetype i = 0;
    while (i < limit) {
        const qsizetype skipped = IB_SkipLiteral(sql, i);
        if (skipped != i) {
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        // A ':' that is the last character before limit, or one followed by anything but a letter,
        // '_' or '"', is copied as it is.
        if (c == QLatin1Char(':') && i + 1 < limit) {
            const QChar next = sql[i + 1];
            if (isNameStart(next)) {
                qsizetype j = i + 1;
                while (j < limit && isNameChar(sql[j]))
                    ++j;
                // Unquoted names are upper-cased, so ':id' records "ID"; a quoted name keeps its
                // case and doubled quotes.
                parsed.paramNames << sql.mid(i + 1, j - i - 1).toUpper();
                out += QLatin1Char('?');
                i = j;
                continue;
            }
            if (next == QLatin1Char('"')) {
                // The name runs to its closing quote (a doubled quote stands for one), or to
                // the end of the text when the quote is never closed.
                QString name;
                qsizetype j = i + 2;
                while (j < sql.size()) {
                    if (sql[j] == QLatin1Char('"')) {
                        if (j + 1 < sql.size() && sql[j + 1] == QLatin1Char('"')) {
                            name += QLatin1Char('"');
                            j += 2;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    name += sql[j++];
                }
                parsed.paramNames << name;
                out += QLatin1Char('?');
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    out += QStringView(sql).mid(limit);
    return parsed;
}

// Returns the index just past a literal or comment starting at i, or i itself when none starts
// there; i must be below s.size(). An unclosed quote or block comment runs to the end, and a '--'
// comment includes its newline.
qsizetype IB_SkipLiteral(const QString& s, qsizetype i) {
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { // doubled quote
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
        const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end + 1;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}
