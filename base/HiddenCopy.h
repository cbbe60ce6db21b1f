#pragma once

#include <QString>

// A hidden file of the program's own beside one of its files, in the folder
// the path names: ".user.db.new-XXXXXX" for a file being built,
// ".user.db.read-XXXXXX" for the private copy of a file being read. It is made
// the owner's alone, never over an existing entry or through a link, and held
// locked (see fileLocks.h) from its creation until it is gone, so that a start
// meanwhile (removeLeftoverCopies) leaves it alone. It is removed with its
// side files (-journal, -wal, -shm) when the object goes.
class HiddenCopy
{
public:
    enum class Purpose { NewFile, ReadingCopy };

    HiddenCopy() = default;
    HiddenCopy(const HiddenCopy&) = delete;
    HiddenCopy& operator=(const HiddenCopy&) = delete;
    ~HiddenCopy() { remove(); }

    // What tells the copies of one purpose apart in their names.
    static QString infix(Purpose purpose);

    // Makes the file under a fresh name beside the file the path names; false,
    // with the reason in *error, when none can be made.
    bool create(const QString& beside, Purpose purpose, QString* error);

    // Empty until made, and once renamed or removed.
    QString path() const { return m_path; }
    int descriptor() const { return m_fd; }

    // Gives the complete file the name in its own folder, replacing what bears
    // it (a link as well: pass the file a link names to write through it),
    // and syncs the folder so that the name outlives a power cut. The file is
    // then no longer this object's.
    bool renameTo(const QString& name);

    void remove();

    // Removes a copy's file with its side files (-journal, -wal, -shm).
    static void removeWithSideFiles(const QString& path);

private:
    int m_fd = -1;
    QString m_path;
};
