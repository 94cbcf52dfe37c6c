/*
 * Answers "shareFiles" on the "velmora/share" channel by letting the user save the given files.
 * readItems turns the arguments into items with cleaned names, and shareFiles opens a save dialog
 * for one item or a folder dialog for several. The dialogs do not block and report through a
 * callback, so the items sit in a shared pointer that the callback keeps alive. An item's bytes
 * come from the message, or are read from its path only once the user has chosen, and are written
 * with writeWhole. setShareDialogs fills one static slot of dialogs, and an empty slot falls back
 * to the system dialogs.
 */
#include "platform/plugins/share_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <memory>

#include "platform/plugins/plugin_args.h"
#include "platform/plugins/written_file.h"

namespace velmora::plugins {

using velmora::embedding::Responder;

namespace {

// The longest name cleanFileName returns; longer names are cut but keep an extension of up to 16
// characters.
constexpr qsizetype kMaxNameLength = 180;

// Replacement dialogs set by setShareDialogs; each one left empty means the system dialog is used.
struct Dialogs {
  SaveFileDialog saveFile;
  FolderDialog folder;
};

Dialogs& dialogs() {
  static Dialogs d;
  return d;
}

void systemSaveDialog(const QString& suggestedPath, QWidget* parent,
                      std::function<void(QString)> done) {
  // Allocated on the heap and deleted on close, because open() returns at once and the dialog must
  // outlive this call; the choice arrives through finished.
  auto* dialog = new QFileDialog(parent, QStringLiteral("Save"), suggestedPath);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  const QString suffix = QFileInfo(suggestedPath).suffix();
  // With the suggested extension as the default, a name typed without one, like "report" for a
  // suggested "a.pdf", is saved as "report.pdf".
  if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
  dialog->selectFile(QFileInfo(suggestedPath).fileName());
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    const QStringList files = dialog->selectedFiles();
    done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
  });
  dialog->open();
}

void systemFolderDialog(const QString& startFolder, QWidget* parent,
                        std::function<void(QString)> done) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Save to folder"), startFolder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    const QStringList files = dialog->selectedFiles();
    done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
  });
  dialog->open();
}

struct Item {
  QString name;  // cleaned
  QByteArray bytes;
  QString path;  // read at save time when set
};

std::vector<Item> readItems(const Json& args) {
  std::vector<Item> items;
  for (const Json& f : args.at("files")) {
    Item item;
    item.name = cleanFileName(textArg(f, "name"));
    item.path = optionalTextArg(f, "path");
    // A path item keeps no bytes, and its name falls back to the path's file name when no name was
    // given; for example, the path "C:/tmp/x.pdf" gives "x.pdf".
    if (item.path.isEmpty()) {
      item.bytes = base64Arg(f, "data");
    } else if (optionalTextArg(f, "name").isEmpty()) {
      item.name = cleanFileName(QFileInfo(item.path).fileName());
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Writes through a temporary file, so a failed save never leaves half a file behind.
QString save(const Item& item, const QString& target) {
  // Bytes from the message are copied. A path item replaces them with the file as it is at save
  // time, and fails when the path is missing, is a folder or can't be opened.
  QByteArray bytes = item.bytes;
  if (!item.path.isEmpty()) {
    QFile source(item.path);
    if (!QFileInfo(item.path).isFile() || !source.open(QIODevice::ReadOnly))
      return QStringLiteral("Couldn't read %1.").arg(item.name);
    bytes = source.readAll();
  }
  const QString failure = writeWhole(target, bytes);
  if (!failure.isEmpty()) return QStringLiteral("Couldn't save %1: %2.").arg(item.name, failure);
  return {};
}

// "name.pdf", then "name (2).pdf" and so on, so a folder save never overwrites.
QString freeName(const QDir& folder, const QString& name) {
  // Example: with "report.pdf" and "report (2).pdf" present, the loop skips "report (2).pdf" and
  // returns "report (3).pdf"; completeBaseName keeps inner dots, so "a.b.pdf" becomes "a.b
  // (2).pdf".
  if (!folder.exists(name)) return name;
  const QFileInfo info(name);
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    if (!folder.exists(candidate)) return candidate;
  }
}

QString startFolder() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return docs.isEmpty() ? QDir::homePath() : docs;
}

void shareFiles(QWidget* parent, const Json& args, const Responder& reply) {
  auto items = std::make_shared<std::vector<Item>>(readItems(args));
  if (items->empty()) return reply.error("no-files", QStringLiteral("Nothing to share."));

  if (items->size() == 1) {
    const QString suggested = QDir(startFolder()).filePath(items->front().name);
    const SaveFileDialog& dialog = dialogs().saveFile;
    (dialog ? dialog : SaveFileDialog(systemSaveDialog))(
        suggested, parent, [items, reply](QString chosen) {
          if (chosen.isEmpty()) return reply.success(false);
          const QString failure = save(items->front(), chosen);
          if (failure.isEmpty()) return reply.success(true);
          reply.error("save-failed", failure);
        });
    return;
  }
  const FolderDialog& dialog = dialogs().folder;
  (dialog ? dialog : FolderDialog(systemFolderDialog))(
      startFolder(), parent, [items, reply](QString chosen) {
        if (chosen.isEmpty()) return reply.success(false);
        const QDir folder(chosen);
        if (!folder.exists())
          return reply.error("save-failed", QStringLiteral("That folder doesn't exist."));
        // Stops at the first failure and reports it, and files saved before it stay in the folder.
        for (const Item& item : *items) {
          const QString failure = save(item, folder.filePath(freeName(folder, item.name)));
          if (!failure.isEmpty()) return reply.error("save-failed", failure);
        }
        reply.success(true);
      });
}

}  // namespace

QString cleanFileName(const QString& name) {
  // Control characters, DEL and the characters Windows forbids become "_"; since "/" and "\\" are
  // among them, no folder part survives.
  static const QRegularExpression reserved(QStringLiteral("[\\x00-\\x1f\\x7f<>:\"/\\\\|?*]"));
  static const QRegularExpression device(
      QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\.|$)"),
      QRegularExpression::CaseInsensitiveOption);
  QString clean = name;
  clean.replace(reserved, QStringLiteral("_"));
  // Leading dots would hide the file or climb folders; trailing dots and spaces vanish on
  // Windows.
  while (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' ')))
    clean.remove(0, 1);
  while (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))) clean.chop(1);
  // Example: a 200-character name ending in ".pdf" keeps its first 176 characters, then ".pdf",
  // 180 in all.
  if (clean.size() > kMaxNameLength) {
    const QString suffix = QFileInfo(clean).suffix().left(16);
    clean = clean.left(kMaxNameLength - suffix.size() - 1) + QLatin1Char('.') + suffix;
  }
  // Windows device names such as "con" or "com1.txt" get a leading "_", so they name an ordinary
  // file.
  if (clean.contains(device)) clean.prepend(QLatin1Char('_'));
  // A name that was empty, or made only of dots and spaces, becomes "file".
  return clean.isEmpty() ? QStringLiteral("file") : clean;
}

void setShareDialogs(SaveFileDialog saveFile, FolderDialog folder) {
  dialogs() = Dialogs{std::move(saveFile), std::move(folder)};
}

void registerSharing(velmora::embedding::PluginRegistrar* registrar) {
  registrar->messenger()->setHandler(
      QStringLiteral("velmora/share"),
      [registrar](const QString& method, const Json& args, const Responder& reply) {
        // The registrar's view is the dialogs' parent; any other method is answered as not
        // implemented.
        if (method == QLatin1String("shareFiles"))
          shareFiles(registrar->view(), args, reply);
        else
          reply.notImplemented();
      });
}

}  // namespace velmora::plugins
