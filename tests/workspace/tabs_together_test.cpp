// The write-up and inspect tabs as the job page holds them: the page's refresh makes both anew.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "app/records/demo.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/inspect_tab.h"
#include "app/workspace/recs.h"
#include "app/workspace/tab_widgets.h"
#include "app/workspace/tell_it_card.h"
#include "app/workspace/write_up_tab.h"
#include "tests/workspace/workspace_fixture.h"

namespace {

// Stands in for the job page: both tabs side by side, made anew by `refresh`.
class TwoTabs : public QWidget {
 public:
  // Holds the write-up and inspect tabs side by side in a small widget that, like the job page,
  // deletes both tabs and builds them anew on refresh. The first test checks that the tell-it card
  // in either tab fills the stored job and that both new tabs show it. Each tab gets a callback
  // into refresh, and refresh counts itself, rebuilds and saves the store. The test waits on that
  // count and then reads the tabs through QPointer fields, which now name the new ones. A second
  // test renders a full demo job in both tabs at two widths into PNG slices.
  TwoTabs(const QString& id, QWidget* parent) : QWidget(parent), id_(id) {
    layout_ = new QHBoxLayout(this);
    build();
  }
  void refresh() {
    ++refreshes;
    // Later: the old tabs may be what called this.
    writeUp->deleteLater();
    inspect->deleteLater();
    build();
    AppData::i().save();
  }
  // QPointer, so a field still naming a deleted tab reads as null rather than dangling.
  QPointer<WriteUpTab> writeUp;
  QPointer<InspectTab> inspect;
  int refreshes = 0;

 private:
  void build() {
    writeUp = new WriteUpTab(
        id_, [this] { refresh(); }, this);
    inspect = new InspectTab(
        id_, [this] { refresh(); }, this);
    layout_->addWidget(writeUp);
    layout_->addWidget(inspect);
  }
  QString id_;
  QHBoxLayout* layout_;
};

}  // namespace

class TabsTogetherTest : public WorkspaceTest {};

TEST_F(TabsTogetherTest, TellItFromEitherTabFillsTheJobAndBothTabsShowIt) {
  // Each pass starts from a fresh job1 and a new page, so the second pass never sees the first
  // pass's fill.
  for (bool fromWriteUp : {true, false}) {
    AppData::i().tickets = {Ticket(QStringLiteral("job1"))};
    auto* page = new TwoTabs(QStringLiteral("job1"), app.get());
    page->setGeometry(0, 0, 1200, 900);
    page->show();
    TellItCard* card = fromWriteUp ? page->writeUp->tellIt() : page->inspect->tellIt();
    static_cast<QPlainTextEdit*>(card->field()->input())
        ->setPlainText(
            "Left front 3/32 34 psi, front pads 2 mm, customer says it grinds when "
            "braking, door ding");
    click(card->goButton());
    QDialog* d = waitDialog("tellItResult");
    ASSERT_TRUE(d);
    click(d->findChild<QPushButton*>("ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->refreshes == 1; }, 2000));
    QTest::qWait(1);

    const Ticket& t = job();
    EXPECT_EQ(t.tires.value("LF").tread, 3);
    EXPECT_EQ(t.mpi.value("Front brake pads").grade, "r");
    ASSERT_EQ(t.concerns.size(), 1);
    EXPECT_EQ(t.inspectNote, "Door ding");
    // The new tabs show the filled values.
    EXPECT_EQ(page->writeUp->findChild<Field*>("concernText")->text(), t.concerns[0].text);
    EXPECT_EQ(
        page->inspect->findChild<QWidget*>("tire_LF")->findChild<QLabel*>("treadText")->text(),
        "3/32");
    EXPECT_EQ(page->inspect->findChild<Field*>("inspectNote")->text(), "Door ding");
    EXPECT_EQ(page->inspect->recs()->cards().size(), 1);
    delete page;
  }
}

TEST_F(TabsTogetherTest, ScreenshotsOfAFullDemoJob) {
  QList<Ticket> demo = demoTickets(std::nullopt, {});
  // The job furthest along: the most recommended jobs.
  std::stable_sort(demo.begin(), demo.end(),
                   [](const Ticket& a, const Ticket& b) { return a.recs.size() > b.recs.size(); });
  Ticket full = demo.first();
  full.walk.set("Front", {mediaPhoto("front.png")});
  full.walk.set("Driver side", {mediaPhoto("left.png"), mediaPhoto("left2.png")});
  full.photos = {mediaPhoto("extra.png"), media.filePath("clip.mp4")};
  full.concerns << Concern{"Shakes above 60 mph", "Tires"};
  // The edited copy takes the first demo job's place, and the tabs find it by its id.
  AppData::i().tickets = QList<Ticket>{full} + demo.mid(1);
  AppData::i().shop.laborRate = 140;
  const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../screenshots");
  QDir().mkpath(dir);
  for (int width : {1280, 700}) {
    app->resize(width, 900);
    auto* w = show(new WriteUpTab(
                       full.id, [] {}, app.get()),
                   width);
    auto* i = show(new InspectTab(
                       full.id, [] {}, app.get()),
                   width);
    i->toggleSection(QStringLiteral("Brakes"));
    QTest::qWait(300);  // thumbnails arrive from the worker
    for (auto [tab, name] : {std::pair<QWidget*, QString>{w, "writeup"}, {i, "inspect"}}) {
      tab->raise();
      QWidget* column = tab->findChild<QWidget*>("tabColumn");
      column->adjustSize();
      // heightForWidth gives -1 when the layout has no height-for-width, and then the sizeHint
      // height is used instead.
      column->resize(width, column->heightForWidth(width) > 0 ? column->heightForWidth(width)
                                                              : column->sizeHint().height());
      QTest::qWait(50);
      // In pieces of a window's height, as a person scrolls through the tab.
      for (int top = 0, part = 1; top < column->height(); top += 1100, ++part) {
        const QString path = dir + QStringLiteral("/%1-%2-%3.png").arg(name).arg(width).arg(part);
        // On the window's own ground: the column itself is transparent between cards.
        QPixmap shot(width, qMin(1100, column->height() - top));
        shot.fill(theme::kSurface);
        // render takes the source region starting at top and draws it at the pixmap's origin, so
        // each slice starts at the image's top edge.
        column->render(&shot, QPoint(), QRegion(0, top, width, shot.height()));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
      }
    }
    // Both tabs are deleted before the next width, so that pass builds and finds only its own.
    delete w;
    delete i;
  }
}
