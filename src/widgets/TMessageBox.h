#pragma once

#include <QMessageBox>

// A message box that places itself as it is shown. The box takes its size only then (its text
// wraps to the width the screen allows), and may settle it once more just after (a text that
// must wrap inside words), so it is centred on its screen with the size it has whenever that
// changes while it is shown, and kept wholly on the screen's available area whatever the length
// of its text.
class TMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

    // Where a window of the given size goes: centred on the screen by integer division, as the
    // main window is, then moved inside the available area where it would pass one of its
    // edges (a window larger than the area starts at its left or top edge).
    static QPoint CentredPosition(const QRect& screen, const QRect& available, const QSize& size);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Centre();
};
