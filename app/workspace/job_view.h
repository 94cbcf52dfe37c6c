#pragma once

// A view of one job that shows the job as it stands in the store: it reads the job again each
// time it is shown, and while it is on screen it follows changes made elsewhere (another tab,
// a sheet, the time clock, a cloud delivery). Every tab of the job page, and so the warranty-only
// page, is one. A view's refresh runs after every keystroke too, so it keeps the text, cursor
// and focus of a field being typed in.

#include <QWidget>
#include <functional>

class JobView : public QWidget {
  Q_OBJECT
 public:
  explicit JobView(QWidget* parent = nullptr);

  // Brings every shown value in step with the job and the shop.
  virtual void refresh() = 0;

 protected:
  void showEvent(QShowEvent* e) override;
};

// Calls `follow` once the event at hand is done, after any edit of the store's records or any
// change the cloud delivered, for as long as `owner` lives (the changes of one turn of the event
// loop give one call). A view on screen follows this way; a hidden one waits until it is shown.
void followStore(QObject* owner, std::function<void()> follow);
