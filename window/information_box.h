#pragma once

class QString;

// A parentless "提示" box with one OK button, run modally until the user closes it.
void show_information_box(const QString &text);
