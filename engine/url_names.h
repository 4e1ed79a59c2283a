#pragma once

#include <QString>

// The names a step's file takes from its URL.

// Everything after the last "/" of the whole URL text, query and fragment included.
QString file_name_of(const QString &url);

// The last "/"-separated element of the path component of `url` as the URL writes it, still
// percent-encoded, without scheme, host, query or fragment.
QString url_basename_of(const QString &url);
