/*
 * Draws a ring whose highlighted arc covers position out of maximum, starting at twelve o'clock
 * and running clockwise. setPosition clamps and repaints; advance steps on and wraps.
 */
#include "CircularProgress.h"

#include <QPainter>

#include <algorithm>

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(48, 48);
}

void CircularProgress::setPosition(int position)
{
    // The value is clamped to 0..maximum: 150 becomes 100 and -5 becomes 0.
    m_position = std::clamp(position, 0, m_maximum);
    update();
}

void CircularProgress::advance()
{
    // A full ring restarts, so 100 steps to 1, not to an empty ring.
    if (m_position == m_maximum)
        m_position = 0;
    setPosition(m_position + 1);
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Subtracting 8 leaves a margin for the 6-pixel pen, whose stroke reaches past the rectangle.
    const int side = std::min(width(), height()) - 8;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;

    painter.setPen(QPen(palette().color(group, QPalette::Mid), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(ring);
    if (m_position > 0) {
        painter.setPen(QPen(palette().color(group, QPalette::Highlight), 6, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are sixteenths of a degree and negative spans run clockwise: position 25
        // of 100 gives -1440, a quarter turn.
        const int span = -360 * 16 * m_position / m_maximum; // clockwise from twelve o'clock
        painter.drawArc(ring, 90 * 16, span);
    }
}
