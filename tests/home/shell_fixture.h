#pragma once

// A home page in a root view over an in-memory store, and helpers to answer its dialogs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/home/home_page.h"
#include "app/home/updater.h"
#include "app/records/data.h"
#include "app/services/cloud.h"
#include "app/ui/ui.h"
#include "platform/clients/memory_kv_store.h"

// The debounced save never fires by itself in tests; saveNow still writes.
class ManualSaveTimer : public SaveTimer {
 public:
  void start(int, std::function<void()> fire) override {
    active_ = true;
    fire_ = std::move(fire);
  }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }

 private:
  bool active_ = false;
  std::function<void()> fire_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppData& d = AppData::i();
    d.setSaveTimer(std::make_unique<ManualSaveTimer>());
    d.load(*store);
    d.tickets.clear();
    d.shop = Shop();
    d.shop.mode = QStringLiteral("shop");
    d.users.clear();
    d.me.reset();
    d.isOwner = false;
    d.afterSave = nullptr;
    Cloud::i().resetForTests();
    // The start-up chain's update check must never reach the real site: nothing listens here.
    setUpdateBaseForTests(QStringLiteral("http://127.0.0.1:1"));
  }

  void TearDown() override {
    // Close what a failed test left open.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w) && w->isVisible()) w->hide();
    app.reset();
    QTest::qWait(1);
    // Stores stay alive: a deleted widget's late save must not write into freed memory.
    keep_.push_back(std::move(store));
  }

  // Builds the root view with a home page (first-run steps not started).
  HomePage* open(int width = 1000, int height = 800) {
    home = new HomePage(false);
    app = std::make_unique<VelmoraApp>(home);
    app->resize(width, height);
    app->show();
    QTest::qWait(1);
    // What the first frame left out follows it.
    QTest::qWaitFor([this] { return !home->filling(); }, 5000);
    return home;
  }

  static User user(const QString& name, const QString& role, const QString& pin = {}) {
    User u(name, role, QString(), name);
    if (!pin.isEmpty()) u.setPin(pin);
    return u;
  }

  template <typename T = QWidget>
  T* child(const QString& name) const {
    return app ? app->findChild<T*>(name) : nullptr;
  }

  std::unique_ptr<MemoryKvStore> store = std::make_unique<MemoryKvStore>();
  std::unique_ptr<VelmoraApp> app;
  HomePage* home = nullptr;

 private:
  static inline std::vector<std::unique_ptr<MemoryKvStore>> keep_;
};

// The visible top-level dialog with that object name, waiting for it to open.
inline QDialog* waitDialog(const QString& name, int ms = 2000) {
  QDialog* found = nullptr;
  QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == name && w->isVisible()) {
            found = qobject_cast<QDialog*>(w);
            return found != nullptr;
          }
        return false;
      },
      ms);
  return found;
}

inline bool dialogOpen(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return true;
  return false;
}

// Clicks a button, or taps a card in its middle.
inline void click(QWidget* w) {
  ASSERT_TRUE(w);
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->click();
  else
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Saves a picture of a widget into the build tree's screenshots folder.
inline QString screenshot(QWidget* w, const QString& name) {
  const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../screenshots");
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  w->grab().save(path);
  return path;
}

// Where shown cards, rows, group headings, "Show all" buttons and stage grids of a page overlap
// (a grid and its own cards aside), one line each, at most five; empty when nothing does.
inline std::string overlaps(QWidget* page) {
  struct Box {
    QWidget* w;
    QRect rect;
  };
  QList<Box> boxes;
  for (const char* name : {"roCard", "jobRow", "storyRow", "groupLabel", "showAll", "stageGrid"})
    for (QWidget* w : page->findChildren<QWidget*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(page)) boxes.append({w, QRect(w->mapTo(page, QPoint(0, 0)), w->size())});
  auto text = [](const Box& b) {
    return QStringLiteral("%1 %2 at %3,%4 %5x%6")
        .arg(b.w->objectName(), b.w->property("ticketId").toString())
        .arg(b.rect.x())
        .arg(b.rect.y())
        .arg(b.rect.width())
        .arg(b.rect.height());
  };
  QStringList found;
  for (qsizetype i = 0; i < boxes.size() && found.size() < 5; ++i)
    for (qsizetype j = i + 1; j < boxes.size() && found.size() < 5; ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      if (a.rect.intersects(b.rect) && !a.w->isAncestorOf(b.w) && !b.w->isAncestorOf(a.w))
        found << text(a) + QStringLiteral(" / ") + text(b);
    }
  return found.join(QLatin1Char('\n')).toStdString();
}
