#pragma once

// Asks before jobs leave the job list. True: delete (archive); false: keep; none: dismissed.
// It changes nothing itself.

#include <QCoro/QCoroTask>
#include <optional>

class QWidget;

QCoro::Task<std::optional<bool>> confirmArchive(QWidget* context, int count);
