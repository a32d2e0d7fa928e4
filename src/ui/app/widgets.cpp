/*
 * Helpers that give the window's widgets their look: a font that falls back through three CJK
 * families, palette setters for the background, the box and the text colours, and the application
 * icon built from bitmaps in three sizes.
 */
#include "ui/app/widgets.h"

#include <QPalette>

namespace ui {

QFont simSun(double pointSize)
{
    QFont f(QStringLiteral("SimSun"));
    // Qt tries these families in order when the first one is not installed, so Chinese captions
    // still render.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(pointSize);
    return f;
}

void setBackground(QWidget *w, const QColor &c)
{
    // The widget's current palette is copied and changed, so roles not set here keep their values.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    // Without auto-fill, a plain widget does not paint its Window colour.
    w->setAutoFillBackground(true);
}

void setBoxColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// The application icon, from the pictures the desktop menu shows.
QIcon appIcon()
{
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kestrune-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace ui
