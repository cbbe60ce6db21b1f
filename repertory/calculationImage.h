#pragma once

#include <QByteArray>

// Whether a calculation's byte image can be read into a calculation table:
// its title, its header and its two summary rows are all there, complete.
// Rows after them may be cut off; the reader keeps what it finds. Without
// the summary rows a ranking would write its counts into the first symptoms.
bool hasSummaryRows(const QByteArray& image);
