#pragma once

#include "https_fixture.h"

// Adds one QtTest row per way a worker's run can fail, in the column "fault" (a FaultCase),
// with the files the rows download put on `server`.
void add_fault_rows(const HttpsFixture &server);
