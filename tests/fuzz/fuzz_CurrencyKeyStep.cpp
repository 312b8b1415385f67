// Fuzz target: the currency edit's key step (KeyStep), driven through a typing session.
// Properties:
//  - every keystroke gets the answer of the key-step rules as written here (admission; the
//    separator, minus and leading-minus rules; the decimals and minus checks on the text as it
//    would become);
//  - invariant: typing alone (characters, Backspace, caret moves and selections) never turns a
//    text without ')' that holds at most one separator, at most `places` decimals and a '-'
//    only as its first character into one that does not;
//  - it never throws.
//
// Input: line 1 "PLACES [SEPARATOR]" (decimal places 0 to 30, the decimal separator, ','
// otherwise); line 2 the starting text; line 3 "SELSTART SELLENGTH"; the rest is typed
// character by character (UTF-8), where U+E000 to U+E005 stand for Home, End, Left, Right,
// select all and Shift+Left.

#include "FuzzInput.h"
#include "controls/CurrencyKeyStep.h"

#include <algorithm>

using namespace fuzz;

namespace {

bool IsDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QChar Reference(QChar typed, const currency::EditState& edit, int places, QChar separator) {
    const char16_t code = typed.unicode();
    const bool admitted =
        (code >= 1 && code <= 26) || IsDigit(typed) || QStringLiteral("&(,-.").contains(typed);
    if (!admitted)
        return QChar();
    const QString& text = edit.text;
    const bool nothingSelected = edit.selLength == 0;
    QChar c = typed;
    if (c == u'.' || c == u',') {
        c = separator;
        if (text.contains(separator))
            return QChar();
    } else if (c == u'-') {
        if (text.contains(u'-') || edit.selStart != 0)
            return QChar();
    } else if (code != 13 && text.contains(u'-') && edit.selStart == 0 && nothingSelected) {
        return QChar();
    }
    if (code == 8)
        return c;
    QString after = text;
    after.replace(edit.selStart, edit.selLength, c);
    const qsizetype point = after.indexOf(separator);
    if (point >= 0 && after.size() - point - 1 > places + (after.contains(u')') ? 1 : 0))
        return QChar();
    const qsizetype minus = after.indexOf(u'-');
    if (minus > 0)
        return QChar();
    return c;
}

bool WellFormed(const QString& text, int places, QChar separator) {
    if (text.contains(u')') || text.count(separator) > 1 || text.count(u'-') > 1)
        return false;
    if (text.contains(u'-') && !text.startsWith(u'-'))
        return false;
    const qsizetype point = text.indexOf(separator);
    return point < 0 || text.size() - point - 1 <= places;
}

// The edit box: text, caret and selection anchor.
struct Box {
    QString text;
    int caret = 0;
    int anchor = 0;
    currency::EditState State() const {
        return {text, std::min(caret, anchor), std::abs(caret - anchor)};
    }
    void Replace(const QString& with) {
        const currency::EditState s = State();
        text.replace(s.selStart, s.selLength, with);
        caret = anchor = s.selStart + int(with.size());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Split(data, size, 4);
    const QList<QByteArray> first = Words(parts[0]);
    const int places = first.isEmpty() ? 2 : int(Number(first[0], 0, 30));
    QChar separator = u',';
    if (first.size() > 1) {
        const QString chosen = QString::fromUtf8(first[1]);
        // A locale's decimal separator: not a digit, a sign or a control character.
        if (!chosen.isEmpty() && !IsDigit(chosen[0]) && chosen[0].unicode() > 32 &&
            !QStringLiteral("-()&").contains(chosen[0]))
            separator = chosen[0];
    }
    Box box;
    box.text = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QString();
    const QList<QByteArray> selection = parts.size() > 2 ? Words(parts[2]) : QList<QByteArray>();
    const int length = int(box.text.size());
    box.anchor = selection.size() > 0 ? int(Number(selection[0], 0, length)) : length;
    box.caret = selection.size() > 1
                    ? int(Number(selection[1], 0, length - box.anchor)) + box.anchor
                    : box.anchor;
    const QString typed = parts.size() > 3 ? QString::fromUtf8(parts[3]) : QString();
    bool wellFormed = WellFormed(box.text, places, separator);

    for (const QChar key : typed) {
        switch (key.unicode()) {
        case 0xE000:
            box.caret = box.anchor = 0;
            continue;
        case 0xE001:
            box.caret = box.anchor = int(box.text.size());
            continue;
        case 0xE002:
            box.caret = box.anchor =
                std::max(0, std::min(box.caret, box.anchor) - (box.caret == box.anchor));
            continue;
        case 0xE003:
            box.caret = box.anchor = std::min<int>(
                int(box.text.size()), std::max(box.caret, box.anchor) + (box.caret == box.anchor));
            continue;
        case 0xE004:
            box.anchor = 0;
            box.caret = int(box.text.size());
            continue;
        case 0xE005:
            box.caret = std::max(0, box.caret - 1);
            continue;
        default:
            break;
        }
        const currency::EditState state = box.State();
        QChar got;
        try {
            got = currency::KeyStep(key, state, places, separator);
        } catch (...) {
            Fail("KeyStep throws nothing");
        }
        const QChar expected = Reference(key, state, places, separator);
        FUZZ_CHECK(
            got == expected,
            QStringLiteral("key U+%1 on \"%2\" (selection %3+%4, %5 places, separator '%6'): "
                           "got U+%7, expected U+%8")
                .arg(key.unicode(), 4, 16, QLatin1Char('0'))
                .arg(state.text)
                .arg(state.selStart)
                .arg(state.selLength)
                .arg(places)
                .arg(separator)
                .arg(got.unicode(), 4, 16, QLatin1Char('0'))
                .arg(expected.unicode(), 4, 16, QLatin1Char('0')));
        if (got.isNull())
            continue;
        if (got.unicode() == 8) {
            if (state.selLength == 0 && box.caret > 0)
                box.anchor = box.caret - 1;
            box.Replace(QString());
        } else if (got.unicode() > 26) {
            box.Replace(QString(got));
        }
        if (wellFormed)
            FUZZ_CHECK(WellFormed(box.text, places, separator),
                       QStringLiteral("typing U+%1 made \"%2\" of a well-formed text (%3 places)")
                           .arg(key.unicode(), 4, 16, QLatin1Char('0'))
                           .arg(box.text)
                           .arg(places));
        wellFormed = WellFormed(box.text, places, separator);
    }
    return 0;
}
