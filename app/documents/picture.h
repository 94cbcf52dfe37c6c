#pragma once

// Pictures read at the size they are shown. A phone's 50-100 megapixel photo, or a 16-bit PNG,
// is never held in memory at its full size: JPEG decodes straight at a smaller scale, and PNG
// rows are averaged into the smaller picture as they are read.

#include <QImage>
#include <QSize>

class QIODevice;

// The size the picture shows at (its orientation applied), or an invalid size when the device
// holds no picture this can read.
QSize pictureSize(QIODevice* device);

// The picture at `size` (its orientation applied; an invalid size keeps the full size), or a
// null image when it cannot be read: not a picture, damaged, empty, or too large to hold at the
// asked size. The device is read from its current position.
QImage readPicture(QIODevice* device, QSize size);

// The picture scaled down to fit inside `bound` (never enlarged), its aspect ratio kept.
QImage readPictureWithin(QIODevice* device, QSize bound);

// The largest picture held in memory at once, in bytes.
constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;
