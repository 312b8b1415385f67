#include "merge/JournalText.h"

namespace JournalText {

// The first loop only decides whether any character needs escaping, so plain text such as abc
// comes back as "abc" in UTF-8 with no escaped copy built.
QByteArray Quoted(const QString& text) {
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c.isSurrogate()) {
            plain = false;
            break;
        }
    if (plain)
        return '"' + text.toUtf8() + '"';
    QString escaped;
    // Escapes only lengthen the text, so the copy is reserved a little past the input's size; more
    // growth just reallocates.
    escaped.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '"':
            escaped += QLatin1String("\\\"");
            break;
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\b':
            escaped += QLatin1String("\\b");
            break;
        case '\f':
            escaped += QLatin1String("\\f");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 ||
                (c.isSurrogate() &&
                 !(c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()))) {
                // Control characters, and a surrogate without its pair, as \u escapes.
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else if (c.isHighSurrogate()) {
                // Copies the high surrogate and its low partner together and steps i past the low
                // one, so the low one is never looked at alone. The condition above already made
                // sure that i + 1 exists and is low.
                escaped += c;
                escaped += text[++i];
            } else {
                escaped += c;
            }
        }
    }
    // Turning the escaped text into UTF-8 makes each surrogate pair one four-byte sequence.
    return '"' + escaped.toUtf8() + '"';
}

namespace {

// The value of one hexadecimal digit of either case, or -1 for any other byte.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits at `at` without moving it; the caller advances. It fails when
// fewer than four bytes are left or any byte is not hex. For example, "00e9" gives 0x00E9.
bool hex4(const char* at, const char* end, char16_t* out) {
    if (end - at < 4)
        return false;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(at[i]);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    *out = static_cast<char16_t>(v);
    return true;
}

// One UTF-8 sequence (its first byte at `at`, not ASCII) as a code point; 0 when invalid.
char32_t utf8(const char*& at, const char* end) {
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(at[i]); };
    // Lead bytes C2..DF start two bytes, E0..EF three and F0..F4 four. Continuation bytes
    // (80..BF), C0, C1 and F5..FF are refused as leads. `least` is the smallest code point each
    // length may carry, so overlong forms are refused. For example, E0 80 80 decodes to 0, which
    // is below 0x800. A valid sequence never decodes to 0, so 0 can mark failure.
    const unsigned char lead = b(0);
    int length = 0;
    char32_t cp = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        // For example, C3 A9: the lead gives 0x03, and the continuation byte adds 0x29 after a
        // shift of 6, giving 0xE9.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Surrogate code points and anything above 0x10FFFF are refused as well; `at` moves only when
    // the sequence is accepted.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    at += length;
    return cp;
}

} // namespace

// `after` is set only on success. On failure `text` may hold part of the string.
bool ReadQuoted(const char* at, const char* end, QString* text, const char** after) {
    if (at >= end || *at != '"')
        return false;
    ++at;
    // resize(0) empties the text but keeps its capacity, so a QString reused across rows does not
    // reallocate for each one.
    text->resize(0);
    while (at < end) {
        const char c = *at;
        if (c == '"') {
            *after = at + 1;
            return true;
        }
        // JSON forbids raw control bytes inside a string.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c == '\\') {
            // A backslash as the last byte before `end` has no escape letter after it.
            if (end - at < 2)
                return false;
            const char e = at[1];
            at += 2;
            switch (e) {
            case '"':
                text->append(QLatin1Char('"'));
                break;
            case '\\':
                text->append(QLatin1Char('\\'));
                break;
            case '/':
                text->append(QLatin1Char('/'));
                break;
            case 'b':
                text->append(QLatin1Char('\b'));
                break;
            case 'f':
                text->append(QLatin1Char('\f'));
                break;
            case 'n':
                text->append(QLatin1Char('\n'));
                break;
            case 'r':
                text->append(QLatin1Char('\r'));
                break;
            case 't':
                text->append(QLatin1Char('\t'));
                break;
            case 'u': {
                char16_t unit = 0;
                if (!hex4(at, end, &unit))
                    return false;
                at += 4;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (end - at < 6 || at[0] != '\\' || at[1] != 'u' || !hex4(at + 2, end, &low) ||
                        !QChar::isLowSurrogate(low))
                        return false;
                    at += 6;
                    text->append(QChar(unit));
                    text->append(QChar(low));
                } else if (QChar::isLowSurrogate(unit)) {
                    return false;
                } else {
                    text->append(QChar(unit));
                }
                break;
            }
            default:
                return false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            // A run of plain ASCII at once.
            const char* from = at;
            // The run stops at a control byte, a quote, a backslash or a non-ASCII byte, so each
            // of these is handled by its own branch on the next pass.
            while (at < end && static_cast<unsigned char>(*at) >= 0x20 &&
                   static_cast<unsigned char>(*at) < 0x80 && *at != '"' && *at != '\\')
                ++at;
            text->append(QLatin1String(from, at - from));
            continue;
        }
        // fromUcs4 writes a surrogate pair for code points above U+FFFF.
        const char32_t cp = utf8(at, end);
        if (cp == 0)
            return false;
        const char32_t one[1] = {cp};
        text->append(QString::fromUcs4(one, 1));
    }
    // The bytes ran out before a closing quote.
    return false;
}

} // namespace JournalText
