#include "widgets/TIB_LookupList.h"

#include "firebird/TIB_Query.h"
#include "widgets/TIB_LookupCombo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

namespace {

constexpr int kFrame = 1;   // plain one-pixel border of the list
constexpr int kCellPad = 3; // space left and right of a cell's text

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

TIB_LookupList::TIB_LookupList(TIB_LookupCombo* owner)
    : QWidget(owner, Qt::Popup), owner_(owner), scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    // The list is a window of its own but looks like the combo: font and palette follow it.
    setAttribute(Qt::WA_WindowPropagation);
    // The focus stays on the combo while the list is open.
    setFocusPolicy(Qt::NoFocus);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, &TIB_LookupList::ScrolledTo);
}

TIB_Query* TIB_LookupList::Query() const {
    return owner_->Dataset();
}

int TIB_LookupList::RowHeight() const {
    return owner_->DefaultRowHeight();
}

int TIB_LookupList::Lines() const {
    return owner_->DropDownCount();
}

void TIB_LookupList::Reset() {
    top_ = 0;
    visible_ = 0;
    columnWidths_.clear();
}

// ---- rows --------------------------------------------------------------------------------------

void TIB_LookupList::SettleRows() {
    TIB_Query* q = Query();
    if (!q || !q->Active()) {
        top_ = 0;
        visible_ = 0;
        return;
    }
    const int lines = Lines();
    top_ = qMax(0, top_);
    // Only the rows in view are fetched: those from the top line to the last line.
    q->FetchTo(top_ + lines - 1);
    const int fetched = q->FetchedRows();
    if (top_ + lines > fetched)
        top_ = qMax(0, fetched - lines);
    visible_ = qMin(lines, fetched - top_);
}

void TIB_LookupList::MeasureColumns() {
    TIB_Query* q = Query();
    const int columns = q && q->Active() ? q->FieldCount() : 0;
    if (columnWidths_.size() != columns)
        columnWidths_ = QVector<int>(columns, 2 * kCellPad);
    const QFontMetrics fm(font());
    // Columns grow to what the rows in view need and never shrink while the list is open.
    for (int i = 0; i < visible_; ++i) {
        for (int c = 0; c < columns; ++c) {
            const int need = fm.horizontalAdvance(CellText(top_ + i, c)) + 2 * kCellPad;
            columnWidths_[c] = qMax(columnWidths_[c], need);
        }
    }
}

void TIB_LookupList::UpdateScrollBar() {
    TIB_Query* q = Query();
    const int lines = Lines();
    const bool needed = q && q->Active() && (!q->AllFetched() || q->FetchedRows() > lines);
    const QSignalBlocker block(scrollBar_);
    if (needed) {
        // One step past the rows fetched so far, while the server may have more: scrolling
        // there fetches the next row.
        const int max = qMax(0, q->FetchedRows() - lines) + (q->AllFetched() ? 0 : 1);
        scrollBar_->setRange(0, max);
        scrollBar_->setPageStep(lines);
        scrollBar_->setSingleStep(1);
        scrollBar_->setValue(top_);
    }
    scrollBar_->setVisible(needed);
}

QRect TIB_LookupList::PlacedGeometry() const {
    const int barWidth =
        scrollBar_->isVisibleTo(this) ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    int width = 2 * kFrame + barWidth;
    for (int w : columnWidths_)
        width += w;
    if (owner_->DropDownWidth() > 0)
        width = owner_->DropDownWidth();
    width = qMax(width, owner_->width());
    const int height = qMax(visible_, 1) * RowHeight() + 2 * kFrame;

    const QPoint below = owner_->mapToGlobal(QPoint(0, owner_->height()));
    QPoint at = below;
    QScreen* screen = owner_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isValid()) {
        // No wider than the area, and wholly inside it: below the combo, or above it when the
        // bottom would pass the area's; moved left where the right edge would pass the area's.
        width = qMin(width, area.width());
        if (at.y() + height > area.bottom() + 1)
            at.setY(owner_->mapToGlobal(QPoint(0, 0)).y() - height);
        at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - height)));
        at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - width)));
    }
    return QRect(at, QSize(width, height));
}

void TIB_LookupList::Popup() {
    columnWidths_.clear();
    pressed_ = false;
    Relayout();
    show();
    raise();
}

void TIB_LookupList::Relayout() {
    if (settling_)
        return;
    settling_ = true;
    TIB_Query* q = Query();
    const int current = q && q->Active() ? q->RowNum() : -1;
    // The current row comes into view with as little scrolling as possible.
    if (current >= 0) {
        if (current < top_)
            top_ = current;
        else if (current >= top_ + Lines())
            top_ = current - Lines() + 1;
    }
    SettleRows();
    MeasureColumns();
    UpdateScrollBar();
    settling_ = false;
    Place();
}

void TIB_LookupList::ScrolledTo(int value) {
    if (settling_)
        return;
    settling_ = true;
    top_ = value;
    SettleRows();
    MeasureColumns();
    UpdateScrollBar();
    settling_ = false;
    Place();
}

void TIB_LookupList::Place() {
    const QRect placed = PlacedGeometry();
    if (geometry() != placed)
        setGeometry(placed);
    PlaceScrollBar();
    update();
}

void TIB_LookupList::PlaceScrollBar() {
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scrollBar_->setGeometry(width() - kFrame - barWidth, kFrame, barWidth, height() - 2 * kFrame);
}

// ---- what is shown where -----------------------------------------------------------------------

QString TIB_LookupList::CellText(int row, int column) const {
    TIB_Query* q = Query();
    if (!q)
        return QString();
    const QVariant value = q->Value(row, column);
    return value.isNull() ? QString() : value.toString();
}

QRect TIB_LookupList::RowRect(int row) const {
    if (row < top_ || row >= top_ + visible_)
        return QRect();
    // Rows reach the scroll bar along the right edge, or the frame when there is none.
    const int right =
        width() - kFrame -
        (scrollBar_->isVisibleTo(this) ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    return QRect(kFrame, kFrame + (row - top_) * RowHeight(), right - kFrame, RowHeight());
}

QVector<int> TIB_LookupList::ShownColumnWidths() const {
    QVector<int> widths = columnWidths_;
    const QRect row = RowRect(top_);
    int excess = -(row.isNull() ? width() - 2 * kFrame : row.width());
    for (int w : widths)
        excess += w;
    for (qsizetype c = widths.size() - 1; c >= 0 && excess > 0; --c) {
        const int cut = qMin(excess, widths[c] - 2 * kCellPad);
        if (cut > 0) {
            widths[c] -= cut;
            excess -= cut;
        }
    }
    return widths;
}

QRect TIB_LookupList::CellRect(int row, int column) const {
    const QRect r = RowRect(row);
    if (r.isNull() || column < 0 || column >= columnWidths_.size())
        return QRect();
    const QVector<int> widths = ShownColumnWidths();
    int x = r.left();
    for (int c = 0; c < column; ++c)
        x += widths[c];
    // The last column takes what is left of the row.
    const int width = column == widths.size() - 1 ? r.right() + 1 - x : widths[column];
    return QRect(x, r.top(), qMax(0, width), r.height());
}

QRect TIB_LookupList::TextRect(int row, int column) const {
    const QRect cell = CellRect(row, column);
    return cell.isNull() ? QRect() : cell.adjusted(kCellPad, 0, -kCellPad, 0);
}

QString TIB_LookupList::ShownCellText(int row, int column) const {
    const QRect text = TextRect(row, column);
    if (text.isNull())
        return QString();
    return QFontMetrics(font()).elidedText(CellText(row, column), Qt::ElideRight,
                                           qMax(0, text.width()));
}

int TIB_LookupList::RowAt(const QPoint& pos) const {
    for (int i = 0; i < visible_; ++i) {
        if (RowRect(top_ + i).contains(pos))
            return top_ + i;
    }
    return -1;
}

void TIB_LookupList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    TIB_Query* q = Query();
    if (!q)
        return;
    const int current = q->RowNum();
    p.setFont(font());
    for (int i = 0; i < visible_; ++i) {
        const int row = top_ + i;
        const bool highlighted = row == current;
        if (highlighted)
            p.fillRect(RowRect(row), pal.color(QPalette::Highlight));
        p.setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        for (int c = 0; c < columnWidths_.size(); ++c) {
            const Qt::Alignment align = isNumber(q->Value(row, c)) ? Qt::AlignRight : Qt::AlignLeft;
            p.drawText(TextRect(row, c), align | Qt::AlignVCenter | Qt::TextSingleLine,
                       ShownCellText(row, c));
        }
    }
}

// ---- input -------------------------------------------------------------------------------------

bool TIB_LookupList::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    // The whole text of a cell that shows it cut short.
    const auto* help = static_cast<QHelpEvent*>(e);
    const int row = RowAt(help->pos());
    for (int c = 0; row >= 0 && c < columnWidths_.size(); ++c) {
        const QRect cell = CellRect(row, c);
        if (!cell.contains(help->pos()))
            continue;
        const QString text = CellText(row, c);
        if (ShownCellText(row, c) != text) {
            QToolTip::showText(help->globalPos(), text, this, cell);
            return true;
        }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
}

void TIB_LookupList::keyPressEvent(QKeyEvent* e) {
    // Keys reach the list while it is open; they belong to the combo.
    e->accept();
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        const bool next = e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier);
        owner_->TabFromList(next);
        return;
    }
    owner_->HandleKey(e);
}

void TIB_LookupList::keyReleaseEvent(QKeyEvent* e) {
    e->accept();
}

void TIB_LookupList::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (!rect().contains(e->position().toPoint())) {
        // A press outside closes the list. On the combo itself it must not reach the combo
        // afterwards: the button would open the list again.
        const QPoint onOwner = owner_->mapFromGlobal(e->globalPosition().toPoint());
        if (owner_->rect().contains(onOwner))
            setAttribute(Qt::WA_NoMouseReplay);
        owner_->CloseUp();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const int row = RowAt(e->position().toPoint());
    if (row < 0)
        return;
    pressed_ = true;
    if (TIB_Query* q = Query())
        q->MoveTo(row);
}

void TIB_LookupList::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // Only the release of a press on a row closes the list (not that of the press on the
    // button that opened it).
    if (pressed_ && e->button() == Qt::LeftButton) {
        pressed_ = false;
        owner_->CloseUp();
    }
}

void TIB_LookupList::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
}

void TIB_LookupList::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (!scrollBar_->isVisibleTo(this))
        return;
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0)
        scrollBar_->setValue(scrollBar_->value() - 3 * steps);
}

void TIB_LookupList::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceScrollBar();
}

void TIB_LookupList::showEvent(QShowEvent* e) {
    setAttribute(Qt::WA_NoMouseReplay, false);
    QWidget::showEvent(e);
}

void TIB_LookupList::hideEvent(QHideEvent* e) {
    pressed_ = false;
    QWidget::hideEvent(e);
    emit Hidden();
}
