/*
 * Paints the program's icons and pictures with QPainter. Each public function pairs a paint
 * routine with a design width (64, 32 or 16 units) and one or more pixel sizes. draw() makes the
 * transparent canvas and scales it, so the paint routines work in fixed design units and know
 * nothing of the pixel size. Nothing is kept between calls. Since the results are QPixmaps, the
 * GUI application object must exist before a picture is asked for.
 */
#include "host/ui/host_artwork.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace bathsrv::artwork {

namespace {

// Draws on a transparent square of `size` pixels whose coordinates run 0..`design`.
QPixmap draw(int size, double design, const std::function<void(QPainter&)>& paint)
{
    // A new QImage holds uninitialised memory, so without the fill the parts the picture leaves
    // uncovered would show garbage instead of being transparent.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // `design` is a double, so this is no integer division: 16 pixels for 64 units scale by 0.25,
    // and a 3.2 unit pen comes out 0.8 pixels wide.
    p.scale(size / design, size / design);
    paint(p);
    // The painter is still in scope here, so it is ended by hand before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

void paintApplication(QPainter& p)
{
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2b, 0x9f, 0xc4));
    tile.setColorAt(1, QColor(0x10, 0x5a, 0x8c));
    p.setPen(QPen(QColor(0x0b, 0x44, 0x6b), 1.5));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    p.setPen(QPen(QColor(255, 255, 255, 220), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Wisps start at x = 22, 32 and 42, just above the rim at y = 34; the two control points pull
    // to opposite sides, which gives the S shape.
    for (int i = 0; i < 3; ++i) {
        const double x = 22 + i * 10;
        QPainterPath steam(QPointF(x, 30));
        steam.cubicTo(x - 5, 25, x + 5, 20, x, 13);
        p.drawPath(steam);
    }

    QPainterPath tub;
    tub.moveTo(10, 34);
    tub.lineTo(54, 34);
    tub.cubicTo(54, 46, 46, 52, 32, 52);
    tub.cubicTo(18, 52, 10, 46, 10, 34);
    tub.closeSubpath();
    p.setPen(QPen(QColor(0xdd, 0xe8, 0xef), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(tub);
    p.setPen(QPen(QColor(0x2b, 0x9f, 0xc4), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 39), QPointF(49, 39));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 52), QPointF(16, 56));
    p.drawLine(QPointF(46, 52), QPointF(48, 56));
}

void paintLogo(QPainter& p)
{
    // The gradient's centre lies up and left of the disc's centre (32, 32), so the disc looks lit
    // from there.
    QRadialGradient disc(QPointF(26, 22), 40);
    disc.setColorAt(0, QColor(0xe8, 0xf6, 0xfb));
    disc.setColorAt(1, QColor(0xb8, 0xdf, 0xee));
    p.setPen(QPen(QColor(0x1f, 0x7a, 0xa8), 2));
    p.setBrush(disc);
    p.drawEllipse(QRectF(3, 3, 58, 58));

    // The curves mirror each other about x = 32, from the tip at y = 10 to the bottom at y = 46;
    // moving one point needs its twin moved too.
    QPainterPath drop;
    drop.moveTo(32, 10);
    drop.cubicTo(40, 22, 44, 28, 44, 34);
    drop.cubicTo(44, 41, 38, 46, 32, 46);
    drop.cubicTo(26, 46, 20, 41, 20, 34);
    drop.cubicTo(20, 28, 24, 22, 32, 10);
    QLinearGradient water(0, 10, 0, 46);
    water.setColorAt(0, QColor(0x4c, 0xc0, 0xe6));
    water.setColorAt(1, QColor(0x13, 0x6a, 0xa3));
    p.setPen(Qt::NoPen);
    p.setBrush(water);
    p.drawPath(drop);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(25, 30, 5, 8));

    p.setPen(QPen(QColor(0x13, 0x6a, 0xa3), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Row 0 takes five steps of 8 from x = 14 to 54, row 1 four steps from 18 to 50, so both rows
    // are centred on x = 34.
    for (int row = 0; row < 2; ++row) {
        const double y = 50 + row * 5;
        const double from = 14 + row * 4;
        QPainterPath wave(QPointF(from, y));
        for (double x = from; x < 48 - row * 4; x += 8)
            wave.cubicTo(x + 2, y - 3, x + 6, y + 3, x + 8, y);
        p.drawPath(wave);
    }
}

void paintMonitor(QPainter& p)
{
    p.setPen(QPen(QColor(0x33, 0x44, 0x55), 1.4));
    p.setBrush(QColor(0xf2, 0xf4, 0xf6));
    p.drawRoundedRect(QRectF(2, 3, 28, 19), 2, 2);
    QLinearGradient screen(0, 5, 0, 20);
    screen.setColorAt(0, QColor(0x5b, 0xb8, 0xe8));
    screen.setColorAt(1, QColor(0x1d, 0x6f, 0xb0));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(4.5, 5.5, 23, 14));
    p.setBrush(QColor(0x33, 0x44, 0x55));
    p.drawRect(QRectF(13, 22, 6, 4));
    p.drawRoundedRect(QRectF(8, 26, 16, 3), 1, 1);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPolyline(QPolygonF({QPointF(8, 15), QPointF(12, 11), QPointF(16, 14), QPointF(23, 8)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xcc, 0x71));
    p.drawEllipse(QRectF(22, 14, 7, 7));
}

void paintWindow(QPainter& p)
{
    p.setPen(QPen(QColor(0x1d, 0x6f, 0xb0), 1));
    p.setBrush(Qt::white);
    // Edges on half units let the 1 unit pen cover 1 to 2, whole pixels at size 16, so the lines
    // stay sharp under antialiasing.
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x6f, 0xb0));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
}

void paintExit(QPainter& p)
{
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Going 300
    // degrees clockwise from 60 ends at 120, which leaves the gap at the top for the upright line.
    p.drawArc(QRectF(2.5, 3, 11, 11), 60 * 16, -300 * 16);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
}

// The application's tile with a red badge and "!" in its lower right corner, large enough to
// read at 16 pixels.
void paintWarning(QPainter& p)
{
    // The tile goes first because the badge is painted over it. The badge spans half the width, so
    // it still has 8 of 16 pixels.
    paintApplication(p);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(0xd9, 0x1e, 0x18));
    p.drawEllipse(QRectF(30, 30, 32, 32));
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(46, 37), QPointF(46, 48));
    p.drawPoint(QPointF(46, 55));
}

QIcon iconOf(std::initializer_list<int> sizes, double design, void (*paint)(QPainter&))
{
    QIcon icon;
    // Each size is drawn from the design instead of being shrunk from a larger pixmap; QIcon then
    // picks the best match for the place it is shown in.
    for (int size : sizes)
        icon.addPixmap(draw(size, design, paint));
    return icon;
}

}  // namespace

QIcon applicationIcon()
{
    return iconOf({16, 24, 32, 48, 64}, 64, paintApplication);
}

QIcon warningIcon()
{
    return iconOf({16, 24, 32, 48, 64}, 64, paintWarning);
}

QPixmap logo(int size)
{
    return draw(size, 64, paintLogo);
}

QPixmap monitor(int size)
{
    return draw(size, 32, paintMonitor);
}

QIcon showWindowIcon()
{
    return iconOf({16, 32}, 16, paintWindow);
}

QIcon exitIcon()
{
    return iconOf({16, 32}, 16, paintExit);
}

}  // namespace bathsrv::artwork
