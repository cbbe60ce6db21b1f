#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Identity as the program sets it, Qt's test mode for standard paths, settings
// as INI files in a fresh temporary directory, and message boxes recorded
// instead of shown. Call once from initTestCase().
void initTestEnvironment();

// Fresh temporary settings (clears every key the previous test left).
void resetTestSettings();

// Runs action on the next modal widget (dialog, progress dialog, file dialog)
// as soon as it is open. Call it before the code that opens the dialog.
void answerNextModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);

// The same for the first modal widget that accepts takes, letting others (a
// progress dialog in front of the dialog to answer) pass.
void answerNextModalWhere(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action,
                          int timeoutMs = 5000);

// For answerNextModal: types the file name into a file dialog and accepts it.
std::function<void(QWidget*)> chooseFile(const QString& path);
