#pragma once

class QFile;
class QFileDevice;

// Copies what is left to read of source into target, in blocks; false at the
// first read or write that fails.
bool copyContents(QFile& source, QFileDevice& target);
