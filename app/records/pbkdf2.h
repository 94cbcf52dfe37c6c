#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA256 (RFC 8018): `length` bytes derived from a password and a salt.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length);
