#include "app/records/pbkdf2.h"

#include <QMessageAuthenticationCode>

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length) {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  QByteArray out;
  out.reserve(length);
  for (quint32 block = 1; out.size() < length; ++block) {
    const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
    mac.reset();
    mac.addData(salt);
    mac.addData(index, 4);
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (qsizetype k = 0; k < t.size(); ++k) t[k] = char(t[k] ^ u[k]);
    }
    out += t;
  }
  out.truncate(length);
  return out;
}
