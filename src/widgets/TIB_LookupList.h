#pragma once

#include <QVector>
#include <QWidget>

class QScrollBar;
class TIB_LookupCombo;
class TIB_Query;

// The drop-down list of a TIB_LookupCombo: a popup window showing DropDownCount rows of the
// combo's query, every column, no titles and no grid lines, with the current row highlighted.
// It fetches only the rows it shows. It never takes the keyboard focus: keys that reach it go to
// the combo. It stays within the available area of its screen: never wider than that area, and
// placed so that the whole of it shows; a cell too narrow for its text shows the text cut short
// with an ellipsis, and the whole text as the cell's tooltip.
class TIB_LookupList : public QWidget {
    Q_OBJECT
public:
    explicit TIB_LookupList(TIB_LookupCombo* owner);

    // Places the list below the combo (above it when it would pass the bottom of the screen's
    // available area), moved left where it would pass the area's right edge, and shows it.
    void Popup();

    // The query row shown in the first line, and how many lines show rows.
    int TopRow() const { return top_; }
    int VisibleRows() const { return visible_; }
    // The text of a cell (empty for NULL), what of it the cell shows (cut short with an
    // ellipsis when the cell is too narrow), and where a shown row or cell is drawn.
    QString CellText(int row, int column) const;
    QString ShownCellText(int row, int column) const;
    QRect RowRect(int row) const;
    QRect CellRect(int row, int column) const;
    // The query row under a point of the list, or -1.
    int RowAt(const QPoint& pos) const;
    QScrollBar* ScrollBar() const { return scrollBar_; }

    // Keeps the current row in view and the rows in view fetched; resizes to fit and lays out
    // its inside.
    void Relayout();
    // Forgets the scroll position (the query behind the list changed).
    void Reset();

signals:
    void Hidden();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TIB_Query* Query() const;
    int RowHeight() const;
    int Lines() const;
    // Fetches what lines [top_, top_ + Lines()) need and settles top_ and visible_.
    void SettleRows();
    void MeasureColumns();
    // The columns' widths as drawn: as measured when the row is wide enough, otherwise cut from
    // the last column towards the first.
    QVector<int> ShownColumnWidths() const;
    // Where a cell's text goes inside its cell.
    QRect TextRect(int row, int column) const;
    void UpdateScrollBar();
    QRect PlacedGeometry() const;
    // Gives the list its placed geometry and lays out its inside, whatever made it change:
    // rows in view, a scroll by the bar, the wheel or the keyboard.
    void Place();
    // The scroll bar along the right edge, inside the frame.
    void PlaceScrollBar();
    void ScrolledTo(int value);

    TIB_LookupCombo* owner_;
    QScrollBar* scrollBar_;
    int top_ = 0;
    int visible_ = 0;
    QVector<int> columnWidths_;
    bool pressed_ = false;
    bool settling_ = false;
};
