#include "widgets/TMessageBox.h"

#include <QScreen>
#include <QShowEvent>

QPoint TMessageBox::CentredPosition(const QRect& screen, const QRect& available,
                                    const QSize& size) {
    QPoint at(screen.x() + (screen.width() - size.width()) / 2,
              screen.y() + (screen.height() - size.height()) / 2);
    if (available.isValid()) {
        at.setX(qMax(available.left(), qMin(at.x(), available.right() + 1 - size.width())));
        at.setY(qMax(available.top(), qMin(at.y(), available.bottom() + 1 - size.height())));
    }
    return at;
}

void TMessageBox::Centre() {
    if (QScreen* screen = this->screen())
        move(CentredPosition(screen->geometry(), screen->availableGeometry(),
                             frameGeometry().size()));
}

void TMessageBox::showEvent(QShowEvent* event) {
    // The box fixes its size here, before the window system shows it.
    QMessageBox::showEvent(event);
    if (!event->spontaneous())
        Centre();
}

void TMessageBox::resizeEvent(QResizeEvent* event) {
    QMessageBox::resizeEvent(event);
    // A text wrapped inside its words settles its height only after the box shows.
    if (isVisible())
        Centre();
}
