#include "ui/timeline/laneplot.h"

namespace {

// A picture that clears to its plot's background instead of to transparent:
// it is drawn by a plain copy, with nothing under it.
class OpaquePicture : public QCPPaintBufferPixmap
{
public:
    OpaquePicture(const QBrush &background, const QSize &size, double devicePixelRatio)
        : QCPPaintBufferPixmap(size, devicePixelRatio), m_background(background)
    {
        clear(Qt::transparent);
    }
    void clear(const QColor &) override
    {
        // A background that is not one opaque colour is painted under the picture.
        const bool solid = m_background.style() == Qt::SolidPattern && m_background.isOpaque();
        QCPPaintBufferPixmap::clear(solid ? m_background.color() : QColor(Qt::transparent));
    }

private:
    const QBrush &m_background; // the plot's, which outlives its pictures
};

} // namespace

LanePlot::LanePlot(QWidget *parent) : QCustomPlot(parent)
{
    // The selection rectangle's layer, the only one QCustomPlot buffers on its
    // own, is not used: the view pans instead.
    for (int i = 0; i < layerCount(); ++i)
        layer(i)->setMode(QCPLayer::lmLogical);
    mPaintBuffers.clear();
    mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
        new OpaquePicture(mBackgroundBrush, viewport().size(), mBufferDevicePixelRatio)));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LanePlot::paintEvent(QPaintEvent *event)
{
    // A picture not yet drawn at the widget's size (a resize before its
    // replot), a second one (a layer buffered later) or a background that is
    // not one opaque colour takes QCustomPlot's own painting, which fills the
    // background first.
    const bool whole = mPaintBuffers.size() == 1 && mPaintBuffers.first()->size() == mViewport.size()
        && mViewport == rect() && mBackgroundPixmap.isNull() && mBackgroundBrush.style() == Qt::SolidPattern
        && mBackgroundBrush.isOpaque();
    if (!whole) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (painter.isActive())
        mPaintBuffers.first()->draw(&painter);
}
