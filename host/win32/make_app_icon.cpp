// Writes the Windows application icon: the program's own icon drawing at the seven sizes of
// the icon group, each a 32-bit image with alpha.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include "app/ui/ui.h"

namespace {

void Put16(QByteArray& out, quint16 value) {
  value = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&value), 2);
}

void Put32(QByteArray& out, quint32 value) {
  value = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&value), 4);
}

// One icon image: a bottom-up 32-bit DIB with premultiplication undone, then the AND mask
// (all zero: the alpha channel decides).
QByteArray IconImage(int size) {
  // Drawn at twice the size and scaled down, so that the small sizes stay smooth.
  const QImage image = appIcon(size)
                           .toImage()
                           .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
  QByteArray out;
  Put32(out, 40);
  Put32(out, quint32(size));
  Put32(out, quint32(size * 2));  // colour and mask rows
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);  // BI_RGB
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < size; ++x) {
      const QRgb pixel = row[x];
      out.append(char(qBlue(pixel)));
      out.append(char(qGreen(pixel)));
      out.append(char(qRed(pixel)));
      out.append(char(qAlpha(pixel)));
    }
  }
  const int mask_row = ((size + 31) / 32) * 4;
  out.append(QByteArray(mask_row * size, '\0'));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  QList<QByteArray> images;
  for (int size : sizes) images.append(IconImage(size));

  QByteArray ico;
  Put16(ico, 0);
  Put16(ico, 1);  // icon
  Put16(ico, quint16(images.size()));
  quint32 offset = 6 + 16 * quint32(images.size());
  for (int i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    ico.append(char(size >= 256 ? 0 : size));  // 0 means 256
    ico.append(char(size >= 256 ? 0 : size));
    ico.append(char(0));  // no palette
    ico.append(char(0));
    Put16(ico, 1);   // planes
    Put16(ico, 32);  // bits per pixel
    Put32(ico, quint32(images[i].size()));
    Put32(ico, offset);
    offset += quint32(images[i].size());
  }
  for (const QByteArray& image : images) ico.append(image);

  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) return 1;
  return 0;
}
