#include "version_record.h"

// Placeholder until the record writer lands.
std::string version_record_text(const QString &, const QString &)
{
    return {};
}

void write_version_record(const QString &, const QString &, const QString &) {}
