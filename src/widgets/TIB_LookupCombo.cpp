/*
 * Draws and drives a data-aware lookup box that shows one column of its data source's current row
 * and moves that row instead of holding a value. The data source's signals repaint the box, re-lay
 * out an open list and announce a changed text to assistive technology. Keys, mouse and focus go
 * through SetDroppedDown and MoveBy to open or close the TIB_LookupList popup and move the query.
 * While the popup is open the focus stays here, and the popup hands keys back through HandleKey
 * and TabFromList.
 */
#include "widgets/TIB_LookupCombo.h"

#include "firebird/TIB_DataSource.h"
#include "firebird/TIB_Query.h"
#include "widgets/TIB_LookupComboAccessible.h"
#include "widgets/TIB_LookupList.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace {

constexpr int kFrame = 2;        // sunken border of the box
constexpr int kButtonWidth = 17; // the drop-down button, as wide as a scroll bar
constexpr int kTextMargin = 2;   // between the focus rectangle and the text

// Keeps only Shift, Ctrl, Alt and Meta, so the keypad flag on keypad keys never counts as a
// modifier.
Qt::KeyboardModifiers plainModifiers(const QKeyEvent* e) {
    return e->modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

TIB_LookupCombo::TIB_LookupCombo(QWidget* parent) : QWidget(parent) {
    TIB_LookupComboAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAttribute(Qt::WA_KeyCompression, false);
    // The list is made once and kept; its Hidden signal repaints the box so the button looks
    // raised again however the popup closed.
    list_ = new TIB_LookupList(this);
    connect(list_, &TIB_LookupList::Hidden, this, &TIB_LookupCombo::ListHidden);
}

TIB_LookupCombo::~TIB_LookupCombo() {
    if (list_)
        list_->hide();
}

// ---- settings ----------------------------------------------------------------------------------

void TIB_LookupCombo::SetDataSource(TIB_DataSource* dataSource) {
    if (dataSource_ == dataSource)
        return;
    CloseUp();
    if (dataSource_)
        disconnect(dataSource_, nullptr, this, nullptr);
    dataSource_ = dataSource;
    if (dataSource_) {
        connect(dataSource_, &TIB_DataSource::DataChanged, this, &TIB_LookupCombo::DataChanged);
        connect(dataSource_, &TIB_DataSource::RowChanged, this, &TIB_LookupCombo::RowChanged);
        // A deleted data source also runs DataChanged, which then finds no query and closes and
        // resets the list.
        connect(dataSource_, &QObject::destroyed, this, &TIB_LookupCombo::DataChanged);
    }
    DataChanged();
}

void TIB_LookupCombo::SetDisplayField(const QString& field) {
    if (displayField_ == field)
        return;
    displayField_ = field;
    update();
}

void TIB_LookupCombo::SetShowButton(bool show) {
    if (showButton_ == show)
        return;
    showButton_ = show;
    update();
}

void TIB_LookupCombo::SetDefaultRowHeight(int height) {
    // Clamped to at least 1; the list re-lays out only while open, since Popup lays it out afresh
    // anyway.
    height = qMax(1, height);
    if (defaultRowHeight_ == height)
        return;
    defaultRowHeight_ = height;
    if (DroppedDown())
        list_->Relayout();
}

void TIB_LookupCombo::SetDropDownCount(int count) {
    count = qMax(1, count);
    if (dropDownCount_ == count)
        return;
    dropDownCount_ = count;
    if (DroppedDown())
        list_->Relayout();
}

void TIB_LookupCombo::SetDropDownWidth(int width) {
    width = qMax(0, width);
    if (dropDownWidth_ == width)
        return;
    dropDownWidth_ = width;
    if (DroppedDown())
        list_->Relayout();
}

// ---- state -------------------------------------------------------------------------------------

TIB_Query* TIB_LookupCombo::Dataset() const {
    return dataSource_ ? dataSource_->Dataset() : nullptr;
}

QString TIB_LookupCombo::Text() const {
    TIB_Query* q = Dataset();
    // Empty when there is no open query, no current row, no DisplayField column or a null value.
    if (!q || !q->Active() || !q->HasCurrentRow())
        return QString();
    const int column = q->FieldIndex(displayField_);
    if (column < 0)
        return QString();
    const QVariant value = q->Value(q->RowNum(), column);
    return value.isNull() ? QString() : value.toString();
}

QString TIB_LookupCombo::ShownText() const {
    const QRect text = TextRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    return QFontMetrics(font()).elidedText(Text(), Qt::ElideRight, qMax(0, text.width()));
}

bool TIB_LookupCombo::DroppedDown() const {
    return list_ && list_->isVisible();
}

void TIB_LookupCombo::SetDroppedDown(bool dropped) {
    if (dropped == DroppedDown())
        return;
    if (dropped) {
        TIB_Query* q = Dataset();
        // Opening does nothing on a hidden or disabled box or a closed query; DroppedDown() then
        // stays false.
        if (!isVisible() || !isEnabled() || !q || !q->Active())
            return;
        list_->Popup();
    } else {
        list_->hide();
    }
    update();
}

void TIB_LookupCombo::ListHidden() {
    update();
}

void TIB_LookupCombo::DataChanged() {
    TIB_Query* q = Dataset();
    // A closed or missing query closes the list and makes it forget its column widths and scroll
    // position.
    if (!q || !q->Active()) {
        CloseUp();
        list_->Reset();
    } else if (DroppedDown()) {
        list_->Relayout();
    }
    update();
    TextChanged();
}

void TIB_LookupCombo::RowChanged() {
    if (DroppedDown())
        list_->Relayout();
    update();
    TextChanged();
}

void TIB_LookupCombo::TextChanged() {
    const QString text = Text();
    // The text is remembered even while no assistive technology is active, so a later listener
    // hears only of later changes.
    if (text == announcedText_)
        return;
    announcedText_ = text;
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, text);
    QAccessible::updateAccessibility(&event);
}

// ---- geometry and painting ---------------------------------------------------------------------

QRect TIB_LookupCombo::ButtonRect() const {
    if (!showButton_)
        return QRect();
    const QRect inner = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
    // Example: a 100×24 box gives an inner area from 2 to 97 across and 2 to 21 down, and a button
    // from x 81 to 97, 17 wide and 20 high.
    return QRect(inner.right() - kButtonWidth + 1, inner.top(), kButtonWidth, inner.height());
}

QRect TIB_LookupCombo::TextRect() const {
    // One pixel inside the frame, for the focus rectangle, and ending 2 pixels left of the button:
    // in the 100×24 example the text runs from x 3 to 79.
    QRect inner = rect().adjusted(kFrame + 1, kFrame + 1, -kFrame - 1, -kFrame - 1);
    if (showButton_)
        inner.setRight(ButtonRect().left() - 2);
    return inner;
}

QSize TIB_LookupCombo::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.averageCharWidth() * 20 + kButtonWidth + 2 * kFrame,
                 fm.height() + 2 * (kFrame + 1 + kTextMargin));
}

QSize TIB_LookupCombo::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return QSize(kButtonWidth + 2 * kFrame + 8, fm.height() + 2 * (kFrame + 1));
}

void TIB_LookupCombo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();

    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.state &= ~QStyle::State_HasFocus; // the focus look is our own
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = kFrame;
    frame.midLineWidth = 0;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);

    if (showButton_) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = ButtonRect();
        button.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        // Sunken while the list is open; hover and focus are dropped so the bevel changes only
        // with the list.
        button.state |= DroppedDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &button, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        const QRect r = button.rect;
        // A square arrow half the button's smaller side, centred: a 17×20 button gives an 8-pixel
        // arrow at its centre.
        const int side = qMin(r.width(), r.height()) / 2;
        arrow.rect = QRect(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        arrow.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
    }

    const QRect textRect = TextRect();
    const bool focused = hasFocus();
    QColor textColor = pal.color(QPalette::Text);
    // Only a focused, enabled box fills its text area with the highlight colour and draws a dotted
    // rectangle just inside it.
    if (!isEnabled()) {
        textColor = pal.color(QPalette::Disabled, QPalette::Text);
    } else if (focused) {
        p.fillRect(textRect, pal.color(QPalette::Highlight));
        textColor = pal.color(QPalette::HighlightedText);
        QPen pen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine);
        p.setPen(pen);
        p.drawRect(textRect.adjusted(0, 0, -1, -1));
    }
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(textRect.adjusted(kTextMargin, 0, -kTextMargin, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

// ---- keyboard ----------------------------------------------------------------------------------

bool TIB_LookupCombo::OwnsKey(const QKeyEvent* e) {
    // Up and Down are owned with any modifier, since Alt/Ctrl+Up and Alt/Ctrl+Down close and open
    // the list. The rest, printable text included, are owned only without Alt or Ctrl, leaving
    // mnemonics and Ctrl shortcuts to the window.
    const Qt::KeyboardModifiers mods = plainModifiers(e);
    const bool altOrCtrl = mods & (Qt::AltModifier | Qt::ControlModifier);
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Space:
        return !altOrCtrl;
    default:
        return !altOrCtrl && !e->text().isEmpty() && e->text().at(0).isPrint();
    }
}

void TIB_LookupCombo::MoveBy(int rows) {
    TIB_Query* q = Dataset();
    if (!q || !q->Active())
        return;
    const int current = q->RowNum();
    // Example: before the first row, Page Down with DropDownCount 7 moves to row 6, the seventh;
    // Up or Page Up moves to the first row.
    if (current < 0) {
        // Before the first row: any move forward counts from there, any move back finds the
        // first row.
        if (rows > 0)
            q->MoveTo(rows - 1);
        else
            q->First();
        return;
    }
    // Single steps use Next and Prior; longer jumps go through MoveTo, clamped at row 0: from row
    // 3, Page Up with a page of 7 goes to row 0.
    if (rows == 1)
        q->Next();
    else if (rows == -1)
        q->Prior();
    else
        q->MoveTo(qMax(0, current + rows));
}

// Serves keys typed on the box and keys the open list forwards. Every owned key returns true even
// when it does nothing here (Backspace, text, Home or End with the list closed), so none of them
// reach the parent.
bool TIB_LookupCombo::HandleKey(QKeyEvent* e) {
    if (!OwnsKey(e))
        return false;
    const Qt::KeyboardModifiers mods = plainModifiers(e);
    const bool altOrCtrl = mods & (Qt::AltModifier | Qt::ControlModifier);
    const bool open = DroppedDown();
    TIB_Query* q = Dataset();
    switch (e->key()) {
    case Qt::Key_Up:
        if (altOrCtrl)
            CloseUp();
        else
            MoveBy(-1);
        break;
    case Qt::Key_Down:
        if (altOrCtrl)
            DropDown();
        else
            MoveBy(1);
        break;
    case Qt::Key_PageUp:
        MoveBy(-dropDownCount_);
        break;
    case Qt::Key_PageDown:
        MoveBy(dropDownCount_);
        break;
    case Qt::Key_Home:
        if (open && q)
            q->First();
        break;
    case Qt::Key_End:
        if (open && q)
            q->Last();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        CloseUp();
        break;
    case Qt::Key_Delete:
        // Closing before the move spares the list the relayout that RowChanged would make.
        CloseUp();
        if (q)
            q->BeforeFirst();
        break;
    default:
        break; // typed text: no search, no effect
    }
    return true;
}

// Called by the open popup, which receives Tab itself: the list closes first, then the focus moves
// on from the box.
void TIB_LookupCombo::TabFromList(bool next) {
    CloseUp();
    focusNextPrevChild(next);
}

bool TIB_LookupCombo::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ToolTip: {
        // The whole name, where the box shows it cut short.
        const auto* help = static_cast<QHelpEvent*>(e);
        const QString text = Text();
        // Only a cut-short text under the pointer gets a tooltip; otherwise any tooltip is hidden
        // and the event is ignored, yet still reported as handled.
        if (ShownText() != text && TextRect().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), text, this, TextRect());
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    case QEvent::ShortcutOverride:
        // Enter, Escape, Delete and the moving keys are ours even where the window has a
        // shortcut or a default button on them.
        if (OwnsKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Closes the list before QWidget::event moves the focus for Tab, so focusOutEvent finds
        // the list already closed.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            CloseUp();
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void TIB_LookupCombo::keyPressEvent(QKeyEvent* e) {
    if (HandleKey(e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

// ---- mouse and focus ---------------------------------------------------------------------------

void TIB_LookupCombo::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    // A left press on the button toggles the list; a left press anywhere else closes it. Other
    // buttons go to QWidget.
    if (showButton_ && ButtonRect().contains(e->position().toPoint()))
        SetDroppedDown(!DroppedDown());
    else
        CloseUp();
}

void TIB_LookupCombo::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}

void TIB_LookupCombo::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click counts as one more press, so quick clicks on the button toggle the list each
    // time.
    mousePressEvent(e);
}

void TIB_LookupCombo::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void TIB_LookupCombo::focusOutEvent(QFocusEvent* e) {
    // Our own list opening takes the focus only in name (popup focus); any other loss of the
    // focus closes the list.
    if (e->reason() != Qt::PopupFocusReason)
        CloseUp();
    QWidget::focusOutEvent(e);
    update();
}

void TIB_LookupCombo::hideEvent(QHideEvent* e) {
    CloseUp();
    QWidget::hideEvent(e);
}

void TIB_LookupCombo::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        CloseUp();
    QWidget::changeEvent(e);
}
