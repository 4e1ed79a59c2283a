/*
 * Carries out one step's operation on a local file: unpacks it into the Veltra directory, copies
 * it to on_board, or unpacks it as deploy code. apply_step_operation picks the helper by name, and
 * the helpers turn the QString inputs into local paths. The caller owns copy_count and has to hand
 * in the same variable throughout a run, because copy_to_board decides by it whether on_board
 * starts afresh.
 */
#include "step_operations.h"

#include "file_system_rules.h"
#include "log.h"
#include "operation_texts.h"
#include "zip_extractor.h"

#include <array>
#include <ostream>
#include <string>

namespace
{

const std::string board_dir_name = "on_board";
const std::string deploy_dir_name = "deploy";
const std::array<const char *, 2> directories_to_delete{"ts_source", "source_template"};

void unzip_kx(const StepOperationInput &input)
{
    VELTRA_LOG_INFO(operation_texts::kordex_loading);
    extract_zip_archive(local_path(input.local_filename), local_path(input.veltra_dir));
    VELTRA_LOG_INFO(operation_texts::kordex_loaded);
}

// The first copy step of a run starts on_board afresh.
void renew_board_dir(const std::string &dest_path)
{
    if (entry_exists(dest_path)) {
        remove_directory_tree(dest_path);
        VELTRA_LOG_INFO(operation_texts::board_dir_emptied(dest_path));
    } else {
        VELTRA_LOG_INFO(operation_texts::board_dir_missing(dest_path));
    }
    create_new_directory(dest_path);
    VELTRA_LOG_INFO(operation_texts::board_dir_created(dest_path));
}

void copy_to_board(const StepOperationInput &input, int &copy_count)
{
    VELTRA_LOG_INFO(operation_texts::copy_started);
    // on_board stands beside the Veltra directory, not inside it: /opt/Veltra gives /opt/on_board.
    const std::string dest_path =
        join_path(parent_dir(local_path(input.veltra_dir)), board_dir_name);
    // At 0, whatever an earlier run left goes; from 1 on, the file joins those already copied.
    if (copy_count == 0)
        renew_board_dir(dest_path);
    const std::string file_name = local_path(input.file_name);
    copy_file_replacing(local_path(input.local_filename), join_path(dest_path, file_name));
    VELTRA_LOG_INFO(operation_texts::file_copied(file_name, dest_path));
    VELTRA_LOG_INFO(operation_texts::copy_finished);
    // Counted last: a copy that throws leaves the count alone, so after a failed first copy the
    // next one renews on_board again.
    ++copy_count;
}

void print_notice(std::ostream &notices, const std::string &notice)
{
    // A failed notice is lost, nothing more: the stream's failure state would silence every
    // later one, and it never ends the run.
    notices.clear();
    notices << notice << '\n' << std::flush;
}

void clear_deploy_subdirectory(const std::string &directory_path, std::ostream &notices)
{
    // A plain file at this path stays and gets the same notice as a missing entry; neither ends
    // the run.
    if (entry_exists(directory_path) && is_directory(directory_path)) {
        remove_directory_tree(directory_path);
        print_notice(notices, operation_texts::directory_removed_notice(directory_path));
    } else {
        print_notice(notices, operation_texts::directory_kept_notice(directory_path));
    }
}

void unzip_code(const StepOperationInput &input, std::ostream &notices)
{
    VELTRA_LOG_INFO(operation_texts::deploy_init_started);
    const std::string veltra_dir = local_path(input.veltra_dir);
    const std::string deploy_dir = join_path(veltra_dir, deploy_dir_name);
    // Extraction keeps entries the archive does not hold, so these trees go first, or their
    // outdated files would stay among the new ones.
    for (const char *directory : directories_to_delete)
        clear_deploy_subdirectory(join_path(deploy_dir, directory), notices);
    VELTRA_LOG_INFO(operation_texts::deploy_loading);
    extract_zip_archive(local_path(input.local_filename), join_path(veltra_dir, deploy_dir_name));
    VELTRA_LOG_INFO(operation_texts::deploy_loaded);
}

} // namespace

void apply_step_operation(const StepOperationInput &input, int &copy_count, std::ostream &notices)
{
    if (input.operation == QLatin1String("unzip_kx"))
        unzip_kx(input);
    else if (input.operation == QLatin1String("copy"))
        copy_to_board(input, copy_count);
    else if (input.operation == QLatin1String("unzip_code"))
        unzip_code(input, notices);
}
