// Linked into every test program: saves run in checking mode, so each save also compares every
// job and stops at one edited in place without being marked as edited. The tests then find any
// edit path an ordinary save would miss. Programs the tests start inherit the setting.

#include <QByteArray>
#include <QtGlobal>

namespace {
const bool checking = qputenv("VELMORA_CHECK_EDITS", QByteArray("1"));
}  // namespace
