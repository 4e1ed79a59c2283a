/*
 * Wraps std::filesystem so that failures of the changing operations become exceptions with a
 * readable text, and adds path helpers that work on text alone. Creating and renewing a directory
 * share one routine and differ only in whether a directory already standing there is an error.
 * Renewing first goes through the tree removal and so inherits its refusals. The two query
 * functions do not throw on a failed lookup; they answer false.
 */
#include "file_system_rules.h"

#include "failure.h"
#include "operation_texts.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// "/Veltra//" gives "/Veltra"; a path of separators only gives an empty text, which parent_dir
// takes to mean the root.
std::string without_trailing_separators(const std::string &path)
{
    const size_t last_kept = path.find_last_not_of('/');
    return last_kept == std::string::npos ? std::string() : path.substr(0, last_kept + 1);
}

// Gives refusals decided here the same wording as errors reported by the system.
std::string error_text(std::errc code)
{
    return std::make_error_code(code).message();
}

enum class ExistingDirectory { refused, accepted };

// Any other entry standing at `path`, even a dangling link, is always refused.
void create_directory_with_parents(const std::string &path, ExistingDirectory existing)
{
    std::error_code error;
    // A bare name such as "tmp" has an empty parent, which create_directories would reject, so
    // that call is skipped.
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    // create_directory reports an existing directory only through its result.
    if (!error && !fs::create_directory(path, error) && !error &&
        existing == ExistingDirectory::refused)
        error = std::make_error_code(std::errc::file_exists);
    if (error)
        fail(operation_texts::directory_uncreatable(path, error.message()));
}

} // namespace

bool entry_exists(const std::string &path)
{
    std::error_code ignored;
    return fs::exists(fs::status(path, ignored));
}

bool is_directory(const std::string &path)
{
    std::error_code ignored;
    return fs::is_directory(fs::status(path, ignored));
}

void remove_directory_tree(const std::string &path)
{
    std::error_code error;
    // Looks at the entry itself, not at a link's target. The link test must come first, so that a
    // link to a directory is refused by its own cause.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status))
        fail(operation_texts::tree_unremovable(path, operation_texts::symbolic_link_cause));
    if (!fs::exists(status))
        fail(operation_texts::tree_unremovable(
            path, error ? error.message() : error_text(std::errc::no_such_file_or_directory)));
    if (!fs::is_directory(status))
        fail(operation_texts::tree_unremovable(path, error_text(std::errc::not_a_directory)));
    // Not atomic: a failure partway can leave the tree partly removed.
    fs::remove_all(path, error);
    if (error)
        fail(operation_texts::tree_unremovable(path, error.message()));
}

void create_new_directory(const std::string &path)
{
    create_directory_with_parents(path, ExistingDirectory::refused);
}

void renew_directory(const std::string &path)
{
    std::error_code ignored;
    // entry_exists would follow a link and miss a dangling one; this test sees it and passes it on
    // to be refused.
    if (fs::exists(fs::symlink_status(path, ignored)))
        remove_directory_tree(path);
    create_directory_with_parents(path, ExistingDirectory::accepted);
}

void copy_file_replacing(const std::string &source, const std::string &destination)
{
    std::error_code error;
    // The destination's directory must already exist, as copy_file creates none.
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        fail(operation_texts::file_uncopyable(source, destination, error.message()));
}

std::string join_path(const std::string &directory, const std::string &name)
{
    // Only the end of the directory is looked at; a separator at the start of the name is kept.
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

QString join_path(const QString &directory, const QString &name)
{
    if (directory.isEmpty() || directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

std::string local_path(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::string parent_dir(const std::string &path)
{
    if (path.empty())
        return {};
    const std::string trimmed = without_trailing_separators(path);
    if (trimmed.empty())
        return "/";
    const size_t separator = trimmed.rfind('/');
    if (separator == std::string::npos)
        return {};
    // Trims again for doubled separators: "a//b/" becomes "a//b", is cut to "a/" and gives "a".
    // For "/Veltra" nothing is left before the separator, so the result is "/".
    const std::string head = without_trailing_separators(trimmed.substr(0, separator));
    return head.empty() ? "/" : head;
}
