#pragma once

#include <qcustomplot.h>

// The timeline's plot, drawn as one opaque picture.
//
// QCustomPlot keeps a transparent picture per group of layers: every replot
// clears each of them, and every paint fills the background and blends each
// picture over it, then Qt paints the window's background under the widget.
// With the lanes redrawn several times a second that is most of a frame's
// cost. Here every layer shares one picture, cleared to the plot's background
// colour, and the widget paints only that picture (it covers the whole
// widget, so nothing is painted under it).
class LanePlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit LanePlot(QWidget *parent = nullptr);

    // The pictures the layers are drawn into.
    int pictureCount() const { return int(mPaintBuffers.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
