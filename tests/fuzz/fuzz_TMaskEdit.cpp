// Fuzz target: the mask edit's editing actions (TMaskEdit), driven by key and input-method
// events on a real widget (offscreen platform): typing, Backspace and Delete, caret moves,
// selections, paste, cut, copy, undo, Escape, input-method text, the program's text assignment,
// mask, locale, read-only and length changes.
// Properties, after every action:
//  - the mask keeps exactly one character per position: a literal position shows its literal
//    (the date and time separators of the widget's current locale), an editable one the blank
//    or a character that the position takes (in the position's letter case);
//  - Text() and FirstInvalidPosition() agree with the shown text;
//  - a typed character that the next editable position takes lands there, Delete and Backspace
//    blank the next or the previous editable position, and nothing else changes with them;
//  - Escape after the user's changes brings back the text from before them;
//  - nothing throws.
// The reference reading of the mask notation is written out here.
//
// Input: one action per line (the first character says which; the rest is its argument):
//   m MASK        set the edit mask            M COUNT UNIT   the mask UNIT repeated COUNT times
//   t TEXT        type TEXT, one key per character   T TEXT   one key event with TEXT
//   i TEXT        input-method commit          S TEXT         SetText (the program's assignment)
//   p TEXT        paste TEXT (Ctrl+V)          P TEXT         paste TEXT (Shift+Insert)
//   b Backspace   d Delete   h Home   e End   < Left   > Right   k Escape   ! Enter
//   x Ctrl+X   c Ctrl+C   a Ctrl+A   z Ctrl+Z   Z Ctrl+Shift+Z   K Ctrl+K   u Ctrl+U
//   w Ctrl+Backspace   W Ctrl+Delete   { Shift+Home   } Shift+End   [ Shift+Left   ] Shift+Right
//   s START LENGTH   select      g KEY MODIFIERS TEXT   any key event (numbers as Qt has them)
//   l LOCALE      the widget's locale (a name, or a number picking one of Qt's locales)
//   r             read-only on/off             n LENGTH       MaxLength

#include "FuzzInput.h"
#include "widgets/RegionalDate.h"
#include "widgets/TMaskEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMap>
#include <memory>

using namespace fuzz;

namespace {

QList<QLocale> locales;

// ---- the mask notation, read here ----

enum class Kind { Literal, Digit, DigitOrSign, Letter, LetterOrDigit, Any };
enum class Case { Keep, Upper, Lower };

struct Slot {
    Kind kind = Kind::Literal;
    bool required = false;
    Case letterCase = Case::Keep;
    QChar literal;
};

struct Mask {
    QList<Slot> positions;
    bool literalsInText = true;
    QChar blank = u'_';
};

Mask ReadMask(const QString& mask, const QLocale& locale) {
    Mask m;
    QList<qsizetype> semicolons;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'\\')
            ++i;
        else if (mask[i] == u';')
            semicolons << i;
    }
    qsizetype end = mask.size();
    if (semicolons.size() >= 2) {
        end = semicolons[semicolons.size() - 2];
        m.literalsInText = mask[end + 1] != u'0';
        if (semicolons.last() + 1 < mask.size())
            m.blank = mask[semicolons.last() + 1];
    } else if (semicolons.size() == 1) {
        end = semicolons[0];
        m.literalsInText = end + 1 >= mask.size() || mask[end + 1] != u'0';
    }
    m.positions.reserve(end);
    Case letterCase = Case::Keep;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = mask[i];
        Slot s;
        s.letterCase = letterCase;
        if (c == u'!') {
            continue;
        } else if (c == u'>') {
            letterCase = Case::Upper;
            continue;
        } else if (c == u'<') {
            if (i + 1 < end && mask[i + 1] == u'>') {
                ++i;
                letterCase = Case::Keep;
            } else {
                letterCase = Case::Lower;
            }
            continue;
        } else if (c == u'\\') {
            if (++i >= end)
                continue;
            s.literal = mask[i];
        } else if (c == u'0' || c == u'9') {
            s.kind = Kind::Digit;
            s.required = c == u'0';
        } else if (c == u'#') {
            s.kind = Kind::DigitOrSign;
        } else if (c == u'L' || c == u'l') {
            s.kind = Kind::Letter;
            s.required = c == u'L';
        } else if (c == u'A' || c == u'a') {
            s.kind = Kind::LetterOrDigit;
            s.required = c == u'A';
        } else if (c == u'C' || c == u'c') {
            s.kind = Kind::Any;
            s.required = c == u'C';
        } else if (c == u'/') {
            s.literal = RegionalDate::DateSeparator(locale);
        } else if (c == u':') {
            s.literal = RegionalDate::TimeSeparator(locale);
        } else if (c == u'_') {
            s.literal = u' ';
        } else {
            s.literal = c;
        }
        m.positions << s;
    }
    return m;
}

// The character that the slot stores for c; a null QChar when it does not take c.
QChar Takes(const Mask& m, const Slot& s, QChar c) {
    if (s.kind == Kind::Literal || c == u' ' || c == m.blank || !c.isPrint())
        return QChar();
    if (s.letterCase == Case::Upper)
        c = c.toUpper();
    else if (s.letterCase == Case::Lower)
        c = c.toLower();
    const bool digit = c.unicode() >= u'0' && c.unicode() <= u'9';
    switch (s.kind) {
    case Kind::Digit:
        return digit ? c : QChar();
    case Kind::DigitOrSign:
        return digit || c == u'+' || c == u'-' ? c : QChar();
    case Kind::Letter:
        return c.isLetter() ? c : QChar();
    case Kind::LetterOrDigit:
        return c.isLetterOrNumber() ? c : QChar();
    case Kind::Any:
        return c;
    case Kind::Literal:
        break;
    }
    return QChar();
}

// ---- driving the widget ----

std::unique_ptr<TMaskEdit> edit;

// Positions checked so far for this input. An input stops once it has checked about as many as
// fifteen actions on a mask beyond 32 767 positions take, so that such masks do not eat the run.
qint64 checked = 0;
constexpr qint64 MostChecked = 500'000;

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(edit.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(edit.get(), &release);
}

int KeyOf(QChar c) {
    if (c.unicode() >= u'a' && c.unicode() <= u'z')
        return Qt::Key_A + (c.unicode() - u'a');
    if (c.unicode() >= u' ' && c.unicode() <= u'~')
        return c.toUpper().unicode();
    return Qt::Key_unknown;
}

QString Where(const QString& action) {
    return QStringLiteral("after \"%1\": mask \"%2\" (%3), locale %4, shown \"%5\"")
        .arg(action.left(200), edit->EditMask().left(200))
        .arg(edit->EditMask().size())
        .arg(edit->locale().name(), edit->EditText().left(200));
}

// Checks the shown text against the mask; returns the reading of the mask.
Mask CheckInvariants(const QString& action) {
    const Mask m = ReadMask(edit->EditMask(), edit->locale());
    const QString shown = edit->EditText();
    const int n = int(m.positions.size());
    checked += n + 1;
    FUZZ_CHECK(edit->IsMasked() == (n > 0), Where(action));
    if (n == 0)
        return m;
    FUZZ_CHECK(shown.size() == n,
               Where(action) +
                   QStringLiteral(": %1 characters for %2 positions").arg(shown.size()).arg(n));
    QString text;
    text.reserve(n);
    int firstInvalid = -1;
    for (int i = 0; i < n; ++i) {
        const Slot& s = m.positions[i];
        const QChar c = shown[i];
        if (s.kind == Kind::Literal) {
            FUZZ_CHECK(
                c == s.literal,
                Where(action) +
                    QStringLiteral(": position %1 is not its literal '%2'").arg(i).arg(s.literal));
            if (m.literalsInText)
                text += c;
            continue;
        }
        FUZZ_CHECK(c == m.blank || Takes(m, s, c) == c,
                   Where(action) + QStringLiteral(": position %1 holds '%2'").arg(i).arg(c));
        text += c == m.blank ? QChar(u' ') : c;
        if (s.required && c == m.blank && firstInvalid < 0)
            firstInvalid = i;
    }
    FUZZ_CHECK(edit->Text() == text,
               Where(action) + QStringLiteral(": Text() \"%1\"").arg(edit->Text()));
    FUZZ_CHECK(edit->FirstInvalidPosition() == firstInvalid, Where(action));
    FUZZ_CHECK(edit->cursorPosition() >= 0 && edit->cursorPosition() <= n, Where(action));
    return m;
}

int NextEditable(const Mask& m, int from) {
    for (int i = std::max(from, 0); i < m.positions.size(); ++i) {
        if (m.positions[i].kind != Kind::Literal)
            return i;
    }
    return -1;
}

int PreviousEditable(const Mask& m, int before) {
    for (int i = std::min<int>(before, int(m.positions.size())) - 1; i >= 0; --i) {
        if (m.positions[i].kind != Kind::Literal)
            return i;
    }
    return -1;
}

// Checks that only position `index` changed, to `expected`.
void CheckOnlyChanged(const QString& before, int index, QChar expected, const QString& action) {
    QString wanted = before;
    wanted[index] = expected;
    FUZZ_CHECK(
        edit->EditText() == wanted,
        Where(action) +
            QStringLiteral(": position %1 should have become '%2'").arg(index).arg(expected));
}

QLocale PickLocale(const QString& argument) {
    const QLocale named(argument.trimmed());
    if (!argument.trimmed().isEmpty() && named.name() == argument.trimmed())
        return named;
    const qint64 index = Number(argument.toLatin1(), 0, std::numeric_limits<qint64>::max());
    return locales[qsizetype(index % locales.size())];
}

void Act(const QString& line, QString& oldText) {
    if (line.isEmpty())
        return;
    const QChar op = line[0];
    const QString arg = line.mid(1);
    const Mask before = ReadMask(edit->EditMask(), edit->locale());
    const QString shown = edit->EditText();
    const int cursor = edit->cursorPosition();
    const bool selected = edit->hasSelectedText();
    const bool editable = !edit->isReadOnly() && !before.positions.isEmpty();
    const bool modified = edit->Modified();

    switch (op.unicode()) {
    case u'm':
    case u'M': {
        QString mask = arg;
        if (op == u'M') {
            const qsizetype space = arg.indexOf(u' ');
            // Up to 40 000 positions: beyond the 32 767 characters of an edit box's usual limit.
            const QString unit = space < 0 ? QString() : arg.mid(space + 1);
            const qint64 most = 40000 / std::max<qsizetype>(unit.size(), 1);
            mask = unit.repeated(Number(arg.left(space).toLatin1(), 0, most));
        }
        const bool same = mask == edit->EditMask();
        edit->SetEditMask(mask);
        if (!same)
            oldText = edit->EditText();
        break;
    }
    case u'S':
        edit->SetText(arg);
        FUZZ_CHECK(!edit->Modified(), Where(line));
        oldText = edit->EditText();
        break;
    case u't':
        for (const QChar c : arg) {
            if (checked > MostChecked)
                return;
            const Mask m = ReadMask(edit->EditMask(), edit->locale());
            const QString now = edit->EditText();
            const int at = edit->cursorPosition();
            const bool anySelected = edit->hasSelectedText();
            Key(KeyOf(c), Qt::NoModifier, QString(c));
            const Mask after = CheckInvariants(line);
            const int q = NextEditable(m, at);
            if (!edit->isReadOnly() && !m.positions.isEmpty() && !anySelected && q >= 0 &&
                c.isPrint()) {
                const QChar stored = Takes(m, m.positions[q], c);
                if (!stored.isNull())
                    CheckOnlyChanged(now, q, stored, line);
                else
                    FUZZ_CHECK(edit->EditText() == now,
                               Where(line) + QStringLiteral(": refused key changed the text"));
            }
        }
        return;
    case u'T':
        Key(arg.isEmpty() ? Qt::Key_unknown : KeyOf(arg[0]), Qt::NoModifier, arg);
        break;
    case u'i': {
        QInputMethodEvent event;
        event.setCommitString(arg);
        QApplication::sendEvent(edit.get(), &event);
        break;
    }
    case u'p':
    case u'P':
        QGuiApplication::clipboard()->setText(arg);
        if (op == u'p')
            Key(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        else
            Key(Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case u'b':
    case u'd': {
        Key(op == u'b' ? Qt::Key_Backspace : Qt::Key_Delete);
        if (editable && !selected) {
            const int index =
                op == u'b' ? PreviousEditable(before, cursor) : NextEditable(before, cursor);
            CheckInvariants(line);
            if (index >= 0)
                CheckOnlyChanged(shown, index, before.blank, line);
            else
                FUZZ_CHECK(edit->EditText() == shown, Where(line));
        }
        break;
    }
    case u'h':
        Key(Qt::Key_Home);
        break;
    case u'e':
        Key(Qt::Key_End);
        break;
    case u'<':
        Key(Qt::Key_Left);
        break;
    case u'>':
        Key(Qt::Key_Right);
        break;
    case u'{':
        Key(Qt::Key_Home, Qt::ShiftModifier);
        break;
    case u'}':
        Key(Qt::Key_End, Qt::ShiftModifier);
        break;
    case u'[':
        Key(Qt::Key_Left, Qt::ShiftModifier);
        break;
    case u']':
        Key(Qt::Key_Right, Qt::ShiftModifier);
        break;
    case u'k':
        Key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        if (editable && modified) {
            FUZZ_CHECK(!edit->Modified(), Where(line));
            FUZZ_CHECK(
                edit->EditText() == oldText,
                Where(line) +
                    QStringLiteral(": Escape should bring back \"%1\"").arg(oldText.left(200)));
        }
        break;
    case u'!':
        Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        break;
    case u'x':
        Key(Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"));
        break;
    case u'c':
        Key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        break;
    case u'a':
        Key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        break;
    case u'z':
        Key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
        break;
    case u'Z':
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a"));
        break;
    case u'K':
        Key(Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"));
        break;
    case u'u':
        Key(Qt::Key_U, Qt::ControlModifier, QStringLiteral("\x15"));
        break;
    case u'w':
        Key(Qt::Key_Backspace, Qt::ControlModifier);
        break;
    case u'W':
        Key(Qt::Key_Delete, Qt::ControlModifier);
        break;
    case u's': {
        const QStringList w = arg.split(u' ', Qt::SkipEmptyParts);
        const int n = int(edit->EditText().size());
        edit->setSelection(w.size() > 0 ? int(Number(w[0].toLatin1(), -1, n + 1)) : 0,
                           w.size() > 1 ? int(Number(w[1].toLatin1(), -n - 1, n + 1)) : n);
        break;
    }
    case u'g': {
        const QStringList w = arg.split(u' ');
        const int key = w.size() > 0 ? int(Number(w[0].toLatin1(), 0, 0x01ffffff)) : 0;
        const auto mods =
            Qt::KeyboardModifiers(w.size() > 1 ? int(Number(w[1].toLatin1(), 0, 0x7fffffff)) &
                                                     int(Qt::KeyboardModifierMask)
                                               : 0);
        Key(key, mods, w.size() > 2 ? w.mid(2).join(u' ') : QString());
        break;
    }
    case u'l': {
        edit->setLocale(PickLocale(arg));
        // The literals of the text to come back to follow the locale as well.
        const Mask m = ReadMask(edit->EditMask(), edit->locale());
        for (int i = 0; i < m.positions.size() && i < oldText.size(); ++i) {
            if (m.positions[i].kind == Kind::Literal)
                oldText[i] = m.positions[i].literal;
        }
        break;
    }
    case u'r':
        edit->setReadOnly(!edit->isReadOnly());
        break;
    case u'n':
        edit->SetMaxLength(int(Number(arg.toLatin1(), -1, 100000)));
        break;
    default:
        return;
    }
    CheckInvariants(line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argc > 0) ? (*argv)[0] : const_cast<char*>("fuzz_TMaskEdit"),
                             nullptr};
    new QApplication(qtArgc, qtArgv); // lives for the whole run
    QMap<QString, QLocale> byName;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
        byName.insert(locale.name(), locale);
    locales = byName.values();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    edit = std::make_unique<TMaskEdit>();
    edit->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QString oldText = edit->EditText();
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        checked = 0;
        for (const QString& line : input.split(u'\n')) {
            if (checked > MostChecked)
                break;
            Act(line, oldText);
        }
    } catch (...) {
        Fail("the mask edit throws nothing", Where(QString()));
    }
    edit.reset();
    return 0;
}
