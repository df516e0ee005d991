#pragma once
// Typing into and clicking a real dialog by its controls' object names, as a person does, for
// the callbacks of the modal seam. A control that is not there fails the running test.
#include <QString>

class QDialog;

namespace DialogInput {

// Clears the line edit of that name and types text into it, key by key.
void type(QDialog *dialog, const char *edit, const QString &text);
// Clicks the push button of that name with the left mouse button.
void click(QDialog *dialog, const char *button);
// The text of the label of that name while it is shown; empty when it is hidden or absent.
QString shownText(QDialog *dialog, const char *label);

} // namespace DialogInput
