#pragma once

#include <QString>
#include <QStringList>

class HiddenCopy;

// The hidden copies (see HiddenCopy) that reading a file the user chose and
// rebuilding one of the program's files make in the data folder.

// A chosen file with a -wal or a -journal holding content is read as SQLite
// reads it, with that side file: both are copied into *copy, a reading copy
// beside target, which SQLite may then open for writing, rolling the journal
// back or reading the WAL there while the chosen files keep their bytes. A
// file without such a side file needs no copy: true with *copy left empty.
// False, with the reason in *error, when the copy cannot be made.
bool copyForReading(const QString& chosen, const QString& target, HiddenCopy* copy, QString* error);

// Removes what a killed copy left in the folder of each target (and beside
// the file a link names, where older builds made their copies): a hidden copy
// that no live process holds locked, with its side files, and a side file
// whose copy is gone. A copy whose lock a live process holds stays; where the
// file system keeps no locks, every such copy goes. Nothing else is touched:
// the targets' own -journal and -wal are SQLite's.
void removeLeftoverCopies(const QStringList& targets);
