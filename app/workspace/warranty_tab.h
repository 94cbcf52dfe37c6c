#pragma once

// The job page's "Warranty" tab, also the whole body of a warranty-only job's page: the quick
// story, the step-by-step boxes (concern, cause, correction, op codes), the "Warranty
// Intelligence" section and the built story with copy, print and share.
//
// It names its job by id and looks the job up in AppData at each use, so a cloud change that
// replaces the record never leaves it writing to a stale one. Typing never re-creates a box;
// every derived text refreshes in place. A change made from code (an example, a saved story, a
// translation, an advice fix) raises the generation and re-creates the boxes with the new values.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/records/model.h"
#include "app/story/quick.h"
#include "app/workspace/job_view.h"

class Switch;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class IntelSection;
class PdfButtons;
class StoryView;

class WarrantyTab : public JobView {
  Q_OBJECT
 public:
  explicit WarrantyTab(const QString& ticketId, QWidget* parent = nullptr);

  QString ticketId() const { return id_; }
  int generation() const { return generation_; }
  bool translating() const { return translating_; }

  // The tab's actions (what its buttons run).
  QCoro::Task<> loadExample();
  QCoro::Task<> savedStories();
  QCoro::Task<> toEnglish();
  // Copies the built story, then starts the fix-sharing step.
  void copyStory();
  void copyQuickStory();

  // The built story as it stands, and the story PDF's file name.
  QString storyText() const;
  QString pdfFileName() const;
  PdfButtons* pdfButtons() const { return pdf_; }

  // Re-computes every derived text from the job (each keystroke runs it).
  void refresh() override;

 private:
  Ticket* job() const;
  // Applies a change to the job in place, saves (debounced) and refreshes; with `newGeneration`
  // the boxes are re-created with the changed values.
  void set(const std::function<void(Ticket&)>& change, bool newGeneration = false);
  void setW(const std::function<void(WarrantyInput&)>& change, bool newGeneration = false);
  void rebuild();
  void startSharing();
  void showTranslating();

  QWidget* buildQuick(const Ticket& t);
  QWidget* buildConcern(const Ticket& t);
  QWidget* buildCause(const Ticket& t);
  QWidget* buildCorrection(const Ticket& t);
  QWidget* buildOps(const Ticket& t);
  QWidget* buildStory(const Ticket& t);
  QWidget* textField(QWidget* parent, const QString& label, QString WarrantyInput::*member,
                     int lines, const QString& hint, const QString& tag);
  QPushButton* chip(QWidget* parent, const QString& label, const QString& name, bool on,
                    std::function<void(bool)> toggled);

  QString id_;
  int generation_ = 0;
  bool translating_ = false;

  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
  // Controls whose state follows the record at every refresh.
  QComboBox* year_ = nullptr;
  QComboBox* make_ = nullptr;
  QList<QPair<QString, QPushButton*>> testChips_;
  QList<QPair<bool WarrantyInput::*, QPushButton*>> flagChips_;
  Switch* capsSwitch_ = nullptr;
  Switch* opsSwitch_ = nullptr;
  QPushButton* translate_ = nullptr;
  QPushButton* caseButton_ = nullptr;
  // Derived views.
  QWidget* quickBox_ = nullptr;
  StoryView* quickStory_ = nullptr;
  QWidget* quickCautions_ = nullptr;
  QWidget* wordingBox_ = nullptr;
  StoryView* wording_ = nullptr;
  QWidget* causeWarnings_ = nullptr;
  QWidget* opsList_ = nullptr;
  IntelSection* intel_ = nullptr;
  bool tipsOpen_ = false;
  StoryView* story_ = nullptr;
  QVBoxLayout* storyButtons_ = nullptr;
  PdfButtons* pdf_ = nullptr;
  QString pdfName_;
  // What the derived lists show now, so a keystroke redraws only what changed.
  QList<WatchWarning> quickCautionsShown_;
  QStringList wordingShown_;
  QList<WatchWarning> causeWarningsShown_;
  QStringList opsShown_;
  // The inputs the derived views were last worked out from (none until `derived_`).
  WarrantyInput derivedFrom_;
  QString derivedVehicle_;
  bool derived_ = false;
  int spin_ = 0;
};
