#include "app/documents/picture.h"

#include <png.h>

#include <QIODevice>
#include <QImageReader>
#include <csetjmp>
#include <memory>
#include <vector>

namespace {

QSize oriented(QSize size, QImageIOHandler::Transformations t) {
  return t & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

bool fitsInMemory(QSize size) {
  return qint64(size.width()) * size.height() * 8 <= kMaxPictureBytes;
}

// A non-interlaced PNG read row by row and averaged into a picture of `size` (smaller than the
// file's), so that only one row of the file is held at a time. Null when it cannot be read;
// `interlaced` is set when the file's rows cannot be read one by one.
struct PngState {
  QIODevice* device = nullptr;
  QSize size;
  QImage out;
  std::vector<png_byte> row;
  std::vector<quint64> sums;  // per picture column: red, green and blue times alpha, and alpha
  std::vector<int> column;    // the picture column of each file column
  std::vector<quint64> perColumn;
  bool interlaced = false;
};

void readFromDevice(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
    png_error(png, "the file ends early");
}

void noWarning(png_structp, png_const_charp) {}

void flushRow(PngState& s, int y, quint64 rows) {
  uchar* line = s.out.scanLine(y);
  const int w = s.size.width();
  for (int x = 0; x < w; ++x) {
    quint64* sum = &s.sums[size_t(x) * 4];
    const quint64 n = s.perColumn[size_t(x)] * rows;
    uchar* px = line + x * 4;
    if (sum[3] == 0 || n == 0) {
      px[0] = px[1] = px[2] = px[3] = 0;
    } else {
      px[0] = uchar(sum[0] / sum[3]);
      px[1] = uchar(sum[1] / sum[3]);
      px[2] = uchar(sum[2] / sum[3]);
      px[3] = uchar((sum[3] + n / 2) / n);
    }
    sum[0] = sum[1] = sum[2] = sum[3] = 0;
  }
}

// Runs the libpng calls; kept apart so that nothing with a destructor lives in the frame that
// setjmp returns to.
bool readPngRows(png_structp png, png_infop info, PngState& s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &s, readFromDevice);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (interlace != PNG_INTERLACE_NONE) {
    s.interlaced = true;
    return false;
  }
  if (width == 0 || height == 0) return false;
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA)) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) return false;

  const int w = std::min<int>(s.size.width(), int(std::min<png_uint_32>(width, INT_MAX)));
  const int h = std::min<int>(s.size.height(), int(std::min<png_uint_32>(height, INT_MAX)));
  s.size = QSize(w, h);
  s.out = QImage(s.size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  if (s.out.isNull()) return false;
  s.row.resize(size_t(width) * 4);
  s.sums.assign(size_t(w) * 4, 0);
  s.column.resize(width);
  s.perColumn.assign(size_t(w), 0);
  for (png_uint_32 x = 0; x < width; ++x) {
    s.column[x] = int(quint64(x) * quint64(w) / width);
    ++s.perColumn[size_t(s.column[x])];
  }
  int band = 0;
  quint64 rows = 0;
  for (png_uint_32 y = 0; y < height; ++y) {
    const int target = int(quint64(y) * quint64(h) / height);
    if (target != band) {
      flushRow(s, band, rows);
      band = target;
      rows = 0;
    }
    png_read_row(png, s.row.data(), nullptr);
    const png_byte* p = s.row.data();
    for (png_uint_32 x = 0; x < width; ++x, p += 4) {
      quint64* sum = &s.sums[size_t(s.column[x]) * 4];
      const quint64 a = p[3];
      sum[0] += p[0] * a;
      sum[1] += p[1] * a;
      sum[2] += p[2] * a;
      sum[3] += a;
    }
    ++rows;
  }
  flushRow(s, band, rows);
  png_read_end(png, nullptr);  // checks the rest of the data, so a damaged end is noticed
  return true;
}

QImage readPngScaled(QIODevice* device, QSize size, bool& interlaced) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, noWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return {};
  }
  auto state = std::make_unique<PngState>();
  state->device = device;
  state->size = size;
  const bool ok = readPngRows(png, info, *state);
  png_destroy_read_struct(&png, &info, nullptr);
  interlaced = state->interlaced;
  return ok ? std::move(state->out) : QImage();
}

}  // namespace

QSize pictureSize(QIODevice* device) {
  if (!device) return {};
  const qint64 start = device->pos();
  QImageReader reader(device);
  reader.setAutoTransform(true);
  const QSize size = reader.canRead() ? oriented(reader.size(), reader.transformation()) : QSize();
  device->seek(start);
  return size.isValid() && !size.isEmpty() ? size : QSize();
}

QImage readPicture(QIODevice* device, QSize size) {
  if (!device) return {};
  const qint64 start = device->pos();
  QImageReader reader(device);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  const QByteArray format = reader.format();
  const QImageIOHandler::Transformations turn = reader.transformation();
  const QSize full = reader.size();  // as stored, before turning
  if (!full.isValid() || full.isEmpty()) return {};
  QSize stored = size.isValid() && !size.isEmpty() ? oriented(size, turn) : full;
  if (!fitsInMemory(stored)) return {};
  const bool smaller = stored.width() < full.width() || stored.height() < full.height();
  if (format == "png" && smaller) {
    device->seek(start);
    bool interlaced = false;
    QImage image = readPngScaled(device, stored, interlaced);
    if (!image.isNull() || !interlaced) return image;
    // Interlaced rows come in passes over the whole picture: read by the common reader below,
    // when the whole picture fits.
    device->seek(start);
    QImageReader again(device);
    QImage whole = again.read();
    return whole.isNull() ? whole
                          : whole.scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (stored != full) reader.setScaledSize(stored);
  QImage image = reader.read();
  if (!image.isNull() && image.size() != oriented(stored, turn) && size.isValid())
    image = image.scaled(oriented(stored, turn), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage readPictureWithin(QIODevice* device, QSize bound) {
  const QSize full = pictureSize(device);
  if (!full.isValid()) return {};
  if (full.width() <= bound.width() && full.height() <= bound.height())
    return readPicture(device, QSize());
  QSize fit = full.scaled(bound, Qt::KeepAspectRatio);
  fit = fit.expandedTo(QSize(1, 1));
  return readPicture(device, fit);
}
