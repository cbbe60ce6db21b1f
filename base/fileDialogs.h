#pragma once

#include <QString>

class QWidget;

// The file dialogs of the program. Qt's own dialog, which Linux gets, takes a
// folder named without a trailing separator for a file name when the folder
// does not exist, and adds no suffix to a typed name; these functions open the
// dialog where it is meant to open and give it the suffix.

// The user's documents folder; empty when the system names none or it does
// not exist.
QString documentsFolder();

// Asks for a file to write. start is a folder (the dialog opens there with no
// name proposed) or a file (the dialog opens in its folder with its name); an
// empty start, or one whose folder does not exist, opens the home folder. A
// name typed without a suffix gets suffix (no dot), before the dialog asks
// whether to replace an existing file. Empty when the dialog was cancelled.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        const QString& suffix);

// Asks for an existing file, starting at start as askSaveFileName does.
// Empty when the dialog was cancelled.
QString askOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
