/*
 * Paints the window's pictures and icons with QPainter and hands each back by value as a square
 * pixmap. Each function works out its coordinates and pen widths from the size it is given, so one
 * drawing serves several sizes, and nothing is shared between calls. A QPixmap needs the Qt
 * application object to exist first.
 */
#include "pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace efin {

QPixmap DrawDocumentPicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Coordinates below are on a 100-unit grid; at size 96, s is 0.96 and the corner (22, 8) lands
  // at (21.12, 7.68).
  const qreal s = size / 100.0;
  QPainterPath sheet;
  sheet.moveTo(22 * s, 8 * s);
  sheet.lineTo(62 * s, 8 * s);
  sheet.lineTo(80 * s, 26 * s);
  sheet.lineTo(80 * s, 92 * s);
  sheet.lineTo(22 * s, 92 * s);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), 2.5 * s));
  p.setBrush(QColor(0xf3, 0xf7, 0xfc));
  p.drawPath(sheet);
  p.drawLine(QPointF(62 * s, 8 * s), QPointF(62 * s, 26 * s));
  p.drawLine(QPointF(62 * s, 26 * s), QPointF(80 * s, 26 * s));
  // At size 96 the text is 11 points (11.52 cut down); the floor of 5 keeps tiny sizes from asking
  // for a zero point size, which QFont rejects.
  QFont font("DejaVu Sans", qMax(5, static_cast<int>(12 * s)), QFont::Bold);
  p.setFont(font);
  p.drawText(QRectF(22 * s, 30 * s, 58 * s, 24 * s), Qt::AlignCenter, "<XML>");
  p.setPen(QPen(QColor(0x2e, 0x8b, 0x57), 6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(
      QPolygonF({QPointF(36 * s, 70 * s), QPointF(47 * s, 81 * s), QPointF(68 * s, 58 * s)}));
  return pixmap;
}

QPixmap DrawBadgePicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 100.0;
  p.setPen(QPen(QColor(0xe0, 0xb0, 0x10), 5 * s));
  p.setBrush(QColor(0x00, 0x7a, 0x3d));
  // Radius 44 plus half the 5-unit pen reaches 46.5 of the 50 available, so the ring is not
  // clipped.
  p.drawEllipse(QPointF(50 * s, 50 * s), 44 * s, 44 * s);
  p.setPen(Qt::white);
  p.setFont(QFont("DejaVu Sans", qMax(6, static_cast<int>(26 * s)), QFont::Bold));
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, "e-F");
  return pixmap;
}

QPixmap DrawSignIcon(char sign, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Anything other than '+' gives the red single bar.
  const QColor color = sign == '+' ? QColor(0x2e, 0x8b, 0x57) : QColor(0xb0, 0x30, 0x30);
  p.setPen(QPen(color, size / 6.0, Qt::SolidLine, Qt::RoundCap));
  const qreal m = size / 5.0, c = size / 2.0;
  p.drawLine(QPointF(m, c), QPointF(size - m, c));
  if (sign == '+') p.drawLine(QPointF(c, m), QPointF(c, size - m));
  return pixmap;
}

QPixmap DrawCopyIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), size / 10.0));
  const qreal w = size * 0.55, m = size * 0.1;
  p.setBrush(Qt::white);
  p.drawRect(QRectF(m, m, w, w));
  // Drawn second and filled white, so it hides the overlap: at size 20 the squares span 2 to 13
  // and 7 to 18.
  p.drawRect(QRectF(size - m - w, size - m - w, w, w));
  return pixmap;
}

}  // namespace efin
