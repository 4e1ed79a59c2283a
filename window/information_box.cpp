/*
 * Shows one message box that lives on the stack, since exec returns only once the user has closed
 * it.
 */
#include "information_box.h"

#include "window_texts.h"

#include <QMessageBox>

void show_information_box(const QString &text)
{
    QMessageBox msg_box;
    msg_box.setIcon(QMessageBox::Information);
    msg_box.setText(text);
    msg_box.setWindowTitle(window_texts::information_title);
    msg_box.setStandardButtons(QMessageBox::Ok);
    msg_box.exec();
}
