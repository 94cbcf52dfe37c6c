/*
 * Answers the "velmora/file_picker" channel by turning each method into an OpenFileRequest,
 * showing it through a replaceable dialog slot, and replying with one path or null, or a list of
 * paths. When no replacement is set, the system file dialog is used: it opens without blocking and
 * is deleted when it closes. nameFilter builds the dialog's "Label (patterns)" strings from the
 * request's type groups.
 */
#include "platform/plugins/file_picker_plugin.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/plugins/plugin_args.h"

namespace velmora::plugins {

using velmora::embedding::Responder;

namespace {

// One slot for the whole process, created on first use; setOpenFileDialog writes it and ask reads
// it on every request.
OpenFileDialog& dialogSlot() {
  static OpenFileDialog dialog;
  return dialog;
}

void systemDialog(const OpenFileRequest& request, QWidget* parent,
                  std::function<void(QStringList)> done) {
  // open() returns at once, and done runs later from finished; WA_DeleteOnClose frees the dialog
  // once it has closed.
  auto* dialog = new QFileDialog(parent, request.title, request.startFolder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setNameFilters(request.nameFilters);
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  dialog->open();
}

// The folder a picker opens in: the standard one when it exists, else home (a folder that does
// not exist would be typed into the dialog's file name box).
QString folder(QStandardPaths::StandardLocation where) {
  const QString path = QStandardPaths::writableLocation(where);
  // An empty result means the standard location could not be determined.
  return !path.isEmpty() && QFileInfo(path).isDir() ? path : QDir::homePath();
}

// A missing key, a value that is not an array and any non-string entries are skipped, giving an
// empty or shorter list rather than an error.
QStringList texts(const Json& args, const char* key) {
  QStringList out;
  auto it = args.find(key);
  if (it != args.end() && it->is_array())
    for (const Json& v : *it)
      if (v.is_string()) out.append(QString::fromStdString(v.get<std::string>()));
  return out;
}

void ask(QWidget* parent, OpenFileRequest request, std::function<void(QStringList)> done) {
  const OpenFileDialog& dialog = dialogSlot();
  (dialog ? dialog : OpenFileDialog(systemDialog))(request, parent, std::move(done));
}

void answerOne(const Responder& reply, const QStringList& files) {
  // A cancel (no files) answers null; with several files only the first is sent.
  reply.success(files.isEmpty() ? Json() : Json(files.first().toStdString()));
}

}  // namespace

QString nameFilter(const QString& label, const QStringList& mimeTypes,
                   const QStringList& extensions) {
  // notWord keeps only ASCII letters and digits of an extension, so ".jpg" becomes "jpg";
  // filterSyntax strips from the label the characters that would break the "Label (patterns)"
  // form.
  static const QRegularExpression notWord(QStringLiteral("[^A-Za-z0-9]"));
  static const QRegularExpression filterSyntax(QStringLiteral("[();\\r\\n]"));
  QStringList patterns;
  auto add = [&patterns](const QString& p) {
    if (!patterns.contains(p)) patterns.append(p);
  };
  // Extensions ".PNG" and "png" both give "*.png *.PNG", each pattern once thanks to add's
  // duplicate check.
  for (QString ext : extensions) {
    ext.remove(notWord);
    if (ext.isEmpty()) continue;
    // Both cases: the dialog matches names case-sensitively on Linux.
    add(QStringLiteral("*.") + ext.toLower());
    add(QStringLiteral("*.") + ext.toUpper());
  }
  // MIME types are used only when no extension survived; an unknown type name adds no pattern.
  if (patterns.isEmpty()) {
    QMimeDatabase db;
    for (const QString& m : mimeTypes)
      for (const QString& glob : db.mimeTypeForName(m).globPatterns()) add(glob);
  }
  // A group with nothing usable gets "*", so it still matches every file; "Images" with "png"
  // gives "Images (*.png *.PNG)".
  if (patterns.isEmpty()) add(QStringLiteral("*"));
  QString name = QString(label).remove(filterSyntax).trimmed();
  if (name.isEmpty()) name = QStringLiteral("Files");
  return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void setOpenFileDialog(OpenFileDialog dialog) { dialogSlot() = std::move(dialog); }

void registerFilePicker(velmora::embedding::PluginRegistrar* registrar) {
  registrar->messenger()->setHandler(
      QStringLiteral("velmora/file_picker"),
      [registrar](const QString& method, const Json& args, const Responder& reply) {
        OpenFileRequest request;
        if (method == QLatin1String("openFile")) {
          request.title = QStringLiteral("Open");
          request.startFolder = folder(QStandardPaths::DocumentsLocation);
          // at() throws when "typeGroups" is missing, which the channel turns into a bad-args
          // reply; an empty array leaves no filter, so "All files (*)" is added.
          for (const Json& g : args.at("typeGroups"))
            request.nameFilters.append(nameFilter(optionalTextArg(g, "label"),
                                                  texts(g, "mimeTypes"), texts(g, "extensions")));
          if (request.nameFilters.isEmpty())
            request.nameFilters.append(nameFilter(QStringLiteral("All files"), {}, {}));
          // view() is null before the engine has a view; the dialog then has no parent.
          ask(registrar->view(), request, [reply](QStringList files) { answerOne(reply, files); });
        } else if (method == QLatin1String("pickImages")) {
          request.title = QStringLiteral("Add photos");
          request.startFolder = folder(QStandardPaths::PicturesLocation);
          request.multiple = true;
          request.nameFilters.append(nameFilter(
              QStringLiteral("Photos"), {},
              {"jpg", "jpeg", "png", "heic", "heif", "webp", "gif", "bmp", "tif", "tiff"}));
          ask(registrar->view(), request, [reply](QStringList files) {
            // A cancel answers an empty array, never null.
            Json list = Json::array();
            for (const QString& f : files) list.push_back(f.toStdString());
            reply.success(std::move(list));
          });
        } else if (method == QLatin1String("pickVideo")) {
          request.title = QStringLiteral("Add a video");
          request.startFolder = folder(QStandardPaths::MoviesLocation);
          request.nameFilters.append(nameFilter(
              QStringLiteral("Videos"), {}, {"mp4", "mov", "m4v", "3gp", "avi", "mkv", "webm"}));
          ask(registrar->view(), request, [reply](QStringList files) { answerOne(reply, files); });
        } else {
          reply.notImplemented();
        }
      });
}

}  // namespace velmora::plugins
