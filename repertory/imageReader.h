#pragma once

#include <QDataStream>
#include <QMap>
#include <QString>

class QTreeWidgetItem;

// Readers for the parts of a calculation's byte image that come from outside
// (a stored row of T_Calculations may be damaged). They accept only what the
// calculation table writes and never size anything by a count read from the
// stream, so a damaged image costs no more memory than its own bytes.
//
// On a value the table never writes the stream's status becomes
// ReadCorruptData; on data that end too early, ReadPastEnd. Both keep what was
// read before, as a cut-off image does.

// The library's tree-widget item form (role data per column, then display
// values) with values that are texts, integers, brushes (solid, pattern or a
// PNG texture) or empty. Returns whether the stream is still good.
bool readItemData(QDataStream& in, QTreeWidgetItem& item);

// A grade map: count, then name and grade pairs. Grades outside 0 to 9, which
// no remedy list gives, make the image damaged. The map is empty whenever the
// stream fails on the way, as with the library's map reader.
bool readGrades(QDataStream& in, QMap<QString, int>& grades);
