#pragma once

// Pictures as phones and cameras hand them over, made once per test program: an 8000 x 8000
// JPEG and a 16-bit PNG (each beyond what Qt decodes whole within its allocation limit), a
// damaged JPEG and an empty file. Written fast: flat colour, the PNG deflated at the lowest
// level.

#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QTemporaryDir>
#include <vector>

struct PhonePhotos {
  QString bigJpeg;  // 8000 x 8000, colour
  QString deepPng;  // 4200 x 4200, 16 bits a channel
  QString corrupt;  // a JPEG's start, then noise
  QString empty;    // 0 bytes, named .jpg
};

// A 16-bit RGB PNG of one colour (#2A7FD0), `side` pixels square: its rows deflated as they are
// made, at the lowest level.
inline bool writeDeepPng(const QString& path, int side) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  auto chunk = [&out](const char* type, const QByteArray& data) {
    QByteArray body(type, 4);
    body += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    const quint32 n = quint32(data.size());
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.write(length, 4);
    out.write(body);
    out.write(sum, 4);
  };
  out.write("\x89PNG\r\n\x1a\n", 8);
  QByteArray header(13, '\0');
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) header[i * 4 + b] = char(quint32(side) >> (24 - 8 * b));
  header[8] = 16;  // bits a channel
  header[9] = 2;   // RGB
  chunk("IHDR", header);
  QByteArray row(1 + side * 6, '\0');  // filter "none", then the pixels
  for (int x = 0; x < side; ++x) {
    char* p = row.data() + 1 + x * 6;
    p[0] = p[1] = 0x2A, p[2] = p[3] = 0x7F, p[4] = p[5] = char(0xD0);
  }
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return false;
  QByteArray packed;
  std::vector<Bytef> buffer(1 << 16);
  for (int y = 0; y <= side; ++y) {
    const bool last = y == side;
    z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : uInt(row.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(buffer.data()),
                    qsizetype(buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return true;
}

inline const PhonePhotos& phonePhotos() {
  static QTemporaryDir* dir = new QTemporaryDir;  // lives as long as the test program
  static const PhonePhotos photos = [] {
    PhonePhotos p{dir->filePath("big.jpg"), dir->filePath("deep.png"), dir->filePath("broken.jpg"),
                  dir->filePath("empty.jpg")};
    {
      QImage big(8000, 8000, QImage::Format_RGB32);
      big.fill(QColor(0xC0, 0x30, 0x30));
      QImageWriter w(p.bigJpeg, "jpeg");
      w.setQuality(20);
      w.write(big);
    }
    writeDeepPng(p.deepPng, 4200);
    QFile corrupt(p.corrupt);
    corrupt.open(QIODevice::WriteOnly);
    QByteArray junk("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 4000; ++i) junk.append(char((i * 7919) % 251));
    corrupt.write(junk);
    QFile(p.empty).open(QIODevice::WriteOnly);
    return p;
  }();
  return photos;
}
