#include "rpDrugsView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>

rpDrugsView::rpDrugsView(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The calculation table above takes the room the text does not need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Looks like the bare label it holds.
    viewport()->setAutoFillBackground(false);
}

int rpDrugsView::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    const QWidget* contents = widget();
    if (!contents)
        return frame;
    const int inner = qMax(0, width - frame);
    const int needed = contents->hasHeightForWidth() ? contents->heightForWidth(inner) : contents->sizeHint().height();
    const QMargins margins = contents->layout() ? contents->layout()->contentsMargins() : QMargins();
    const int limit = s_visibleLines * contents->fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    return qMin(needed, limit) + frame;
}

QSize rpDrugsView::sizeHint() const
{
    const QSize base = QScrollArea::sizeHint();
    return QSize(base.width(), heightForWidth(width() > 0 ? width() : base.width()));
}

QSize rpDrugsView::minimumSizeHint() const
{
    return QSize(QScrollArea::minimumSizeHint().width(), 2 * frameWidth());
}

bool rpDrugsView::event(QEvent* event)
{
    // A new text changes the height the view asks for.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::event(event);
}
