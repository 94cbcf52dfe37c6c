/*
 * Derives key bytes from a password and salt through OpenSSL's PBKDF2 with HMAC-SHA256.
 */
#include "app/records/pbkdf2.h"

#include <openssl/evp.h>

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length) {
  if (length <= 0) return {};
  QByteArray out(length, '\0');
  // Fewer than one round means one, as RFC 8018 counts them.
  const int rounds = iterations < 1 ? 1 : iterations;
  // OpenSSL returns 1 on success; any other result yields an empty array, the same as a
  // non-positive length.
  if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                        rounds, EVP_sha256(), length,
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    return {};
  return out;
}
