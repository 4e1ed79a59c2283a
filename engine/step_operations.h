#pragma once

#include <QString>

#include <ostream>

// What a step's operation is handed. copy_count is the run's count of completed copy
// steps; the first copy step of a run renews on_board.
struct StepOperationInput {
    QString operation;
    QString local_filename;
    QString file_name;
    QString veltra_dir;
};

// Applies "unzip_kx", "copy" or "unzip_code"; any other name does nothing. Deploy-code
// notices go to `notices`. Throws std::runtime_error with a text that names the path or
// member and the cause; nothing already done is undone.
void apply_step_operation(const StepOperationInput &input, int &copy_count, std::ostream &notices);
