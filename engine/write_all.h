#pragma once

#include <QFileDevice>

// Writes the whole of `data`. A short write sets no error text, so the rest is tried again:
// that attempt fails with the system's own cause, which errorString() then reports.
inline bool write_all(QFileDevice &file, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
