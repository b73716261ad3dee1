#include "platform/gui/message_box.h"

#include <QMessageBox>

namespace platform {

void ShowErrorMessage(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);  // owned by its parent until the operator closes it
    box->setModal(false);
    box->show();  // open() would make it window-modal and block the panel under it
}

}  // namespace platform
