#pragma once

#include <QString>

#include <vector>

// One download of a release: where the file lies, the digest it must have, and what is
// done with it once verified ("unzip_kx", "copy" or "unzip_code").
struct PatchStep {
    QString url;
    QString md5;
    QString op;
};

using StepList = std::vector<PatchStep>;
