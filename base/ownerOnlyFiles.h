#pragma once

#include <QString>

// Patient records and the files that belong to them are readable by their
// owner alone. The modes are set explicitly, whatever the process's umask, so
// that files the user writes elsewhere (exports, logs) keep the usual modes.

// Creates the directory with every missing level above it; each level made
// here is the owner's alone (0700), existing levels are left as they are.
// True when the directory exists afterwards.
bool makeOwnerOnlyPath(const QString& directory);

// Creates an empty file that is the owner's alone (0600), never replacing or
// following an existing entry. False when the file could not be created.
bool createOwnerOnlyFile(const QString& filePath);

// Takes every right of group and others from an existing file or directory;
// the owner's own rights stay. False when the mode could not be changed (a
// file system without modes, a file of another user).
bool restrictToOwner(const QString& path);
