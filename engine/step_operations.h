#pragma once

#include <QString>

#include <iosfwd>

// What a step's operation is handed besides the run's copy count.
struct StepOperationInput {
    QString operation;
    QString local_filename;
    QString file_name;
    QString veltra_dir;
};

// Applies "unzip_kx", "copy" or "unzip_code"; any other name does nothing. `copy_count` is the
// number of copy steps this run has done: a "copy" renews on_board while it is still 0 and adds
// 1 once its file is in place; nothing else reads or changes it. Deploy-code notices go to
// `notices`. Throws std::runtime_error with a text that names the path or member and the
// cause; nothing already done is undone.
void apply_step_operation(const StepOperationInput &input, int &copy_count, std::ostream &notices);
