#pragma once

#include <QWidget>

// The busy indicator of the left strip: a ring that fills one step with every scanner report.
// Enabled while a search runs; the window's close request tests exactly that.
class CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit CircularProgress(QWidget* parent = nullptr);

    int position() const { return m_position; }
    int maximum() const { return m_maximum; }
    void setPosition(int position);

    // One step on; a full ring starts again from empty.
    void advance();

    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_position = 0;
    int m_maximum = 100;
};
