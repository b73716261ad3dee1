#pragma once

// The platform's report of an error to the operator: a message box that does not block the
// event loop, so timers (the quit-file watch) keep running while it is shown.

#include <QString>

class QWidget;

namespace platform {

void ShowErrorMessage(QWidget* parent, const QString& title, const QString& text);

}  // namespace platform
