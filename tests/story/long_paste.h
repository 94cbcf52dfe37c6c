#pragma once

// A 20,000-character paste made of the words that start the story engines' patterns, repeated
// without the separators that would cut it into short pieces: the worst case of typing a long
// text, shared by the tests (it must come back) and the benchmarks (how fast).

#include <QString>
#include <QStringList>

inline QString longPaste() {
  const QStringList chunks{"the rest the rest all else ",
                           "customer customer says ",
                           "2018 ",
                           QString(300, u'7'),
                           " 45 p0304 ",
                           QString(300, u' '),
                           "2.",
                           QString(200, u'5'),
                           " front pads left front rotor battery n/a slight ",
                           "headlamp tcu leak seal wire repaired programmed new chevy "};
  QString paste;
  while (paste.size() < 20000)
    for (const QString& c : chunks) paste += c;
  return paste;
}
