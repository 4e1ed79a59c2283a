#include "version_record.h"

#include <QString>

#include <exception>
#include <iostream>

// Writes one version record as whatever user runs it, so that a test running as root can try
// the write as a user whom permission bits do stop:
//   version_record_writer FILE SDK_VERSION KORDEX_VERSION
// Exit status 0 when written; otherwise 1, with the failure's text on standard error.
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: version_record_writer FILE SDK_VERSION KORDEX_VERSION\n";
        return 2;
    }
    try {
        write_version_record(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                             QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception &failure) {
        std::cerr << failure.what();
        return 1;
    }
    return 0;
}
