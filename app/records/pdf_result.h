#pragma once

// What building a document gives: the finished PDF or the reason it could not be made. The
// documents build it, and the screens' print and share buttons take it.

#include <QByteArray>
#include <QString>

namespace pdf {

struct BuildResult {
  QByteArray bytes;  // empty on failure
  QString error;
  int pages = 0;
};

}  // namespace pdf
