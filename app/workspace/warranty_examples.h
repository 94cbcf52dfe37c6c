#pragma once

// The warranty tab's built-in worked stories, its saved stories (the shop's story templates)
// and the dialogs that pick them.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/records/model.h"

class QWidget;

struct StoryExample {
  const char* name;
  const char* concern;
  const char* codes;  // one per line
  const char* tests;  // test keys, comma separated
  const char* causeNote;
  const char* failure;
  const char* replaced;
  const char* correctionNote;  // may be empty
  const char* flags;           // programmed, configured, calibrated; may be empty
};

// The 18 examples in their fixed order.
const QList<StoryExample>& storyExamples();
// Writes the example's boxes; every other input keeps its value.
void applyExample(WarrantyInput& w, const StoryExample& example);

// The examples sheet: the chosen example's index, or none when it was closed.
QCoro::Task<std::optional<int>> pickExample(QWidget* context);

// What the saved-stories dialog answered.
struct SavedStoryChoice {
  bool save = false;  // "Save this story"
  QString id;         // a template to apply
};
// The saved-stories dialog over AppData's shop; deleting a row happens inside it (and saves).
QCoro::Task<std::optional<SavedStoryChoice>> pickSavedStory(QWidget* context);
// The "Name this story" dialog: the trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> askStoryName(QWidget* context, QString suggestion);
// A template applied to the inputs, or none when its data cannot be applied (nothing changes).
std::optional<WarrantyInput> applyTemplate(const StoryTemplate& t, const WarrantyInput& w);
