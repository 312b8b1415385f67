/*
 * Edits text through an edit mask on top of QLineEdit. SetEditMask parses the mask into
 * per-position rules (positions_), and the display then holds one character per position: fixed
 * literals, and blank_ where nothing is entered. Text() turns the display back into a value, and
 * SetText fits a value into the mask through FitText. Typing, input-method commits, pastes,
 * middle-click pastes and the context menu all go through TypeText, PasteText or BlankSelectionOr,
 * which build a new display string and commit it with ApplyUserEdit. When the focus leaves with a
 * modified value that misses a required character, a queued ReportInvalidExit beeps, takes the
 * focus back, puts the caret on the gap and shows an error text; checkPending lets only one field
 * do this at a time.
 */
#include "widgets/TMaskEdit.h"

#include "widgets/MessageBeep.h"
#include "widgets/RegionalDate.h"
#include "widgets/TApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <climits>

namespace {

// The field whose focus-out report is on its way; while one is, other fields do not check, so
// that two fields cannot pull the focus from each other.
TMaskEdit* checkPending = nullptr;

// Only '0' to '9'; QChar::isDigit would also take the decimal digits of other scripts.
bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
    // Covers edits made by QLineEdit itself, as in the unmasked field; masked edits set modified_
    // in ApplyUserEdit.
    connect(this, &QLineEdit::textEdited, this, [this] { modified_ = true; });
}

TMaskEdit::~TMaskEdit() {
    // Lets other fields check again once this one is gone.
    if (checkPending == this)
        checkPending = nullptr;
    DisarmPressSwallow();
}

QString TMaskEdit::InvalidInputMessage() {
    return QStringLiteral("Invalid input value.  Use escape key to abandon changes");
}

// ---- the mask ----

void TMaskEdit::SetEditMask(const QString& mask) {
    if (mask == editMask_)
        return;
    // Read under the old mask, so the current value carries over into the new mask.
    const QString current = Text();
    editMask_ = mask;
    ParseMask();
    if (IsMasked()) {
        // The mask fixes the length; the edit box must not cut a longer one.
        QLineEdit::setMaxLength(qMax(32767, int(qMin<qsizetype>(positions_.size(), INT_MAX))));
        // A drop would insert text without going through the mask.
        setAcceptDrops(false);
        SetDisplay(FitText(current));
    } else {
        QLineEdit::setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
        setAcceptDrops(true);
        SetDisplay(current);
    }
    // The display becomes the text that Escape goes back to.
    oldText_ = text();
}

void TMaskEdit::ParseMask() {
    positions_.clear();
    leadingBlanks_ = false;
    saveLiterals_ = true;
    blank_ = QLatin1Char('_');
    // An empty mask leaves no positions and the default literals flag and blank.
    if (editMask_.isEmpty())
        return;

    // The fields are separated by ';' outside escapes: mask, literals flag, blank character.
    QList<qsizetype> semicolons;
    // A backslash skips the next character, so an escaped ';' does not split the fields.
    for (qsizetype i = 0; i < editMask_.size(); ++i) {
        if (editMask_.at(i) == QLatin1Char('\\'))
            ++i;
        else if (editMask_.at(i) == QLatin1Char(';'))
            semicolons.append(i);
    }
    qsizetype maskEnd = editMask_.size();
    // Only the last two semicolons count; any earlier ones stay in the mask. Example "(999)
    // 000-0000;0;_": the blank is '_', the mask ends at the first of those two semicolons, and the
    // '0' after it turns saveLiterals_ off.
    if (semicolons.size() >= 2) {
        const qsizetype last = semicolons.last();
        if (last + 1 < editMask_.size())
            blank_ = editMask_.at(last + 1);
        maskEnd = semicolons.at(semicolons.size() - 2);
        saveLiterals_ = editMask_.at(maskEnd + 1) != QLatin1Char('0');
    } else if (semicolons.size() == 1) {
        maskEnd = semicolons.first();
        // With one semicolon, literals are saved unless a '0' follows it; "99;" at the end keeps
        // them.
        saveLiterals_ = maskEnd + 1 >= editMask_.size() || editMask_.at(maskEnd + 1) != u'0';
    }

    // The case set by '>', '<' or '<>' holds for every following position until changed again.
    Case letterCase = Case::Keep;
    for (qsizetype i = 0; i < maskEnd; ++i) {
        const QChar c = editMask_.at(i);
        Position p;
        p.letterCase = letterCase;
        switch (c.unicode()) {
        // '!', '>' and '<' take no position: continue skips the append.
        case u'!':
            leadingBlanks_ = true;
            continue;
        case u'>':
            letterCase = Case::Upper;
            continue;
        case u'<':
            if (i + 1 < maskEnd && editMask_.at(i + 1) == QLatin1Char('>')) {
                ++i;
                letterCase = Case::Keep;
            } else {
                letterCase = Case::Lower;
            }
            continue;
        case u'\\':
            // A trailing backslash adds nothing.
            if (++i >= maskEnd)
                continue;
            p.literal = editMask_.at(i);
            break;
        // '0' is a required digit and '9' an optional one; the same upper/lower rule applies to L,
        // A and C.
        case u'0':
        case u'9':
            p.kind = Kind::Digit;
            p.required = c == QLatin1Char('0');
            break;
        case u'#':
            p.kind = Kind::DigitOrSign;
            break;
        case u'L':
        case u'l':
            p.kind = Kind::Letter;
            p.required = c == QLatin1Char('L');
            break;
        case u'A':
        case u'a':
            p.kind = Kind::LetterOrDigit;
            p.required = c == QLatin1Char('A');
            break;
        case u'C':
        case u'c':
            p.kind = Kind::Any;
            p.required = c == QLatin1Char('C');
            break;
        // Separators take their character from the locale in ResolveSeparators, now and on each
        // locale change.
        case u'/':
            p.separator = Separator::Date;
            break;
        case u':':
            p.separator = Separator::Time;
            break;
        case u'_':
            // '_' in the mask shows a space as a literal.
            p.literal = QLatin1Char(' ');
            break;
        default:
            p.literal = c;
            break;
        }
        positions_.append(p);
    }
    ResolveSeparators();
}

void TMaskEdit::ResolveSeparators() {
    const QLocale loc = locale();
    for (Position& p : positions_) {
        if (p.separator == Separator::Date)
            p.literal = RegionalDate::DateSeparator(loc);
        else if (p.separator == Separator::Time)
            p.literal = RegionalDate::TimeSeparator(loc);
    }
}

bool TMaskEdit::IsEditable(int index) const {
    return positions_.at(index).kind != Kind::Literal;
}

// -1 when no editable position is at or after from.
int TMaskEdit::NextEditable(int from) const {
    for (int i = qMax(from, 0); i < positions_.size(); ++i) {
        if (IsEditable(i))
            return i;
    }
    return -1;
}

// Searches strictly before the given index; -1 when there is none.
int TMaskEdit::PreviousEditable(int before) const {
    for (int i = qMin<int>(before, positions_.size()) - 1; i >= 0; --i) {
        if (IsEditable(i))
            return i;
    }
    return -1;
}

bool TMaskEdit::Accepts(int index, QChar c, QChar* stored) const {
    const Position& p = positions_.at(index);
    // A space or the blank character is never stored, so a stored blank always means an empty
    // position.
    if (p.kind == Kind::Literal || c == QLatin1Char(' ') || c == blank_ || !c.isPrint())
        return false;
    // The case is applied before the check and goes into *stored; under '>' a typed 'a' is stored
    // as 'A'.
    if (p.letterCase == Case::Upper)
        c = c.toUpper();
    else if (p.letterCase == Case::Lower)
        c = c.toLower();
    bool ok = false;
    switch (p.kind) {
    case Kind::Digit:
        ok = IsAsciiDigit(c);
        break;
    case Kind::DigitOrSign:
        ok = IsAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-');
        break;
    case Kind::Letter:
        ok = c.isLetter();
        break;
    case Kind::LetterOrDigit:
        ok = c.isLetterOrNumber();
        break;
    case Kind::Any:
        ok = true;
        break;
    case Kind::Literal:
        break;
    }
    if (ok)
        *stored = c;
    return ok;
}

// For "00/00" with '_' as blank and '/' as the date separator this gives "__/__".
QString TMaskEdit::BlankDisplay() const {
    QString display(positions_.size(), blank_);
    for (int i = 0; i < positions_.size(); ++i) {
        if (!IsEditable(i))
            display[i] = positions_.at(i).literal;
    }
    return display;
}

// Fits part into positions [begin, end). A long part keeps its right end when leadingBlanks_ is
// set, its left end otherwise, and with leadingBlanks_ it is right-aligned: "12" into three
// positions fills begin+1 and begin+2. A character the position rejects leaves the blank.
void TMaskEdit::FitPart(QString& display, int begin, int end, QStringView part) const {
    const int length = end - begin;
    if (part.size() > length)
        part = leadingBlanks_ ? part.right(length) : part.left(length);
    const int start = leadingBlanks_ ? end - int(part.size()) : begin;
    for (int k = 0; k < part.size(); ++k) {
        QChar c;
        if (Accepts(start + k, part.at(k), &c))
            display[start + k] = c;
    }
}

QString TMaskEdit::FitText(const QString& text) const {
    QString display = BlankDisplay();
    const int n = int(positions_.size());
    // Example: mask "00/00;0" and text "1231" give "12/31"; with '!' a short text fills the last
    // editable positions.
    if (!saveLiterals_) {
        // The text holds the characters of the editable positions only.
        QList<int> editable;
        for (int i = 0; i < n; ++i) {
            if (IsEditable(i))
                editable.append(i);
        }
        QStringView chars(text);
        const qsizetype count = editable.size();
        if (chars.size() > count)
            chars = leadingBlanks_ ? chars.right(count) : chars.left(count);
        const qsizetype offset = leadingBlanks_ ? count - chars.size() : 0;
        for (qsizetype k = 0; k < chars.size(); ++k) {
            const int index = editable.at(offset + k);
            QChar c;
            if (Accepts(index, chars.at(k), &c))
                display[index] = c;
        }
        return display;
    }

    // Each segment of editable positions takes the part of the text up to the literals that
    // follow the segment in the mask.
    qsizetype from = 0;
    int i = 0;
    // Example with literals saved, mask "00:00" and ':' as separator, text "9:30": the first
    // segment takes "9" (up to the ':' found at 1), giving "9_"; the ':' run is then skipped in
    // the text, and "30" fills the last segment: "9_:30".
    while (i < n) {
        int j = i;
        if (!IsEditable(i)) {
            while (j < n && !IsEditable(j))
                ++j;
            const QString run = display.mid(i, j - i);
            // The literal run is consumed only if the text has it right there.
            if (QStringView(text).mid(from).startsWith(run))
                from += run.size();
            i = j;
            continue;
        }
        while (j < n && IsEditable(j))
            ++j;
        qsizetype partEnd = text.size();
        if (j < n) {
            int k = j;
            while (k < n && !IsEditable(k))
                ++k;
            const qsizetype found = text.indexOf(display.mid(j, k - j), from);
            // When the next literals are not found, the segment takes the rest of the text.
            if (found >= 0)
                partEnd = found;
        }
        FitPart(display, i, j, QStringView(text).mid(from, partEnd - from));
        from = partEnd;
        i = j;
    }
    return display;
}

// ---- text ----

QString TMaskEdit::Text() const {
    // Blanks become spaces and literals are kept only with saveLiterals_: "9_:30" gives "9 :30",
    // or "9 30" without literals.
    if (!IsMasked())
        return text();
    const QString display = text();
    QString result;
    result.reserve(display.size());
    // Stops at the shorter of the mask and the display.
    for (int i = 0; i < positions_.size() && i < display.size(); ++i) {
        if (!IsEditable(i)) {
            if (saveLiterals_)
                result += display.at(i);
        } else {
            result += display.at(i) == blank_ ? QLatin1Char(' ') : display.at(i);
        }
    }
    return result;
}

void TMaskEdit::SetText(const QString& text) {
    SetDisplay(IsMasked() ? FitText(text) : text);
    // A value set by code is not an edit, and Escape now comes back to it.
    modified_ = false;
    oldText_ = this->text();
}

void TMaskEdit::SetMaxLength(int length) {
    length = qMax(length, 0);
    if (length == maxLength_)
        return;
    maxLength_ = length;
    // While masked the length is stored but only applied when the mask is removed; 0 means 32767.
    if (!IsMasked())
        QLineEdit::setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

int TMaskEdit::FirstInvalidPosition() const {
    const QString display = text();
    for (int i = 0; i < positions_.size(); ++i) {
        // A required position past the end of the display counts as empty too.
        if (positions_.at(i).required && (i >= display.size() || display.at(i) == blank_))
            return i;
    }
    return -1;
}

// oldText_ is display text, so it is put back as it is, without fitting.
void TMaskEdit::Reset() {
    if (!modified_)
        return;
    SetDisplay(oldText_);
    modified_ = false;
}

void TMaskEdit::SetDisplay(const QString& display) {
    QLineEdit::setText(display);
}

QString TMaskEdit::EditingDisplay() const {
    QString display = text();
    // Pads a short display with the blank layout, so edits can index every position.
    if (display.size() < positions_.size())
        display += BlankDisplay().mid(display.size());
    return display;
}

// QLineEdit::setText does not emit textEdited, so it is emitted here; an unchanged display only
// drops the selection. The caret is set in both cases.
void TMaskEdit::ApplyUserEdit(const QString& display, int cursor) {
    if (display != text()) {
        SetDisplay(display);
        modified_ = true;
        emit textEdited(text());
    } else {
        deselect();
    }
    setCursorPosition(cursor);
}

// ---- editing ----

bool TMaskEdit::PutChar(QString& display, int& cursor, QChar c) const {
    // Writes at the first editable position at or after the caret, then moves the caret to the
    // next editable one or to the end. For "00/00", '5' typed at 1 goes to 1 and the caret jumps
    // over '/' to 3.
    const int index = NextEditable(cursor);
    QChar stored;
    if (index < 0 || !Accepts(index, c, &stored))
        return false;
    display[index] = stored;
    const int next = NextEditable(index + 1);
    cursor = next < 0 ? int(positions_.size()) : next;
    return true;
}

void TMaskEdit::BlankRange(QString& display, int from, int to) const {
    for (int i = qMax(from, 0); i < to && i < positions_.size(); ++i) {
        if (IsEditable(i))
            display[i] = blank_;
    }
}

// With a selection, a rejected first character leaves text and selection untouched. Without one,
// rejected characters are skipped and the rest placed; if none fits nothing changes.
void TMaskEdit::TypeText(const QString& typed) {
    QString display = EditingDisplay();
    int cursor = cursorPosition();
    if (hasSelectedText()) {
        // The selection is replaced only when the first character is taken.
        const int start = selectionStart();
        QString cleared = display;
        BlankRange(cleared, start, selectionEnd());
        int at = start;
        if (typed.isEmpty() || !PutChar(cleared, at, typed.front()))
            return;
        display = cleared;
        cursor = at;
        for (qsizetype k = 1; k < typed.size(); ++k)
            PutChar(display, cursor, typed.at(k));
    } else {
        bool any = false;
        for (const QChar c : typed)
            any = PutChar(display, cursor, c) || any;
        if (!any)
            return;
    }
    ApplyUserEdit(display, cursor);
}

// A selection is blanked even if nothing of the pasted text fits.
void TMaskEdit::PasteText(const QString& pasted) {
    QString display = EditingDisplay();
    int cursor = cursorPosition();
    if (hasSelectedText()) {
        cursor = selectionStart();
        BlankRange(display, cursor, selectionEnd());
    }
    // A literal of the pasted text moves on to the next segment, unless the caret has just
    // passed over that literal after filling the end of a segment.
    QString passed;
    // Example for "00/00": pasting "12/31" fills 0 and 1, the caret passes '/', so the pasted '/'
    // is skipped. Pasting "1/31" fills 0, then '/' is rejected and matched to the literal at 2, so
    // "31" goes to 3 and 4: "1_/31".
    for (const QChar c : pasted) {
        if (!passed.isEmpty() && c == passed.front()) {
            passed.remove(0, 1);
            continue;
        }
        passed.clear();
        const int before = NextEditable(cursor);
        if (PutChar(display, cursor, c)) {
            for (int i = before + 1; i < cursor; ++i)
                passed += positions_.at(i).literal;
            continue;
        }
        for (int i = qMax(cursor, 0); i < positions_.size(); ++i) {
            if (!IsEditable(i) && positions_.at(i).literal == c) {
                const int next = NextEditable(i + 1);
                cursor = next < 0 ? int(positions_.size()) : next;
                break;
            }
        }
    }
    ApplyUserEdit(display, cursor);
}

// Backwards (Backspace) blanks the editable position before the caret, forwards the one at or
// after it; the caret lands on it. A selection is blanked whichever way.
void TMaskEdit::BlankSelectionOr(bool backwards) {
    QString display = EditingDisplay();
    int cursor = cursorPosition();
    if (hasSelectedText()) {
        const int start = selectionStart();
        BlankRange(display, start, selectionEnd());
        const int next = NextEditable(start);
        cursor = next < 0 ? start : next;
    } else {
        const int index = backwards ? PreviousEditable(cursor) : NextEditable(cursor);
        if (index < 0)
            return;
        display[index] = blank_;
        cursor = index;
    }
    ApplyUserEdit(display, cursor);
}

void TMaskEdit::CutSelection() {
    if (!hasSelectedText())
        return;
    // QLineEdit::copy takes the selected display text, literals and blanks included.
    copy();
    BlankSelectionOr(false);
}

// Home goes to the first editable position and End after the last position. Left and Right
// collapse a selection to its edge, and otherwise jump over literals; Left stays put when nothing
// editable lies before.
void TMaskEdit::MoveCaret(int key) {
    const int n = int(positions_.size());
    int cursor = cursorPosition();
    if (key == Qt::Key_Home) {
        const int first = NextEditable(0);
        cursor = first < 0 ? 0 : first;
    } else if (key == Qt::Key_End) {
        cursor = n;
    } else if (hasSelectedText()) {
        cursor = key == Qt::Key_Left ? selectionStart() : selectionEnd();
    } else if (key == Qt::Key_Left) {
        const int previous = PreviousEditable(cursor);
        cursor = previous < 0 ? cursor : previous;
    } else if (key == Qt::Key_Right) {
        if (cursor < n) {
            const int next = NextEditable(cursor + 1);
            cursor = next < 0 ? n : next;
        }
    }
    deselect();
    setCursorPosition(cursor);
}

// ---- events ----

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Taken in unmasked fields too.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Taken here, so that no default button of the window is pressed.
        event->accept();
        return;
    }
    if (!IsMasked()) {
        QLineEdit::keyPressEvent(event);
        return;
    }

    // Keypad and group-switch flags are dropped, so keypad arrows count as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const bool editable = !isReadOnly();
    event->accept();

    if (key == Qt::Key_Escape) {
        // With nothing to undo, Escape is ignored and passes on to the parent widget.
        if (modified_ && editable)
            Reset();
        else
            event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        if (editable)
            CutSelection();
        else
            copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (editable)
            PasteText(QGuiApplication::clipboard()->text());
        return;
    }
    // Swallowed in a masked field; Escape is its way back.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return;
    // The caret stays where it was; only editable positions are blanked.
    if (event->matches(QKeySequence::DeleteEndOfLine) ||
        event->matches(QKeySequence::DeleteCompleteLine)) {
        if (editable) {
            QString display = EditingDisplay();
            const int from =
                event->matches(QKeySequence::DeleteCompleteLine) ? 0 : cursorPosition();
            BlankRange(display, from, int(positions_.size()));
            ApplyUserEdit(display, cursorPosition());
        }
        return;
    }
    if (key == Qt::Key_Backspace || event->matches(QKeySequence::DeleteStartOfWord)) {
        if (editable)
            BlankSelectionOr(true);
        return;
    }
    if (key == Qt::Key_Delete || event->matches(QKeySequence::DeleteEndOfWord)) {
        if (editable)
            BlankSelectionOr(false);
        return;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
         key == Qt::Key_End) &&
        mods == Qt::NoModifier) {
        MoveCaret(key);
        return;
    }

    const QString typed = event->text();
    // AltGr characters arrive with Ctrl and Alt both held, so they count as typed text.
    const bool altGr = (mods & Qt::ControlModifier) && (mods & Qt::AltModifier);
    const bool plainText = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed.isEmpty() && typed.front().isPrint() && (plainText || altGr)) {
        if (editable)
            TypeText(typed);
        return;
    }

    // Navigation, selection and the keys of the surroundings; a change of the text by any
    // other key is undone.
    const QString before = text();
    QLineEdit::keyPressEvent(event);
    // A key that left the caret on a literal moves it to the next editable position, or to the
    // end.
    if (text() != before)
        SetDisplay(before);
    else if (!hasSelectedText() && cursorPosition() < positions_.size() &&
             !IsEditable(cursorPosition())) {
        const int next = NextEditable(cursorPosition());
        setCursorPosition(next < 0 ? int(positions_.size()) : next);
    }
}

void TMaskEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!IsMasked()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Only committed text is typed; preedit text is not shown in a masked field.
    if (!isReadOnly() && !event->commitString().isEmpty())
        TypeText(event->commitString());
    event->accept();
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (IsMasked() && event->button() == Qt::MiddleButton) {
        // The X11 selection paste goes through the mask like any other paste.
        if (!isReadOnly() && QGuiApplication::clipboard()->supportsSelection())
            PasteText(QGuiApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TMaskEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (!IsMasked()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // The standard menu edits the text around the mask; this one goes through it.
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* action = menu->addAction(QLineEdit::tr("Cu&t"), this, [this] { CutSelection(); });
    action->setEnabled(editable && selected);
    action = menu->addAction(QLineEdit::tr("&Copy"), this, [this] { copy(); });
    action->setEnabled(selected);
    action = menu->addAction(QLineEdit::tr("&Paste"), this,
                             [this] { PasteText(QGuiApplication::clipboard()->text()); });
    // Paste is enabled by the clipboard as it is when the menu opens.
    action->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    action = menu->addAction(QLineEdit::tr("Delete"), this, [this] { BlankSelectionOr(false); });
    action->setEnabled(editable && selected);
    menu->addSeparator();
    action = menu->addAction(QLineEdit::tr("Select All"), this, [this] { selectAll(); });
    action->setEnabled(!text().isEmpty());
    menu->popup(event->globalPos());
    event->accept();
}

void TMaskEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange && IsMasked()) {
        const int cursor = cursorPosition();
        ResolveSeparators();
        QString display = text();
        QString old = oldText_;
        // Literals in both the display and oldText_ take the new separators, so Escape brings back
        // a text matching the mask.
        for (int i = 0; i < positions_.size(); ++i) {
            if (!IsEditable(i)) {
                if (i < display.size())
                    display[i] = positions_.at(i).literal;
                if (i < old.size())
                    old[i] = positions_.at(i).literal;
            }
        }
        SetDisplay(display);
        oldText_ = old;
        setCursorPosition(cursor);
    }
    QLineEdit::changeEvent(event);
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Getting the focus back from the error check, a popup or window activation is no new visit.
    if (refocusing_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    // A new visit of the field: Escape will come back to this text.
    oldText_ = text();
    // QLineEdit already selects all for Tab and shortcut focus; this adds other reasons, such as
    // setFocus from code.
    if (IsMasked() && reason == Qt::OtherFocusReason && !hasSelectedText())
        selectAll();
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Focus lost to a popup or to another window (the error box among them) is no exit.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    // Nothing to report unless the field is masked, modified, not already refocusing, no other
    // report is pending and a required position is empty.
    if (!IsMasked() || !modified_ || refocusing_ || checkPending != nullptr ||
        FirstInvalidPosition() < 0)
        return;
    checkPending = this;
    if (reason == Qt::MouseFocusReason && !swallowPress_) {
        // The click that took the focus away goes no further: a button clicked with the field in
        // error is not pressed.
        swallowPress_ = true;
        qApp->installEventFilter(this);
    }
    // Deferred so that the focus change ends before the focus is taken back.
    QTimer::singleShot(0, this, &TMaskEdit::ReportInvalidExit);
}

bool TMaskEdit::eventFilter(QObject* watched, QEvent* event) {
    // Eats the first press or double click anywhere in the application after arming, then removes
    // itself.
    if (swallowPress_ && (event->type() == QEvent::MouseButtonPress ||
                          event->type() == QEvent::MouseButtonDblClick)) {
        DisarmPressSwallow();
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void TMaskEdit::DisarmPressSwallow() {
    if (!swallowPress_)
        return;
    swallowPress_ = false;
    // qApp may already be gone during application teardown.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TMaskEdit::ReportInvalidExit() {
    DisarmPressSwallow();
    // Rechecked, since the field may have been fixed, hidden or disabled before the queued call.
    const int invalid = FirstInvalidPosition();
    if (!modified_ || invalid < 0 || !isVisible() || !isEnabled()) {
        checkPending = nullptr;
        return;
    }
    vcl::MessageBeep(vcl::MB_OK);
    // refocusing_ keeps focusInEvent from resetting oldText_ and selecting all.
    refocusing_ = true;
    setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
    deselect();
    setCursorPosition(invalid);
    TApplication::ShowErrorText(InvalidInputMessage());
    // Cleared only after the error text is shown; focus moving to its window is ignored by
    // focusOutEvent.
    checkPending = nullptr;
}
